/*
 * Flattens RGBA pixels to one grey byte each, and measures or reverses the brightness of the
 * result.
 */
#include "ocr/prepare.h"

namespace ocr {

Grey to_grey(const common::Image& img) {
  Grey g;
  g.width = img.width;
  g.height = img.height;
  g.pixels.resize(size_t(img.width) * img.height);
  const uint8_t* p = img.pixels.data();
  for (uint8_t& out : g.pixels) {
    // The weights add up to 256, so the shift divides by their sum; adding 128 rounds to nearest.
    const uint32_t luma = (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8;
    const uint32_t a = p[3];
    // Blends with white by alpha: alpha 0 gives 255 whatever the colour, and black at alpha 128
    // gives 127.
    out = uint8_t((luma * a + 255u * (255u - a) + 127u) / 255u);
    p += 4;
  }
  return g;
}

bool mostly_dark(const Grey& grey) {
  if (grey.pixels.empty()) return false;
  uint64_t sum = 0;
  for (uint8_t v : grey.pixels) sum += v;
  // Compares the mean with 128 without dividing.
  return sum < uint64_t(128) * grey.pixels.size();
}

void invert(Grey& grey) {
  for (uint8_t& v : grey.pixels) v = uint8_t(255 - v);
}

}  // namespace ocr
