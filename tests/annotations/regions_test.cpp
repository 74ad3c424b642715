#include "annotations/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace annotations;

namespace {

// A canvas whose every pixel differs from its neighbours.
common::Image noisy(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  common::Image img(w, h);
  uint32_t seed = 12345;
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      seed = seed * 1103515245 + 12345;
      img.pixels[i + c] = uint8_t(seed >> 16);
    }
    img.pixels[i + 3] = alpha;
  }
  return img;
}

TEST(InkRegions, BlurWorkingSizeAndRadius) {
  struct Case {
    uint32_t w, h, ww, wh;
    int r;
  };
  // clang-format off
  const Case cases[] = {
      {100, 50, 100, 50, 12},  // small: full size, radius 12
      {160, 20, 160, 20, 12},
      {1600, 400, 160, 40, 2},  // round(12 * 0.1) = 1, raised to 2
      {320, 3, 160, 2, 6},      // never below 2 on a side
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto plan = detail::blur_plan(c.w, c.h);
    EXPECT_EQ(plan.width, c.ww) << c.w;
    EXPECT_EQ(plan.height, c.wh) << c.w;
    EXPECT_EQ(plan.radius, c.r) << c.w;
  }
}

TEST(InkRegions, RegionIsClampedToTheCanvas) {
  const common::Image canvas = noisy(200, 100);
  struct Case {
    Point a, b;
    bool made;
    int x, y;
    uint32_t w, h;
  };
  // clang-format off
  const Case cases[] = {
      {{20, 10}, {80, 40}, true, 20, 10, 60, 30},
      {{80, 40}, {20, 10}, true, 20, 10, 60, 30},     // corners in any order
      {{150, 10}, {260, 40}, true, 150, 10, 50, 30},  // cut at the right edge
      {{-10, 10}, {40, 40}, true, 0, 10, 40, 30},     // moved to column 0, shortened
      {{20.4f, 10}, {21.4f, 210}, false, 0, 0, 0, 0},  // 1 x 200
      {{199, 10}, {260, 40}, false, 0, 0, 0, 0},      // one column left on the canvas
      {{-90, -90}, {-10, -10}, false, 0, 0, 0, 0},    // wholly off the canvas
      {{0, 0}, {1e30f, 1e30f}, true, 0, 0, 200, 100},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto p = ink_patch(RegionMode::Pixelate, c.a, c.b, Mapping{}, canvas);
    ASSERT_EQ(p.has_value(), c.made) << c.a.x << "," << c.b.x;
    if (!p) continue;
    EXPECT_EQ(p->x, c.x);
    EXPECT_EQ(p->y, c.y);
    EXPECT_EQ(p->width, c.w);
    EXPECT_EQ(p->height, c.h);
    EXPECT_EQ(p->bgra.size(), size_t(c.w) * c.h * 4);
  }
  // The mapping applies: scale 2 and an offset.
  auto p = ink_patch(RegionMode::Blur, {10, 5}, {30, 15}, Mapping{2, 7, 3}, canvas);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 27);
  EXPECT_EQ(p->y, 13);
  EXPECT_EQ(p->width, 40u);
  EXPECT_EQ(p->height, 20u);
  EXPECT_FALSE(ink_patch(RegionMode::Blur, {0, 0}, {10, 10}, Mapping{}, common::Image{}));
}

TEST(InkRegions, PixelateBlocksAreTwelvePixelsFromTheCorner) {
  const common::Image canvas = noisy(64, 64);
  auto p = ink_patch(RegionMode::Pixelate, {5, 5}, {35, 35}, Mapping{}, canvas);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 30u);
  // Runs of equal pixels along a row and down a column: 12, 12, 6.
  const auto runs = [&](bool row) {
    std::vector<int> out;
    const auto px = [&](uint32_t i) { return &p->bgra[(row ? i : size_t(i) * p->width) * 4]; };
    for (uint32_t i = 0; i < 30; ++i) {
      if (i == 0 || !std::equal(px(i), px(i) + 4, px(i - 1)))
        out.push_back(1);
      else
        ++out.back();
    }
    return out;
  };
  EXPECT_EQ(runs(true), (std::vector<int>{12, 12, 6}));
  EXPECT_EQ(runs(false), (std::vector<int>{12, 12, 6}));
  // The last block's value is the truncated mean of the copied pixels, as BGRA.
  uint32_t sum[3] = {};
  for (uint32_t y = 5; y < 17; ++y)
    for (uint32_t x = 29; x < 35; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += canvas.at(x, y)[c];
  const uint8_t* last = &p->bgra[24 * 4];
  EXPECT_EQ(last[2], sum[0] / 72);
  EXPECT_EQ(last[1], sum[1] / 72);
  EXPECT_EQ(last[0], sum[2] / 72);
}

// The blur written plainly: each box pass averages its window directly.
std::vector<uint8_t> reference_blur(const std::vector<uint8_t>& rgba, int w, int h, int r) {
  std::vector<uint8_t> out = rgba;
  for (int c = 0; c < 3; ++c)
    for (int pass = 0; pass < 4; ++pass) {
      const std::vector<uint8_t> in = out;
      const bool horiz = pass % 2 == 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int i = horiz ? x : y, n = horiz ? w : h;
          uint32_t sum = 0, count = 0;
          for (int k = std::max(0, i - r); k < std::min(n, i + r + 1); ++k, ++count)
            sum += in[size_t(horiz ? y * w + k : k * w + x) * 4 + c];
          out[size_t(y * w + x) * 4 + c] = uint8_t(sum / count);
        }
    }
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

TEST(InkRegions, BlurMatchesThePlainBoxFilter) {
  for (auto [w, h] : {std::pair{100, 50}, std::pair{7, 30}, std::pair{2, 2}}) {
    const common::Image img = noisy(uint32_t(w), uint32_t(h), 0);
    std::vector<uint8_t> fast(img.pixels.begin(), img.pixels.end());
    detail::blur(fast, uint32_t(w), uint32_t(h));
    EXPECT_EQ(fast, reference_blur({img.pixels.begin(), img.pixels.end()}, w, h, 12)) << w << "x" << h;
  }
}

TEST(InkRegions, LargeBlurIsWorkedSmallAndEnlargedByNearestNeighbour) {
  const common::Image canvas = noisy(1700, 500, 0);
  auto p = ink_patch(RegionMode::Blur, {50, 50}, {1650, 450}, Mapping{}, canvas);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 1600u);
  ASSERT_EQ(p->height, 400u);
  // Enlarged from 160 x 40: blocks of 10 x 10 equal pixels.
  const auto px = [&](uint32_t x, uint32_t y) { return &p->bgra[(size_t(y) * 1600 + x) * 4]; };
  EXPECT_TRUE(std::equal(px(0, 0), px(0, 0) + 4, px(9, 9)));
  EXPECT_TRUE(std::equal(px(1590, 390), px(1590, 390) + 4, px(1599, 399)));
  // The worked copy is sampled at block centres and blurred with radius 2.
  std::vector<uint8_t> small(160 * 40 * 4);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 160; ++x)
      std::copy_n(canvas.at(50 + x * 10 + 5, 50 + y * 10 + 5), 4, &small[(y * 160 + x) * 4]);
  const auto want = reference_blur(small, 160, 40, 2);
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{77u, 13u}, std::pair{159u, 39u}}) {
    const uint8_t* got = px(x * 10 + 3, y * 10 + 6);
    const uint8_t* ref = &want[(y * 160 + x) * 4];
    EXPECT_EQ(got[0], ref[2]);
    EXPECT_EQ(got[1], ref[1]);
    EXPECT_EQ(got[2], ref[0]);
    EXPECT_EQ(got[3], 255);  // transparent canvas comes out opaque
  }
}

}  // namespace
