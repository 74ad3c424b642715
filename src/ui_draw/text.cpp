#include "ui_draw/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace ui_draw {

namespace {

// Decodes the scalar value starting at text[i] and moves i past it. A
// malformed or truncated sequence yields U+FFFD and consumes one byte, so
// every input makes progress.
char32_t next_scalar(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return uint8_t(text[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + size_t(len) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const uint8_t b = byte(i + size_t(k));
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += size_t(len);
  return c;
}

// Nearest integer, halves away from zero; far-off positions are pinned well
// outside any pixmap so that clipping handles them.
long round_pos(float v) {
  constexpr float LIMIT = float(1 << 30);
  return long(std::round(std::clamp(v, -LIMIT, LIMIT)));
}

uint32_t load(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

void store(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

bool usable(float x, float y, float px) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(px) && px > 0; }

// One glyph at its place in target pixels.
struct Placed {
  std::shared_ptr<const GlyphBitmap> glyph;
  long left = 0;
  long top = 0;
};

std::vector<Placed> layout(const Font& font, std::string_view text, float x, float y, float px) {
  std::vector<Placed> out;
  float pen = x;
  const float baseline = y + 0.78f * px;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    auto g = font.rasterize(font.glyph_index(c), px);
    if (g->width > 0 && g->height > 0) {
      const long left = round_pos(pen + float(g->xmin));
      const long top = round_pos(baseline - float(g->height) - float(g->ymin));
      out.push_back({g, left, top});
    }
    // The pen keeps its fraction: only the glyph origins are rounded.
    pen += g->advance;
  }
  return out;
}

// Blends placed glyphs into a view whose pixel (0, 0) is target pixel
// (ox, oy); everything outside the view is skipped pixel by pixel.
void blend_glyphs(const Pixmap& pm, long ox, long oy, const std::vector<Placed>& glyphs, Rgb colour) {
  const float cr = colour[0], cg = colour[1], cb = colour[2];
  const uint32_t solid = pack(255, colour[0], colour[1], colour[2]);
  for (const Placed& p : glyphs) {
    const GlyphBitmap& g = *p.glyph;
    const long left = p.left - ox, top = p.top - oy;
    const long j0 = std::max(0L, -top), j1 = std::min(long(g.height), long(pm.height) - top);
    const long i0 = std::max(0L, -left), i1 = std::min(long(g.width), long(pm.width) - left);
    for (long j = j0; j < j1; ++j) {
      const uint8_t* cov = g.coverage.data() + j * g.width;
      uint8_t* row = pm.data + (top + j) * long(pm.stride);
      for (long i = i0; i < i1; ++i) {
        const uint8_t c = cov[i];
        if (c == 0) continue;
        uint8_t* px = row + (left + i) * 4;
        if (c == 255) {
          // Full coverage: the float blend gives exactly the opaque colour.
          store(px, solid);
          continue;
        }
        const uint32_t old = load(px);
        const float a = float(c) / 255.0f;
        const float inv = 1.0f - a;
        const auto channel = [&](float src, uint32_t dst) {
          return uint32_t(std::min(a * src + inv * float(dst), 255.0f));
        };
        const uint32_t na = uint32_t(std::min(255.0f * (a + inv * float(old >> 24) / 255.0f), 255.0f));
        store(px, pack(na, channel(cr, (old >> 16) & 0xFF), channel(cg, (old >> 8) & 0xFF), channel(cb, old & 0xFF)));
      }
    }
  }
}

uint8_t unpremultiply(uint32_t v, uint32_t a) { return uint8_t(std::min(float(v) / float(a) * 255.0f, 255.0f)); }

// Straight BGRA of a pixmap, written into rows `out_stride` bytes apart.
void to_bgra(const Pixmap& pm, uint8_t* out, size_t out_stride) {
  for (int y = 0; y < pm.height; ++y) {
    const uint8_t* src = pm.data + size_t(y) * size_t(pm.stride);
    uint8_t* dst = out + size_t(y) * out_stride;
    for (int x = 0; x < pm.width; ++x) {
      const uint32_t w = load(src + x * 4);
      const uint32_t a = w >> 24;
      if (a == 0) continue;
      uint8_t* d = dst + x * 4;
      if (a == 255) {
        d[0] = uint8_t(w), d[1] = uint8_t(w >> 8), d[2] = uint8_t(w >> 16);
      } else {
        d[0] = unpremultiply(w & 0xFF, a);
        d[1] = unpremultiply((w >> 8) & 0xFF, a);
        d[2] = unpremultiply((w >> 16) & 0xFF, a);
      }
      d[3] = uint8_t(a);
    }
  }
}

// The part of a width x height target that the glyphs touch. Text only ever
// covers its glyphs' boxes, so scratch work is limited to that rectangle; the
// pixels outside it would stay transparent and be skipped anyway.
struct Box {
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Box touched(const std::vector<Placed>& glyphs, long width, long height) {
  Box b{std::numeric_limits<long>::max(), std::numeric_limits<long>::max(), std::numeric_limits<long>::min(),
        std::numeric_limits<long>::min()};
  for (const Placed& p : glyphs) {
    b.x0 = std::min(b.x0, p.left);
    b.y0 = std::min(b.y0, p.top);
    b.x1 = std::max(b.x1, p.left + p.glyph->width);
    b.y1 = std::max(b.y1, p.top + p.glyph->height);
  }
  b.x0 = std::max(b.x0, 0L), b.y0 = std::max(b.y0, 0L);
  b.x1 = std::min(b.x1, width), b.y1 = std::min(b.y1, height);
  return b;
}

// A transparent premultiplied scratch pixmap.
struct Scratch {
  std::vector<uint32_t> words;
  Pixmap view;
  Scratch(long w, long h) : words(size_t(w) * size_t(h), 0) {
    view = Pixmap{reinterpret_cast<uint8_t*>(words.data()), int(w), int(h), int(w * 4)};
  }
};

// Straight BGRA of the text inside `box`, rows box-width * 4 bytes apart.
std::vector<uint8_t> render_box(const std::vector<Placed>& glyphs, const Box& box, Rgb colour) {
  const long w = box.x1 - box.x0, h = box.y1 - box.y0;
  Scratch scratch(w, h);
  blend_glyphs(scratch.view, box.x0, box.y0, glyphs, colour);
  std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4, 0);
  to_bgra(scratch.view, bgra.data(), size_t(w) * 4);
  return bgra;
}

[[noreturn]] void stop(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The font to draw into the pixmap with, or none when there is nothing to draw.
const Font* font_for_pixmap(const Pixmap& pixmap, std::string_view text, bool bold, float x, float y, float px) {
  if (!pixmap.data || pixmap.width <= 0 || pixmap.height <= 0 || text.empty()) return nullptr;
  if (!usable(x, y, px)) return nullptr;
  return ui_font(bold);
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(next_scalar(text, i));
  return out;
}

Pixmap pixmap_of(cairo_surface_t* surface) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return {};
  }
  cairo_surface_flush(surface);
  return Pixmap{cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
}

float text_width(std::string_view text, bool bold, float px) {
  const Font* font = ui_font(bold);
  if (!font || text.empty()) return 0;
  float w = 0;
  for (size_t i = 0; i < text.size();) w += font->advance(font->glyph_index(next_scalar(text, i)), px);
  return w;
}

void draw_text(const Pixmap& pixmap, std::string_view text, Rgb colour, bool bold, float x, float y, float px) {
  const Font* font = font_for_pixmap(pixmap, text, bold, x, y, px);
  if (!font) return;
  blend_glyphs(pixmap, 0, 0, layout(*font, text, x, y, px), colour);
}

void pixmap_to_bgra(const Pixmap& pixmap, std::span<uint8_t> out) {
  if (!pixmap.data || pixmap.width <= 0 || pixmap.height <= 0) return;
  if (out.size() != size_t(pixmap.width) * size_t(pixmap.height) * 4) return;
  to_bgra(pixmap, out.data(), size_t(pixmap.width) * 4);
}

std::vector<uint8_t> text_bgra(uint32_t width, uint32_t height, std::string_view text, Rgb colour, bool bold, float x,
                               float y, float px) {
  // Beyond these a row's byte count no longer fits the pixmap's stride.
  if (width >= (1u << 29) || height >= (1u << 31)) stop("pixmap");
  if (width == 0 || height == 0) return {};
  std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0);
  if (text.empty() || !usable(x, y, px)) return out;
  const Font* font = ui_font(bold);
  if (!font) return out;
  const auto glyphs = layout(*font, text, x, y, px);
  const Box box = touched(glyphs, long(width), long(height));
  if (box.empty()) return out;
  const std::vector<uint8_t> part = render_box(glyphs, box, colour);
  const size_t row_bytes = size_t(box.x1 - box.x0) * 4;
  for (long y0 = box.y0; y0 < box.y1; ++y0) {
    std::memcpy(out.data() + (size_t(y0) * width + size_t(box.x0)) * 4, part.data() + size_t(y0 - box.y0) * row_bytes,
                row_bytes);
  }
  return out;
}

void draw_text_over(const Pixmap& pixmap, std::string_view text, Rgb colour, bool bold, float x, float y, float px) {
  const Font* font = font_for_pixmap(pixmap, text, bold, x, y, px);
  if (!font) return;
  const auto glyphs = layout(*font, text, x, y, px);
  const Box box = touched(glyphs, pixmap.width, pixmap.height);
  if (box.empty()) return;
  const std::vector<uint8_t> part = render_box(glyphs, box, colour);
  const long w = box.x1 - box.x0;
  for (long ty = box.y0; ty < box.y1; ++ty) {
    const uint8_t* src = part.data() + size_t(ty - box.y0) * size_t(w) * 4;
    uint8_t* row = pixmap.data + ty * long(pixmap.stride);
    for (long tx = box.x0; tx < box.x1; ++tx) {
      const uint8_t* s = src + (tx - box.x0) * 4;
      const uint32_t A = s[3];
      if (A == 0) continue;
      // Straight colour back to premultiplied, rounded (v * A / 255).
      const auto premul = [A](uint32_t v) {
        if (A == 255) return v;
        const uint32_t t = v * A + 128;
        return (t + t / 256) / 256;
      };
      uint8_t* px = row + tx * 4;
      const uint32_t old = load(px);
      const auto over = [A](uint32_t src_v, uint32_t dst_v) { return std::min(255u, src_v + dst_v * (255 - A) / 255); };
      const uint32_t nb = over(premul(s[0]), old & 0xFF);
      const uint32_t ng = over(premul(s[1]), (old >> 8) & 0xFF);
      const uint32_t nr = over(premul(s[2]), (old >> 16) & 0xFF);
      const uint32_t na = over(A, old >> 24);
      // A premultiplied pixel never has a channel above its alpha; such a
      // result would be garbage to every later stage, so the pixel stays.
      if (na < nr || na < ng || na < nb) continue;
      store(px, pack(na, nr, ng, nb));
    }
  }
}

void draw_text(cairo_surface_t* surface, std::string_view text, Rgb colour, bool bold, float x, float y, float px) {
  const Pixmap pm = pixmap_of(surface);
  if (!pm.data) return;
  draw_text(pm, text, colour, bold, x, y, px);
  cairo_surface_mark_dirty(surface);
}

void draw_text_over(cairo_surface_t* surface, std::string_view text, Rgb colour, bool bold, float x, float y,
                    float px) {
  const Pixmap pm = pixmap_of(surface);
  if (!pm.data) return;
  draw_text_over(pm, text, colour, bold, x, y, px);
  cairo_surface_mark_dirty(surface);
}

}  // namespace ui_draw
