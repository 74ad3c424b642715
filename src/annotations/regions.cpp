/*
 * Makes the pixelated or blurred patch that covers a rectangle of the canvas. ink_patch maps the
 * two corners to canvas pixels, rounds and clips them, and copies that area out, so the canvas
 * itself is not written. One of the two filters then changes the copy, and its bytes are reordered
 * for the result. Pixelation averages fixed blocks in place; blurring shrinks a large area, runs
 * box passes over each colour channel and enlarges it again.
 */
#include "annotations/regions.h"

#include <algorithm>
#include <cmath>

namespace annotations {
namespace detail {

// Brings the longer side down to 160 and scales the radius with it. For 800x400, j is 0.2, giving
// 160x80 and a radius of 2 (2.4 rounded). Areas no longer than 160 keep their size and get radius
// 12. The floor of 2 stops the short side of a very thin area from rounding to 0.
BlurPlan blur_plan(uint32_t w, uint32_t h) {
  const uint32_t longer = std::max(w, h);
  const float j = longer <= 160 ? 1.0f : 160.0f / float(longer);
  const auto scaled = [&](uint32_t n) { return std::max(uint32_t(std::round(j * float(n))), 2u); };
  return {scaled(w), scaled(h), std::max(int(std::round(12.0f * j)), 2)};
}

void pixelate(std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  constexpr uint32_t BLOCK = 12;
  // Blocks never overlap, so each mean reads only pixels not yet written.
  for (uint32_t by = 0; by < h; by += BLOCK) {
    const uint32_t ye = std::min(by + BLOCK, h);
    for (uint32_t bx = 0; bx < w; bx += BLOCK) {
      const uint32_t xe = std::min(bx + BLOCK, w);
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t y = by; y < ye; ++y)
        for (uint32_t x = bx; x < xe; ++x) {
          const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
          sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
        }
      // Blocks at the right and bottom edges may be cut, so the divisor is the real pixel count:
      // at width 30 the last block is 6 wide.
      const uint64_t n = uint64_t(ye - by) * (xe - bx);
      const uint8_t mean[4] = {uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n), 255};
      for (uint32_t y = by; y < ye; ++y)
        for (uint32_t x = bx; x < xe; ++x) std::copy_n(mean, 4, &rgba[(size_t(y) * w + x) * 4]);
    }
  }
}

namespace {

// One box pass over `n` values spaced `step` apart; the window shrinks at
// the ends instead of reaching past them.
void box_line(uint8_t* v, size_t n, size_t step, int r, std::vector<uint32_t>& prefix) {
  // prefix[k] is the sum of the first k values, so any window's sum is one subtraction whatever
  // the radius. It also allows writing back into `v`, since the second loop reads only the sums.
  prefix.resize(n + 1);
  prefix[0] = 0;
  for (size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + v[k * step];
  const size_t rr = size_t(r);
  for (size_t i = 0; i < n; ++i) {
    // The test keeps the unsigned subtraction from wrapping. With n = 10 and r = 2, i = 0 averages
    // the three values 0 to 2, and i = 5 the five values 3 to 7.
    const size_t lo = i > rr ? i - rr : 0;
    const size_t hi = std::min(n, i + rr + 1);
    v[i * step] = uint8_t((prefix[hi] - prefix[lo]) / uint32_t(hi - lo));
  }
}

// A column is a line whose values lie `w` apart, so box_line serves both directions. `prefix`
// comes from the caller to reuse its memory between lines.
void box_pass(std::vector<uint8_t>& plane, uint32_t w, uint32_t h, int r, bool horizontal,
              std::vector<uint32_t>& prefix) {
  if (horizontal)
    for (uint32_t y = 0; y < h; ++y) box_line(&plane[size_t(y) * w], w, 1, r, prefix);
  else
    for (uint32_t x = 0; x < w; ++x) box_line(&plane[x], h, w, r, prefix);
}

// Nearest-neighbour index maps for the two directions of the resampling.
std::vector<uint32_t> shrink_index(uint32_t src, uint32_t dst) {
  // Samples at the centre of each output pixel: going from 10 to 5, i = 0 gives 1 and i = 4 gives
  // 9.
  std::vector<uint32_t> idx(dst);
  for (uint32_t i = 0; i < dst; ++i)
    idx[i] = uint32_t(std::min<uint64_t>((uint64_t(2) * i + 1) * src / (uint64_t(2) * dst), src - 1));
  return idx;
}
std::vector<uint32_t> grow_index(uint32_t src, uint32_t dst) {
  // Samples at the left edge instead: going from 5 to 10, i = 0 and 1 both give 0, and i = 9 gives
  // 4.
  std::vector<uint32_t> idx(dst);
  for (uint32_t i = 0; i < dst; ++i) idx[i] = uint32_t(std::min<uint64_t>(uint64_t(i) * src / dst, src - 1));
  return idx;
}

std::vector<uint8_t> resample(const std::vector<uint8_t>& rgba, uint32_t sw, const std::vector<uint32_t>& xs,
                              const std::vector<uint32_t>& ys) {
  std::vector<uint8_t> out(xs.size() * ys.size() * 4);
  uint8_t* o = out.data();
  for (uint32_t sy : ys) {
    const uint8_t* row = &rgba[size_t(sy) * sw * 4];
    for (uint32_t sx : xs) o = std::copy_n(row + size_t(sx) * 4, 4, o);
  }
  return out;
}

}  // namespace

void blur(std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  const BlurPlan plan = blur_plan(w, h);
  const bool resized = plan.width != w || plan.height != h;
  std::vector<uint8_t> work =
      resized ? resample(rgba, w, shrink_index(w, plan.width), shrink_index(h, plan.height)) : rgba;
  const uint32_t ww = plan.width, wh = plan.height;
  const size_t n = size_t(ww) * wh;
  std::vector<uint8_t> plane(n);
  std::vector<uint32_t> prefix;
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < n; ++i) plane[i] = work[i * 4 + c];
    // Rows and columns alternate, two passes each; repeating the box gives a smoother falloff than
    // a single pass.
    for (int pass = 0; pass < 4; ++pass) box_pass(plane, ww, wh, plan.radius, pass % 2 == 0, prefix);
    for (size_t i = 0; i < n; ++i) work[i * 4 + c] = plane[i];
  }
  for (size_t i = 0; i < n; ++i) work[i * 4 + 3] = 255;
  rgba = resized ? resample(work, ww, grow_index(ww, w), grow_index(wh, h)) : std::move(work);
}

}  // namespace detail

namespace {
// Nearest integer, halves away from zero, for values already known finite.
double round_half_away(double v) { return std::round(v); }
}  // namespace

std::optional<Patch> ink_patch(RegionMode mode, Point a, Point b, const Mapping& m, const common::Image& canvas) {
  if (canvas.empty()) return std::nullopt;
  const double px = double(m.ox + m.s * a.x), py = double(m.oy + m.s * a.y);
  const double qx = double(m.ox + m.s * b.x), qy = double(m.oy + m.s * b.y);
  // Must precede the conversions to integers below, which are undefined for NaN and infinity.
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) || !std::isfinite(qy)) return std::nullopt;
  // The size comes from the unrounded distance, not from the rounded corners: 10.4 to 20.6 gives
  // x0 = 10 and width 10, so the area ends at 20, not 21.
  const double width = round_half_away(std::fabs(px - qx)), height = round_half_away(std::fabs(py - qy));
  if (width < 2 || height < 2) return std::nullopt;
  const double W = canvas.width, H = canvas.height;
  const double x0 = round_half_away(std::min(px, qx)), y0 = round_half_away(std::min(py, qy));
  // On a canvas 100 wide, x0 = -5 with width 20 gives cx = 0 and pw = 15. A rectangle wholly
  // outside, such as x0 = 150, ends with pw = 1 and is dropped by the check below.
  const double cx = std::clamp(x0, 0.0, W - 1), cy = std::clamp(y0, 0.0, H - 1);
  const double pw = std::max(std::min(x0 + width, W) - cx, 1.0);
  const double ph = std::max(std::min(y0 + height, H) - cy, 1.0);
  if (pw < 2 || ph < 2) return std::nullopt;

  Patch p;
  p.x = int(cx), p.y = int(cy);
  p.width = uint32_t(pw), p.height = uint32_t(ph);
  std::vector<uint8_t> rgba(size_t(p.width) * p.height * 4);
  for (uint32_t y = 0; y < p.height; ++y)
    std::copy_n(canvas.at(uint32_t(p.x), uint32_t(p.y) + y), size_t(p.width) * 4, &rgba[size_t(y) * p.width * 4]);
  if (mode == RegionMode::Pixelate)
    detail::pixelate(rgba, p.width, p.height);
  else
    detail::blur(rgba, p.width, p.height);
  // The filters work in the canvas's byte order; the first and third bytes are swapped only now,
  // for the patch's `bgra`.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    std::swap(rgba[i], rgba[i + 2]);
    rgba[i + 3] = 255;
  }
  p.bgra = std::move(rgba);
  return p;
}

}  // namespace annotations
