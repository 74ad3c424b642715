#pragma once
// Rectangles of a composition: where it put the shot, and the crop chosen
// for it. Shared by the composer and the ink renderer, which maps shot pixels
// through the same placement.
#include <cstdint>

namespace common {

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectF&) const = default;

  // In JSON an array [x, y, width, height].
  template <class V, class S> static void elements(V& v, S& s) {
    v(s.x);
    v(s.y);
    v(s.width);
    v(s.height);
  }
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

  // What the pages receive with every preview; the scale stays in the core.
  template <class V, class S> static void fields(V& v, S& s) {
    v("dest", s.dest);
    v("src", s.src);
  }
};

}  // namespace common
