#include "beautify/mask_bands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "common/cairo.h"

namespace beautify {
namespace {

std::atomic<bool> g_whole{false};
std::atomic<unsigned> g_banded{0};

// `h` rows of the window from row `y0`, in a buffer of their own (the
// rasteriser reuses its buffer).
std::vector<uint8_t> mask_rows(int x0, int y0, int w, int h, const common::RectF& rect, float radius,
                               const common::RectF* clip, int* stride) {
  const common::A8Mask m = common::rounded_mask(x0, y0, w, h, rect, radius, clip);
  *stride = m.stride;
  return std::vector<uint8_t>(m.data, m.data + size_t(m.stride) * h);
}

}  // namespace

std::optional<BandedMask> banded_mask(int x0, int y0, int w, int h, const common::RectF& rect, float radius,
                                      const common::RectF* clip, int margin, int min_middle) {
  if (g_whole.load() || w <= 0 || h <= 0) return std::nullopt;
  // The corners' reach, as the path is drawn (common::rounded_rect_path).
  double r = std::min({double(radius), rect.width / 2.0, rect.height / 2.0});
  if (!(r > 0.01)) r = 0;
  // The alike rows, in window rows, less one at each end for the edges'
  // smoothing.
  int a = int(std::ceil(rect.y + r)) + 1 - y0;
  int b = int(std::floor(rect.y + rect.height - r)) - 1 - y0;
  if (clip) {
    a = std::max(a, int(std::ceil(clip->y)) + 1 - y0);
    b = std::min(b, int(std::floor(clip->y + clip->height)) - 1 - y0);
  }
  a = std::max(a, 0);
  b = std::min(b, h);
  BandedMask m;
  m.top_rows = a + margin + 1;
  m.bottom_start = b - margin - 1;
  if (m.bottom_start - m.top_rows < std::max(min_middle, 1)) return std::nullopt;
  int bottom_stride = 0;
  m.top = mask_rows(x0, y0, w, m.top_rows, rect, radius, clip, &m.stride);
  m.bottom = mask_rows(x0, y0 + m.bottom_start, w, h - m.bottom_start, rect, radius, clip, &bottom_stride);
  if (bottom_stride != m.stride) return std::nullopt;
  // The rows the bands hold past the corners must be alike, as the
  // geometry says; otherwise the whole mask is the safe way.
  const uint8_t* alike = m.top.data() + size_t(a) * m.stride;
  const auto alike_rows = [&](int from, int to) {
    for (int y = from; y < to; ++y)
      if (std::memcmp(m.row(y), alike, size_t(w)) != 0) return false;
    return true;
  };
  if (!alike_rows(a + 1, m.top_rows) || !alike_rows(m.bottom_start, b)) return std::nullopt;
  m.middle.assign(alike, alike + m.stride);
  g_banded++;
  return m;
}

namespace detail {
void set_whole_masks(bool on) { g_whole.store(on); }
unsigned banded_masks() { return g_banded.load(); }
}  // namespace detail

}  // namespace beautify
