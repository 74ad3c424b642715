#include "beautify/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "beautify/canvas.h"
#include "beautify/frames.h"
#include "beautify/mask_bands.h"
#include "common/image.h"
#include "common/parallel.h"

// The vertical passes and the final fill are element-wise over whole rows;
// vectorised they are several times faster.

namespace beautify {
namespace {

void hpass_row(const uint8_t* in, uint8_t* out, int w, int r, double inv) {
  uint32_t sum = 0;
  for (int k = -r; k <= r; ++k) sum += in[std::clamp(k, 0, w - 1)];
  for (int x = 0; x < w; ++x) {
    out[x] = uint8_t((double(sum) + 0.5) * inv);
    sum += in[std::min(x + r + 1, w - 1)];
    sum -= in[std::max(x - r, 0)];
  }
}

// One horizontal pass. Most rows of a shadow mask repeat the row above
// (the straight sides of the outline), so equal rows are blurred once.
void hpass(const uint8_t* in, uint8_t* out, int w, int h, int stride, int n) {
  const int r = (n - 1) / 2;
  const double inv = 1.0 / n;
  common::parallel_for(size_t(h), ROWS_PER_PART, [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) {
      const uint8_t* src = in + y * stride;
      uint8_t* dst = out + y * stride;
      // Copies only within a band: the row above may be another core's.
      if (y > y0 && std::memcmp(src, src - stride, size_t(w)) == 0)
        std::memcpy(dst, dst - stride, size_t(w));
      else
        hpass_row(src, dst, w, r, inv);
    }
  });
}

template <class Real> void vfinish(const int32_t* sum, uint8_t* out, int w, Real inv) {
  for (int x = 0; x < w; ++x) out[x] = uint8_t(int32_t((Real(sum[x]) + Real(0.5)) * inv));
}

void vupdate(int32_t* sum, const uint8_t* add, const uint8_t* sub, int w) {
  for (int x = 0; x < w; ++x) sum[x] += int32_t(add[x]) - int32_t(sub[x]);
}

// Columns [x0, x0 + w) of the mask, with a running sum per column.
void vpass_columns(const uint8_t* in, uint8_t* out, int x0, int w, int h, int stride, int n) {
  const int r = (n - 1) / 2;
  std::vector<int32_t> sum(size_t(w), 0);
  in += x0, out += x0;
  for (int k = -r; k <= r; ++k) {
    const uint8_t* row = in + size_t(std::clamp(k, 0, h - 1)) * stride;
    for (int x = 0; x < w; ++x) sum[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    // sum / n truncated: (sum + 0.5) / n never crosses the next integer,
    // and single precision resolves that margin for boxes up to 4096 wide.
    if (n <= 4096)
      vfinish<float>(sum.data(), out + size_t(y) * stride, w, 1.0f / float(n));
    else
      vfinish<double>(sum.data(), out + size_t(y) * stride, w, 1.0 / n);
    vupdate(sum.data(), in + size_t(std::min(y + r + 1, h - 1)) * stride, in + size_t(std::max(y - r, 0)) * stride, w);
  }
}

// Columns are independent: bands of them on every core.
void vpass(const uint8_t* in, uint8_t* out, int w, int h, int stride, int n) {
  common::parallel_for(size_t(w), 256,
                       [&](size_t x0, size_t x1) { vpass_columns(in, out, int(x0), int(x1 - x0), h, stride, n); });
}

}  // namespace

std::array<int, 3> box_widths(float sigma) {
  const float v = 12 * sigma * sigma;
  int wl = int(std::floor(std::sqrt(v / 3 + 1)));
  if (wl % 2 == 0) --wl;
  wl = std::max(wl, 1);
  const int wu = wl + 2;
  const int m = int(std::round((v - 3.0f * float(wl * wl) - 12.0f * float(wl) - 9) / (-4.0f * float(wl) - 4)));
  return {0 < m ? wl : wu, 1 < m ? wl : wu, 2 < m ? wl : wu};
}

void box_blur_mask(uint8_t* mask, int width, int height, int stride, float sigma) {
  if (width <= 0 || height <= 0) return;
  // Kept per thread: fresh pages for a full-size mask cost more than the
  // blur itself.
  thread_local common::Pixels scratch;
  if (scratch.size() < size_t(stride) * height) scratch.resize(size_t(stride) * height);
  for (int n : box_widths(sigma)) {
    hpass(mask, scratch.data(), width, height, stride, n);
    vpass(scratch.data(), mask, width, height, stride, n);
  }
}

namespace {

void darken(const Canvas& c, int x0, int y0, int w, int h, const uint8_t* mask, int mstride, uint8_t alpha) {
  // Black at opacity alpha * coverage: every channel keeps (255 - f) / 255,
  // alpha gains f.
  uint8_t f_of[256];
  for (int m = 0; m < 256; ++m) f_of[m] = uint8_t(mul_div255(alpha, uint32_t(m)));
  for_each_row(h, [&](int y) {
    thread_local std::vector<uint8_t> frow;
    frow.resize(size_t(w));
    const uint8_t* m = mask + size_t(y) * mstride;
    for (int x = 0; x < w; ++x) frow[x] = f_of[m[x]];
    uint8_t* p = reinterpret_cast<uint8_t*>(c.row(y0 + y) + x0);
    c.outside_hole(y0 + y, x0, x0 + w, [&](int a, int b) {
      int x = a - x0;
#if defined(__SSE2__)
      // Four pixels at a time in 16-bit lanes: p * keep + 128 stays below
      // 65536, so the lanes give the plain loop's bytes.
      const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), round = _mm_set1_epi16(128);
      const __m128i alpha_lanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
      for (; x + 4 <= b - x0; x += 4) {
        int32_t four;
        std::memcpy(&four, frow.data() + x, 4);
        const __m128i f = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);  // f0 f1 f2 f3 as words
        const __m128i f2 = _mm_unpacklo_epi16(f, f), keep2 = _mm_sub_epi16(full, f2);
        const __m128i keep_lo = _mm_unpacklo_epi32(keep2, keep2), keep_hi = _mm_unpackhi_epi32(keep2, keep2);
        const __m128i add_lo = _mm_and_si128(_mm_unpacklo_epi32(f2, f2), alpha_lanes);
        const __m128i add_hi = _mm_and_si128(_mm_unpackhi_epi32(f2, f2), alpha_lanes);
        __m128i* q = reinterpret_cast<__m128i*>(p + x * 4);
        const __m128i px = _mm_loadu_si128(q);
        const auto scale = [&](__m128i v, __m128i keep, __m128i add) {
          const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, keep), round);
          return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8), add);
        };
        _mm_storeu_si128(q, _mm_packus_epi16(scale(_mm_unpacklo_epi8(px, zero), keep_lo, add_lo),
                                             scale(_mm_unpackhi_epi8(px, zero), keep_hi, add_hi)));
      }
#endif
      for (; x < b - x0; ++x) {
        const uint32_t f = frow[x], keep = 255 - f;
        for (int k = 0; k < 4; ++k) {
          const uint32_t t = p[x * 4 + k] * keep + 128;
          p[x * 4 + k] = uint8_t(((t + (t >> 8)) >> 8) + (k == 3 ? f : 0));
        }
      }
    });
  });
}

// A shadow's rows between its top and bottom corners are all alike, and so
// are those of the blurred mask, once the blur's reach from the corners has
// been left behind. Only the rows near the top and bottom are blurred, each
// band on its own; a band's edge lies far enough inside the alike rows that
// its repeated edge rows are the rows that really follow, so each band is
// exactly its part of the whole mask blurred. One alike row blurred stands
// for all of the middle. Returns false (nothing painted) when the shadow is
// too short for that.
bool paint_in_bands(const Canvas& canvas, int x0, int y0, int w, int h, const common::RectF& outline, float radius,
                    float sigma, uint8_t alpha) {
  int reach = 0;
  for (int n : box_widths(sigma)) reach += (n - 1) / 2;
  // Too short a middle is not worth the bands.
  auto m = banded_mask(x0, y0, w, h, outline, radius, nullptr, reach, 32);
  if (!m) return false;
  const int bottom_rows = h - m->bottom_start;
  // Vertical passes leave a column of alike rows as it is: one row blurred
  // is what every middle row becomes.
  box_blur_mask(m->middle.data(), w, 1, m->stride, sigma);
  box_blur_mask(m->top.data(), w, m->top_rows, m->stride, sigma);
  box_blur_mask(m->bottom.data(), w, bottom_rows, m->stride, sigma);
  darken(canvas, x0, y0, w, m->top_rows, m->top.data(), m->stride, alpha);
  darken(canvas, x0, y0 + m->top_rows, w, m->bottom_start - m->top_rows, m->middle.data(), 0, alpha);
  darken(canvas, x0, y0 + m->bottom_start, w, bottom_rows, m->bottom.data(), m->stride, alpha);
  return true;
}

}  // namespace

void paint_shadow(const Canvas& canvas, const common::RectF& outline, float radius, float k, uint8_t alpha) {
  const float sigma = k / 2;
  const bool blur = sigma >= 0.5f;
  int spread = 2;
  if (blur)
    for (int n : box_widths(sigma)) spread += (n - 1) / 2;
  // Beyond the outline plus the blur's reach the mask is zero before and
  // after blurring, so only this window of the canvas is worked on.
  const int x0 = int(std::max(0.0, std::floor(double(outline.x) - spread)));
  const int y0 = int(std::max(0.0, std::floor(double(outline.y) - spread)));
  const int x1 = int(std::min(double(canvas.width), std::ceil(double(outline.x + outline.width) + spread)));
  const int y1 = int(std::min(double(canvas.height), std::ceil(double(outline.y + outline.height) + spread)));
  if (x1 <= x0 || y1 <= y0) return;
  const int w = x1 - x0, h = y1 - y0;
  if (blur && paint_in_bands(canvas, x0, y0, w, h, outline, radius, sigma, alpha)) return;
  const common::A8Mask mask = common::rounded_mask(x0, y0, w, h, outline, radius);
  if (blur) box_blur_mask(mask.data, w, h, mask.stride, sigma);
  darken(canvas, x0, y0, w, h, mask.data, mask.stride, alpha);
}

}  // namespace beautify
