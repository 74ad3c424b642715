#pragma once
// Blurred and pixelated regions: an opaque picture cut from the composed
// canvas, processed, and laid back exactly over the region.
#include <cstdint>
#include <optional>
#include <vector>

#include "annotations/model.h"
#include "common/image.h"

namespace annotations {

// Source-shot pixels to canvas pixels: (ox + s * x, oy + s * y).
struct Mapping {
  float s = 1, ox = 0, oy = 0;
};

enum class RegionMode { Blur, Pixelate };

struct Patch {
  std::vector<uint8_t> bgra;  // width * height * 4, every alpha 255
  int x = 0, y = 0;           // top-left on the canvas, inside it
  uint32_t width = 0, height = 0;
};

// Nothing when the mapped region is below 2 pixels on a side, before or
// after being clamped to the canvas, or when the canvas is empty.
std::optional<Patch> ink_patch(RegionMode mode, Point a, Point b, const Mapping& m, const common::Image& canvas);

// The pieces, exposed for tests.
namespace detail {
// Working size and box radius for a blur of a w x h region.
struct BlurPlan {
  uint32_t width, height;
  int radius;
};
BlurPlan blur_plan(uint32_t w, uint32_t h);
// RGBA in place, 12 x 12 blocks from the top-left, alpha 255.
void pixelate(std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
// RGBA in place, alpha 255.
void blur(std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
}  // namespace detail

}  // namespace annotations
