#pragma once
// The picture form that crosses modules: 8-bit straight-alpha RGBA, rows top
// to bottom without gaps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace common {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes: r, g, b, a

  Image() = default;
  Image(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}

  bool empty() const { return width == 0 || height == 0; }
  uint8_t* row(uint32_t y) { return pixels.data() + size_t(y) * width * 4; }
  const uint8_t* row(uint32_t y) const { return pixels.data() + size_t(y) * width * 4; }
  uint8_t* at(uint32_t x, uint32_t y) { return row(y) + size_t(x) * 4; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return row(y) + size_t(x) * 4; }
  bool operator==(const Image&) const = default;
};

}  // namespace common
