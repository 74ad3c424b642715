#pragma once
// Resizing and blurring RGBA images.
#include <cstdint>

#include "common/image.h"

namespace common {

enum class Filter { Triangle, CatmullRom };

// Resizes straight-alpha RGBA (alpha-weighted, so transparent pixels do not
// bleed their colour).
Image resize(const Image& src, uint32_t width, uint32_t height, Filter filter);

// Gaussian blur of the given sigma, edges clamped.
Image gaussian_blur(const Image& src, float sigma);

}  // namespace common
