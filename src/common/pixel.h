#pragma once
// Premultiplied ARGB32 words (a Cairo image surface's pixels, native byte
// order) and the arithmetic every painting stage does on them.
#include <cstdint>

namespace common {

inline uint32_t pack_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// x * y / 255 rounded, exact for bytes.
inline uint32_t mul_div255(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// A premultiplied source (a, r, g, b) over a premultiplied destination word.
// An opaque source replaces the pixel; no channel can exceed 255, since each
// is at most a + (255 - a).
inline uint32_t over_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b, uint32_t dst) {
  if (a == 255) return pack_argb(255, r, g, b);
  const uint32_t inv = 255 - a;
  return pack_argb(a + mul_div255(dst >> 24, inv), r + mul_div255(dst >> 16 & 255, inv),
                   g + mul_div255(dst >> 8 & 255, inv), b + mul_div255(dst & 255, inv));
}

}  // namespace common
