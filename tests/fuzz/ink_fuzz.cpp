// Ink lists as the beautify page and `--ink` send them: the reader refuses or
// reads, and whatever it read is drawn over a small picture without fault,
// wherever the items lie.
#include <cstdint>

#include "annotations/model.h"
#include "annotations/render.h"
#include "common/json.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto doc = common::json::parse(fuzz::text_of(data, size));
  if (!doc) return 0;
  const auto items = annotations::parse_ink(*doc);
  if (!items) return 0;
  // A shot of 64 x 48 shown at twice its size with a margin, as a composition
  // places it.
  common::Image canvas(160, 120);
  common::Placement placement;
  placement.src = {0, 0, 64, 48};
  placement.dest = {16, 12, 128, 96};
  annotations::InkLayer layer;
  annotations::render_ink(layer, int(canvas.width), int(canvas.height),
                          annotations::ink_to_canvas(*items, placement, canvas));
  annotations::composite_ink(canvas, layer);
  return 0;
}
