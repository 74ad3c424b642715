/*
 * Turns ink items into canvas primitives, renders them into a layer of their own and composites
 * that onto the picture; with nothing to draw it succeeds early.
 */
#include "beautify/ink_stage.h"

#include <limits>
#include <new>

#include "annotations/render.h"

namespace beautify {

common::Status apply_ink(common::Image& img, const common::Placement& placement,
                         std::span<const annotations::InkItem> items) {
  if (items.empty() || img.empty()) return common::ok();
  // Regions sample the canvas now, before any ink is on it.
  const auto prims = annotations::ink_to_canvas(items, placement, img);
  if (prims.empty()) return common::ok();
  annotations::InkLayer layer;
  // Dividing by the height keeps the check for width x height x 4 bytes from overflowing itself;
  // the int bounds protect the casts passed to render_ink.
  const size_t limit = std::numeric_limits<size_t>::max() / 4;
  if (img.width > uint32_t(std::numeric_limits<int>::max()) || img.height > uint32_t(std::numeric_limits<int>::max()) ||
      size_t(img.width) > limit / img.height)
    return common::err("ink layer");
  // Reserving before composite_ink runs turns a refused allocation into an error status.
  try {
    layer.bgra.reserve(size_t(img.width) * img.height * 4);
  } catch (const std::bad_alloc&) {
    return common::err("ink layer");
  } catch (const std::length_error&) {
    return common::err("ink layer");
  }
  annotations::render_ink(layer, int(img.width), int(img.height), prims);
  annotations::composite_ink(img, layer);
  return common::ok();
}

}  // namespace beautify
