#pragma once
// Turning a shot into what the recogniser reads best: grey, with dark text
// on a light ground.
#include <cstdint>
#include <vector>

#include "common/image.h"

namespace ocr {

struct Grey {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height
};

// Luminance (Rec. 601 weights) over a white ground for transparent pixels.
Grey to_grey(const common::Image& img);

// Whether the picture is mostly dark: a dark theme, a terminal. Its text is
// then light, and it reads better turned over (measured on the fixture
// terminal: 1.3 s instead of 2.1 s, and one word more found).
bool mostly_dark(const Grey& grey);

void invert(Grey& grey);

}  // namespace ocr
