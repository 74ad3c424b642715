#pragma once
// Decoding pictures into RGBA, recognised by content: PNG, JPEG, WebP, BMP
// and GIF, the formats the product offers, and nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace common {

// The most pixels a decoded picture may have (512 MB as RGBA).
inline constexpr uint64_t MAX_DECODED_PIXELS = 128'000'000;

// Errors carry the decoder's own message (callers add their prefix).
Result<Image> decode_image(const uint8_t* data, size_t size);
Result<Image> decode_image_file(const std::string& path);

// Reads a picture's width and height from its header without decoding.
Result<std::pair<uint32_t, uint32_t>> image_dimensions(const uint8_t* data, size_t size);

namespace detail {
// The most memory libpng itself held during the last PNG it decoded (the
// picture's own rows not counted).
size_t png_memory_peak();
// Off: every PNG goes through libpng, as the files the quick path declines
// do (for tests that compare the two or watch libpng).
void set_whole_png_decoding(bool on);
}  // namespace detail

}  // namespace common
