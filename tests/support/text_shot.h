#pragma once
// A shot with lines of text on it, drawn by the program's own text renderer:
// dark text on white (or light on dark), large enough to be read.
#include <string>
#include <vector>

#include "common/image.h"
#include "ui_draw/text.h"

namespace testing_support {

inline common::Image text_shot(const std::vector<std::string>& lines, uint32_t width = 640, float px = 28,
                               bool dark = false) {
  const uint32_t line_h = uint32_t(px * 1.6f);
  const uint32_t height = uint32_t(lines.size()) * line_h + 2 * line_h;
  const uint8_t ground = dark ? 24 : 255;
  const common::Rgb ink = dark ? common::Rgb{230, 230, 230} : common::Rgb{20, 20, 20};
  common::Image img(width, height);
  for (size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = ground;
    img.pixels[i + 3] = 255;
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    const float y = float(line_h) * float(n + 1);
    const auto bgra = ui_draw::text_bgra(width, height, lines[n], ink, false, px, y, px);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      const uint32_t a = bgra[i + 3];
      if (a == 0) continue;
      const uint8_t rgb[3] = {bgra[i + 2], bgra[i + 1], bgra[i]};
      for (int c = 0; c < 3; ++c) img.pixels[i + c] = uint8_t((rgb[c] * a + img.pixels[i + c] * (255 - a) + 127) / 255);
    }
  }
  return img;
}

}  // namespace testing_support
