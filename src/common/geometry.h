#pragma once
// Rectangles of a composition: where it put the shot, and the crop chosen
// for it. Shared by the composer and the ink renderer, which maps shot pixels
// through the same placement.
#include <cstdint>

namespace common {

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectF&) const = default;
};

// A rectangle of whole source pixels (a crop, a trim).
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct Placement {
  RectF dest;          // canvas pixels the shown part of the shot covers
  RectF src;           // the part of the source image shown; x, y whole
  float scale = 1.0f;  // layout units to output pixels
  bool operator==(const Placement&) const = default;
};

}  // namespace common
