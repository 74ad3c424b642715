#pragma once
// Turning an RGBA image into something outside the program: a PNG or JPEG
// file, or PNG bytes in memory. (The clipboard is the shell's.)
#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

// `export` is a C++ keyword, hence the trailing underscore.
namespace export_ {

// PNG (fast compression, adaptive filtering) or JPEG (flattened on white,
// quality clamped to 1-100) by the target's extension.
// Errors: "save jpeg: {}" for JPEG, "save png: {}" for everything else.
common::Status save_image(const common::Image& img, const std::string& path, uint8_t quality);

// PNG bytes for the pages (fast compression, no row filtering).
// Error: "png: {}".
common::Result<std::vector<uint8_t>> png_bytes(const common::Image& img);

}  // namespace export_
