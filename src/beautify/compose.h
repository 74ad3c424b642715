#pragma once
// Composition: a source shot and a `Settings` record become the finished
// picture — background, shadow, frame, shot, ink, watermark.
#include <optional>

#include "beautify/frames.h"
#include "beautify/placement.h"
#include "beautify/settings.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

struct Composition {
  common::Image image;  // straight-alpha RGBA
  Placement placement;
};

// The geometry of one composition. Lengths without a suffix are layout
// units (source pixels); `frame` is in output pixels.
struct CanvasLayout {
  float frame_w = 0, frame_h = 0;  // the frame's outline
  float pad = 0;
  float cw = 0, ch = 0;  // canvas
  float s = 1;           // output scale
  uint32_t out_w = 0, out_h = 0;
  FrameLayout frame;
};

// Lays out a shot of w x h (both non-zero). Yields nothing when the output
// would be 0 wide or 2^29 or more.
std::optional<CanvasLayout> layout_canvas(uint32_t w, uint32_t h, const Settings& s, bool preview,
                                          uint32_t max_side);

// Every painting stage except ink and watermark. Nothing when the source
// rectangle is empty or the canvas cannot be made.
std::optional<Composition> render_canvas(const common::Image& src, const Settings& s, bool preview,
                                         uint32_t max_side, const std::optional<PixelRect>& crop);

// The current source image composed with `s`: preview mode fits the canvas
// into `max_side`, export mode (preview false) uses `scale` or `canvas_size`.
// Errors: "нет изображения для оформления", "render failed", and those of
// the ink step.
common::Result<Composition> beautify_compose(const Settings& s, bool preview, uint32_t max_side);

// Export mode for a one-off render (the command-line tool): the cache is
// neither read nor filled, which spares a copy of the full-size canvas.
common::Result<Composition> beautify_compose_once(const Settings& s);

// Empties the one-entry cache of base compositions.
void clear_composition_cache();

struct BorderColour {
  Rgb colour = {255, 255, 255};
  float fraction = 0;
};

// The dominant colour of the image's border and the share of border samples
// that match it.
BorderColour border_colour(const common::Image& img);

// The image without a uniform border (2 pixels of it kept), or the whole
// image when there is none to cut.
PixelRect trim_rect(const common::Image& img);

}  // namespace beautify
