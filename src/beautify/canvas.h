#pragma once
// The composition canvas: premultiplied ARGB32 in native byte order (the
// layout of a Cairo image surface), rows `stride` pixels apart.
#include <cstddef>
#include <cstdint>

#include <algorithm>

#include "common/parallel.h"
#include "common/pixel.h"

namespace beautify {

struct Canvas {
  uint32_t* px = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels

  // Pixels that a later stage is known to paint over opaquely (the inside of
  // an opaque shot): stages before it may leave them alone. Empty by default.
  int hole_x0 = 0, hole_y0 = 0, hole_x1 = 0, hole_y1 = 0;

  uint32_t* row(int y) const { return px + size_t(y) * stride; }

  // Calls fn(a, b) for the runs of [x0, x1) on row y that lie outside the hole.
  template <class Fn> void outside_hole(int y, int x0, int x1, Fn&& fn) const {
    if (y < hole_y0 || y >= hole_y1 || hole_x1 <= x0 || hole_x0 >= x1 || hole_x1 <= hole_x0) {
      if (x1 > x0) fn(x0, x1);
      return;
    }
    if (hole_x0 > x0) fn(x0, hole_x0);
    if (x1 > hole_x1) fn(hole_x1, x1);
  }
};

// Row stages split a canvas into bands of at least this many rows per core.
inline constexpr size_t ROWS_PER_PART = 64;

// Calls fn(y) for every row of [0, height) on every core.
template <class Fn> void for_each_row(int height, Fn&& fn) {
  common::parallel_for(size_t(std::max(height, 0)), ROWS_PER_PART, [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) fn(int(y));
  });
}

using common::mul_div255;
using common::over_argb;
using common::pack_argb;

// The canvas's premultiplied ARGB32 to straight RGBA, in place: alpha 255 is
// copied, other colours divided by alpha (rounded, at most 255), alpha 0
// gives 0. The plain version is the reference for the vectorised one.
void to_straight_rgba(uint8_t* data, size_t pixels);
void to_straight_rgba_plain(uint8_t* data, size_t pixels);

}  // namespace beautify
