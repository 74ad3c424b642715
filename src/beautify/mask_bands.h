#pragma once
// Coverage masks of rounded rectangles that span most of a big canvas. The
// rows between the corners are all alike, so a mask is kept as its top and
// bottom bands and one row standing for all the rows between: a few rows
// instead of tens of megabytes at export scale.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/geometry.h"

namespace beautify {

struct BandedMask {
  std::vector<uint8_t> top, middle, bottom;
  int stride = 0;
  int top_rows = 0;      // rows [0, top_rows) are in `top`
  int bottom_start = 0;  // rows [bottom_start, height) in `bottom`; between them, `middle`

  const uint8_t* row(int y) const {
    if (y < top_rows) return top.data() + size_t(y) * stride;
    if (y >= bottom_start) return bottom.data() + size_t(y - bottom_start) * stride;
    return middle.data();
  }
};

// The coverage of `rect` with corners of `radius` (and within `clip` when
// given) over the window of w x h pixels from (x0, y0), as `common::
// rounded_mask` gives it, in bands: each band holds `margin` alike rows
// beyond the corners. Nothing when fewer than `min_middle` rows would be
// left between the bands; then the caller makes the whole mask.
std::optional<BandedMask> banded_mask(int x0, int y0, int w, int h, const common::RectF& rect, float radius,
                                      const common::RectF* clip, int margin, int min_middle);

namespace detail {
// Test hook: no mask is banded, every one is made whole, the plain way the
// banded ones must match.
void set_whole_masks(bool on);
// How many masks have been banded so far.
unsigned banded_masks();
}  // namespace detail

}  // namespace beautify
