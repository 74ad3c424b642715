#pragma once
// Decoding pictures into RGBA, recognised by content (PNG, JPEG, WebP, BMP,
// GIF, and whatever else the decoders know).
#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace common {

// Errors carry the decoder's own message (callers add their prefix).
Result<Image> decode_image(const uint8_t* data, size_t size);
Result<Image> decode_image_file(const std::string& path);

// Reads a picture's width and height from its header without decoding.
Result<std::pair<uint32_t, uint32_t>> image_dimensions(const uint8_t* data, size_t size);

}  // namespace common
