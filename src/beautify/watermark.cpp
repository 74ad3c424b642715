#include "beautify/watermark.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "common/codec.h"
#include "common/numeric.h"
#include "common/resample.h"
#include "common/text.h"
#include "ui_draw/text.h"

namespace beautify {
namespace {

using common::limit;

using common::trim_space;

// The top-left corner of a w x h watermark at `pos` on a W x H image.
std::pair<float, float> anchor(WatermarkPosition pos, float W, float H, float w, float h, float m) {
  const int i = static_cast<int>(pos);
  const int col = i % 3, row = i / 3;
  const float x = col == 0 ? m : col == 1 ? (W - w) / 2 : W - w - m;
  const float y = row == 0 ? m : row == 1 ? (H - h) / 2 : H - h - m;
  return {x, y};
}

// Blends a straight-alpha RGBA sprite (rows `sprite_w` pixels long) onto the
// image with its top-left corner at (x, y); what falls outside is skipped.
void overlay(common::Image& img, const uint8_t* sprite, uint32_t sprite_w, uint32_t sprite_h, long x, long y,
             float opacity) {
  const long x0 = std::max(0L, x), y0 = std::max(0L, y);
  const long x1 = std::min(long(img.width), x + long(sprite_w)), y1 = std::min(long(img.height), y + long(sprite_h));
  for (long ty = y0; ty < y1; ++ty) {
    const uint8_t* s = sprite + (size_t(ty - y) * sprite_w + size_t(x0 - x)) * 4;
    uint8_t* d = img.at(uint32_t(x0), uint32_t(ty));
    for (long tx = x0; tx < x1; ++tx, s += 4, d += 4) {
      const float v = opacity * float(s[3]) / 255;
      if (!(v > 0)) continue;
      const float t = float(d[3]) / 255;
      const float A = v + (1 - v) * t;
      for (int ch = 0; ch < 3; ++ch)
        d[ch] = uint8_t(limit(std::round((v * float(s[ch]) + (1 - v) * t * float(d[ch])) / A), 0, 255));
      d[3] = uint8_t(limit(std::round(255 * A), 0, 255));
    }
  }
}

void picture_watermark(common::Image& img, const Settings& s, float m, float o, const common::Image& pic) {
  const float W = float(img.width), H = float(img.height);
  const float c = limit(s.wm_scale, 0.1f, 4);
  const float f = std::min(std::max(0.18f * W * c, 8.0f) / float(std::max(pic.width, 1u)), 4.0f);
  const uint32_t w = uint32_t(std::max(std::round(f * float(pic.width)), 1.0f));
  const uint32_t h = uint32_t(std::max(std::round(f * float(pic.height)), 1.0f));
  common::Image resized;
  const common::Image* sprite = &pic;
  if (w != pic.width || h != pic.height) {
    resized = common::resize(pic, w, h, common::Filter::CatmullRom);
    sprite = &resized;
  }
  const auto [x, y] = anchor(s.wm_position, W, H, float(w), float(h), m);
  overlay(img, sprite->pixels.data(), w, h, long(std::round(x)), long(std::round(y)), o);
}

void text_watermark(common::Image& img, const Settings& s, std::string_view text, float m, float o) {
  const float W = float(img.width), H = float(img.height);
  const float px = limit(H * 0.032f * limit(s.wm_scale, 0.2f, 4), 9, 200);
  const float w = ui_draw::text_width(text, true, px);
  const float line = 1.2f * px;
  const auto [x, y] = anchor(s.wm_position, W, H, w, line, m);

  // The sprite as laid out, then only its part that lands on the image is
  // rendered: a long text at a large size would otherwise need a sprite far
  // bigger than the picture it is clipped to.
  const double full_w = std::max(std::ceil(double(w) + 4), 1.0), full_h = std::max(std::ceil(double(line) + 4), 1.0);
  const double sx = std::round(x - 2), sy = std::round(y - 2);
  const double vx0 = std::max(sx, 0.0), vy0 = std::max(sy, 0.0);
  const double vx1 = std::min(sx + full_w, double(img.width)), vy1 = std::min(sy + full_h, double(img.height));
  if (!(vx1 > vx0 && vy1 > vy0)) return;
  const uint32_t vw = uint32_t(vx1 - vx0), vh = uint32_t(vy1 - vy0);
  const float dx = float(vx0 - sx), dy = float(vy0 - sy);
  std::vector<uint8_t> sprite = ui_draw::text_bgra(vw, vh, text, s.wm_color, true, 2 - dx, 2 - dy, px);
  for (size_t i = 0; i + 3 < sprite.size(); i += 4) std::swap(sprite[i], sprite[i + 2]);
  overlay(img, sprite.data(), vw, vh, long(vx0), long(vy0), o);
}

}  // namespace

void apply_watermark(common::Image& img, const Settings& s, float scale, const common::Image* picture) {
  if (!s.wm_enabled || img.empty()) return;
  // Past the largest canvas a margin only moves the mark out of sight.
  const float m = limit(s.wm_margin, -32767, 32767) * scale;
  const float o = float(s.wm_opacity) / 255;
  if (picture && !picture->empty() && !trim_space(s.wm_image).empty()) return picture_watermark(img, s, m, o, *picture);
  const std::string_view text = trim_space(s.wm_text);
  if (!text.empty()) text_watermark(img, s, text, m, o);
}

}  // namespace beautify
