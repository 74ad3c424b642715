#pragma once
// The ink renderer: items mapped from source-shot pixels onto the canvas,
// drawn into a transparent straight-alpha BGRA layer of the canvas size, and
// that layer composited over the composed picture.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "annotations/model.h"
#include "annotations/regions.h"
#include "common/geometry.h"
#include "common/image.h"

namespace annotations {

// A point in canvas pixels.
using Vec = Point;

enum class Border : uint8_t { Solid = 0, Dashed = 1, Dotted = 2 };

struct PenPath {
  std::vector<Vec> pts;
};
struct MarkerPath {
  std::vector<Vec> pts;
};
struct LineShape {
  Vec a, b;
};
struct RectShape {
  Vec a, b;
};
struct EllipseShape {
  Vec a, b;
};
struct ArrowShape {
  Vec a, b;        // tail, tip
  float bend = 0;  // clamped to -1..1, finite
};
struct TextLabel {
  Vec pos;
  std::string content;
  float size = 0;
};
struct StepBadge {
  Vec center;
  uint32_t number = 0;
  float radius = 0;
};

// One item in canvas space.
// A blurred or pixelated region, cut from the canvas only when it is drawn:
// every region samples the one canvas as it was before any ink, and at most
// one region's picture is in memory at a time.
struct RegionBox {
  RegionMode mode = RegionMode::Blur;
  Point a, b;  // source-shot pixels
  Mapping m;
  const common::Image* canvas = nullptr;
};

struct InkPrimitive {
  Rgb color{};
  uint8_t opacity = 255;
  float width = 1;
  bool fill = false;
  bool rounded = false;
  Border border = Border::Solid;
  std::variant<PenPath, MarkerPath, LineShape, RectShape, EllipseShape, ArrowShape, TextLabel, StepBadge, RegionBox>
      shape;
};

// The ink layer: straight alpha, bytes blue, green, red, alpha.
struct InkLayer {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  uint8_t* at(int x, int y) { return bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  const uint8_t* at(int x, int y) const { return bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

Mapping mapping_of(const common::Placement& placement);

// Blur and pixelate regions sample `canvas` when they are drawn, so it must
// stay unchanged, and alive, until the layer is rendered. Items whose mapped
// numbers are not finite produce nothing.
std::vector<InkPrimitive> ink_to_canvas(std::span<const InkItem> items, const common::Placement& placement,
                                        const common::Image& canvas);

// Clears the layer to transparent (resizing it to width x height) and draws
// the primitives in order.
void render_ink(InkLayer& layer, int width, int height, const std::vector<InkPrimitive>& prims);

// Turns the layer into RGBA in place and lays it over the image.
void composite_ink(common::Image& image, InkLayer& layer);

// Straight-alpha source-over in integers; `px` and `colour` share one channel
// order (the first three bytes), alpha is px[3].
void blend_over(uint8_t* px, const uint8_t* colour, uint8_t alpha);

enum class StampMode { Over, Max };
// One anti-aliased disc of the free-hand brush, clipped to the layer.
void stamp_disc(InkLayer& layer, float x, float y, float r, Rgb colour, uint8_t opacity, StampMode mode);

}  // namespace annotations
