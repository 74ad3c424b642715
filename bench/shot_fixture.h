#pragma once
// A screenshot-like picture for benchmarks and the gallery: a window with a
// title bar, a sidebar, text-like rows and a coloured chart.
#include <cstdint>

#include "common/image.h"

inline common::Image screenshot_like(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      uint8_t r = 246, g = 247, b = 250;
      if (y < h / 20)
        r = 228, g = 230, b = 235;  // title bar
      else if (x < w / 5)
        r = 236, g = 238, b = 243;                                                      // sidebar
      if (y > h / 10 && (y / 14) % 3 == 0 && x % 97 < 80 && x > w / 4) r = g = b = 60;  // text rows
      if (x > w * 6 / 10 && x < w * 9 / 10 && y > h / 2 && y < h * 8 / 10) {
        const uint32_t bar = (x - w * 6 / 10) / (w / 40);
        if (y > h * 8 / 10 - (bar * 37 % 11 + 2) * h / 50) r = uint8_t(40 + bar * 20), g = 120, b = 220;
      }
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return img;
}
