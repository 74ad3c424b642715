#pragma once
// Pictures the tests are built on.
#include <array>
#include <cstdint>
#include <random>

#include "common/image.h"

namespace testing_support {

// One colour everywhere.
inline common::Image solid(uint32_t w, uint32_t h, std::array<uint8_t, 3> c, uint8_t alpha = 255) {
  common::Image img(w, h);
  for (size_t i = 0; i < img.pixels.size(); i += 4)
    img.pixels[i] = c[0], img.pixels[i + 1] = c[1], img.pixels[i + 2] = c[2], img.pixels[i + 3] = alpha;
  return img;
}

// Every byte drawn from a seeded generator (alpha too, unless `opaque`):
// nothing compresses or predicts, every pixel differs.
inline common::Image random_pixels(uint32_t w, uint32_t h, uint32_t seed, bool opaque = false) {
  common::Image img(w, h);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = opaque && i % 4 == 3 ? 255 : uint8_t(rng());
  return img;
}

// An opaque picture inside a flat near-white border of the given left, top,
// right and bottom widths; inside, no two neighbours share a colour.
inline common::Image framed(uint32_t w, uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool inside = x >= l && x < w - r && y >= t && y < h - b;
      p[0] = inside ? uint8_t(40 + x % 50) : 250;
      p[1] = inside ? uint8_t(90 + y % 60) : 250;
      p[2] = inside ? 200 : 250;
      p[3] = 255;
    }
  return img;
}

// A shot with an opaque body in a dark colour and a bright marker pixel
// block in its top-left corner.
inline common::Image marked(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool marker = x < w / 4 && y < h / 4;
      p[0] = marker ? 250 : 30;
      p[1] = marker ? 250 : 60;
      p[2] = marker ? 20 : 90;
      p[3] = 255;
    }
  return img;
}

}  // namespace testing_support
