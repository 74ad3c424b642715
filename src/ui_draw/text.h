#pragma once
// Single-line text for everything the core paints: measuring, blending glyph
// coverage into premultiplied pixmaps, and text sprites in BGRA form.
//
// Positions: x is the left end of the line and y the top of its box, in
// target pixels; the baseline lies 0.78 * px below y. px is the em size.
// Text is always painted opaque in the given colour.
//
// When no font could be loaded at all, widths are 0 and nothing is drawn.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "common/color.h"
#include "ui_draw/font.h"

namespace ui_draw {

using common::Rgb;

// A premultiplied pixmap in cairo's ARGB32 form: each pixel a native-endian
// 32-bit word 0xAARRGGBB (bytes blue, green, red, alpha on little-endian
// machines), rows `stride` bytes apart. A view never owns its pixels.
struct Pixmap {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, at least width * 4
};

// A view on the pixels of a cairo ARGB32 image surface (flushed first).
// After writing through it, call cairo_surface_mark_dirty(surface) before
// cairo draws on the surface again. Empty for any other kind of surface.
Pixmap pixmap_of(cairo_surface_t* surface);

// Width of the line: the glyphs' advances summed as floats (no kerning, no
// ligatures, no shaping). The empty text measures 0.
float text_width(std::string_view text, bool bold, float px);

// Blends the glyphs' coverage into the pixmap by premultiplied source-over
// with the opaque colour. Glyph origins are rounded (halves away from zero)
// while the pen advances unrounded; pixels outside the pixmap are skipped one
// by one.
void draw_text(const Pixmap& pixmap, std::string_view text, Rgb colour, bool bold, float x, float y, float px);

// Un-premultiplies the pixmap into `out` (width * height * 4 bytes: blue,
// green, red, alpha, straight alpha, rows without gaps). Pixels with alpha 0
// are not written, so `out` must start zeroed. Does nothing when `out` has
// not exactly that size.
void pixmap_to_bgra(const Pixmap& pixmap, std::span<uint8_t> out);

// A new straight-alpha BGRA buffer of width * height * 4 bytes holding the
// text drawn at (x, y) on transparency. Empty when width or height is 0.
// Stops the program with "pixmap" for a width of 2^29 pixels or more.
std::vector<uint8_t> text_bgra(uint32_t width, uint32_t height, std::string_view text, Rgb colour, bool bold, float x,
                               float y, float px);

// Composites the text over an existing, partly opaque pixmap: the text is
// rendered as by text_bgra, premultiplied with rounding and laid over each
// target pixel; a result whose alpha would fall below one of its colour
// channels leaves that pixel as it was.
void draw_text_over(const Pixmap& pixmap, std::string_view text, Rgb colour, bool bold, float x, float y, float px);

// Overloads on cairo ARGB32 image surfaces: flush, draw, mark dirty.
void draw_text(cairo_surface_t* surface, std::string_view text, Rgb colour, bool bold, float x, float y, float px);
void draw_text_over(cairo_surface_t* surface, std::string_view text, Rgb colour, bool bold, float x, float y, float px);

// The text as Unicode scalar values; malformed UTF-8 becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace ui_draw
