#pragma once
// The picture form that crosses modules: 8-bit straight-alpha RGBA, rows top
// to bottom without gaps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace common {

// Grows without zeroing: a composition paints every pixel of its canvas, and
// zeroing the 126 MB canvas of a scale-2 export on one core first took a
// fifth of the export (and touched every page before the parallel stages
// could). Whoever resizes an image's pixels writes them.
template <class T> struct UninitAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <class U> UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Pixels = std::vector<uint8_t, UninitAllocator<uint8_t>>;

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  Pixels pixels;  // width * height * 4 bytes: r, g, b, a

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
