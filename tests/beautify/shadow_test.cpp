// The shadow's box blur against its plain definition.
#include "beautify/shadow.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace beautify {
namespace {

// The shadow's blur exactly as its definition reads, one pixel at a time.
void reference_box_blur(std::vector<uint8_t>& m, int w, int h, float sigma) {
  std::vector<uint8_t> tmp(m.size());
  for (int n : box_widths(sigma)) {
    const int r = (n - 1) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t sum = 0;
        for (int k = x - r; k <= x + r; ++k) sum += m[y * w + std::clamp(k, 0, w - 1)];
        tmp[y * w + x] = uint8_t(sum / n);
      }
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        uint32_t sum = 0;
        for (int k = y - r; k <= y + r; ++k) sum += tmp[std::clamp(k, 0, h - 1) * w + x];
        m[y * w + x] = uint8_t(sum / n);
      }
  }
}

TEST(Shadow, BoxWidths) {
  EXPECT_EQ(box_widths(19), (std::array<int, 3>{37, 37, 39}));
  EXPECT_EQ(box_widths(0.5f), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(box_widths(1), (std::array<int, 3>{1, 1, 3}));
}

TEST(Shadow, BoxBlurMatchesItsDefinition) {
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

}  // namespace
}  // namespace beautify
