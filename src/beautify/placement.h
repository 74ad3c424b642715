#pragma once
// Where a composition put the shot, and the crop chosen for it.
#include <cstdint>

namespace beautify {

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
  RectF dest;         // canvas pixels the shown part of the shot covers
  RectF src;          // the part of the source image shown; x, y whole
  float scale = 1.0f;  // layout units to output pixels
  bool operator==(const Placement&) const = default;
};

}  // namespace beautify
