// The shadow's box blur against its plain definition.
#include "beautify/shadow.h"
#include "beautify/mask_bands.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace beautify {
namespace {

// The shadow's blur exactly as its definition reads, one pixel at a time.
void reference_box_blur(std::vector<uint8_t>& m, int w, int h, float sigma) {
  std::vector<uint8_t> tmp(m.size());
  for (int n : box_widths(sigma)) {
    // An odd n gives 2r + 1 = n samples: 37 reaches 18 pixels each way.
    const int r = (n - 1) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t sum = 0;
        for (int k = x - r; k <= x + r; ++k) sum += m[y * w + std::clamp(k, 0, w - 1)];
        tmp[y * w + x] = uint8_t(sum / n);
      }
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        // The column pass reads tmp, so it works on rows already blurred across, and its result in
        // m feeds the next width.
        uint32_t sum = 0;
        for (int k = y - r; k <= y + r; ++k) sum += tmp[std::clamp(k, 0, h - 1) * w + x];
        m[y * w + x] = uint8_t(sum / n);
      }
  }
}

TEST(Shadow, BoxWidths) {
  // A box of width n has variance (n * n - 1) / 12, and variances add over the passes: 37, 37 and
  // 39 give about 355, near 19 * 19 = 361.
  EXPECT_EQ(box_widths(19), (std::array<int, 3>{37, 37, 39}));
  EXPECT_EQ(box_widths(0.5f), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(box_widths(1), (std::array<int, 3>{1, 1, 3}));
}

TEST(Shadow, BoxBlurMatchesItsDefinition) {
  // The fixed seed repeats the same noise on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  struct Case {
    int w, h;
    float sigma;
    bool random;
  };
  const Case cases[] = {
      {64, 48, 3.2f, true}, {120, 90, 19, false}, {40, 300, 7.5f, false}, {9, 7, 30, true}, {200, 150, 0.7f, false}};
  for (const auto& c : cases) {
    std::vector<uint8_t> m(size_t(c.w) * c.h);
    // Noise exercises the rounding everywhere; the other masks are a solid block with sharp edges,
    // for 120 x 90 columns 31 to 89 and rows 19 to 80.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        m[y * c.w + x] = c.random                                                         ? uint8_t(rng())
                         : (x > c.w / 4 && x < 3 * c.w / 4 && y > c.h / 5 && y < c.h - 9) ? 255
                                                                                          : 0;
    std::vector<uint8_t> ref = m;
    reference_box_blur(ref, c.w, c.h, c.sigma);
    box_blur_mask(m.data(), c.w, c.h, c.w, c.sigma);
    EXPECT_EQ(m, ref) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

// Painting the shadow of a long outline blurs only the rows near its top and
// bottom and one row for the middle: the canvas must come out exactly as
// when the whole mask is blurred.
TEST(Shadow, BandsPaintWhatTheWholeMaskPaints) {
  struct Case {
    const char* name;
    int cw, ch;
    common::RectF outline;
    float radius, k;
    bool hole, banded;
  };
  // The last row must fall back to the whole mask: its outline is 120 high with corners of 50,
  // leaving only 20 straight rows between them. In the row before it half the short side is 60, so
  // even a radius of 300 leaves a long straight middle.
  const Case cases[] = {
      {"export-like", 700, 560, {61.3f, 47.6f, 580.4f, 451.2f}, 24.5f, 76, true, true},
      {"square corners", 400, 500, {40, 40, 320, 400}, 0, 10, false, true},
      {"one-pixel blur", 300, 400, {20.5f, 30.25f, 250, 330.5f}, 12, 1.2f, false, true},
      {"cut by the canvas top and bottom", 500, 300, {50.7f, -120.4f, 400, 560.9f}, 40, 30, true, true},
      {"radius larger than the sides allow", 400, 600, {30, 30, 120, 500}, 300, 20, false, true},
      {"corners nearly meeting (whole mask)", 300, 300, {40, 40, 200, 120}, 50, 40, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> base(size_t(c.cw) * c.ch);
    // The base colour varies by pixel, so a shadow row blended at the wrong place shows up as a
    // difference.
    for (int y = 0; y < c.ch; ++y)
      for (int x = 0; x < c.cw; ++x) base[size_t(y) * c.cw + x] = pack_argb(255, x & 255, y & 255, (x ^ y) & 255);
    std::vector<uint32_t> whole = base, banded = base;
    const auto paint = [&](std::vector<uint32_t>& px) {
      Canvas canvas{px.data(), c.cw, c.ch, c.cw};
      // The hole lies 20 pixels inside the outline and is kept within the canvas rows. For the
      // outline starting at -120.4, the top -120 + 20 = -100 becomes 0 and the bottom 440 - 20 =
      // 420 becomes 300.
      if (c.hole)
        canvas.hole_x0 = int(c.outline.x) + 20, canvas.hole_y0 = std::max(0, int(c.outline.y) + 20),
        canvas.hole_x1 = int(c.outline.x + c.outline.width) - 20,
        canvas.hole_y1 = std::min(c.ch, int(c.outline.y + c.outline.height) - 20);
      paint_shadow(canvas, c.outline, c.radius, c.k, 90);
    };
    // This switch outlives the call, so it must be turned off again before the banded painting, or
    // both pictures would take the same path.
    detail::set_whole_masks(true);
    paint(whole);
    detail::set_whole_masks(false);
    // The counter runs on across cases, so only its growth during this one painting tells which
    // path was taken.
    const unsigned before = detail::banded_masks();
    paint(banded);
    EXPECT_EQ(detail::banded_masks() > before, c.banded);
    // Without this, two paintings that drew nothing would pass as equal.
    EXPECT_NE(whole, base);
    EXPECT_TRUE(whole == banded);
  }
}

}  // namespace
}  // namespace beautify
