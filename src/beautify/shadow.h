#pragma once
// The drop shadow: a blurred coverage mask of the frame's outline, filled
// with black.
#include <array>
#include <cstdint>

#include "beautify/canvas.h"
#include "common/geometry.h"

namespace beautify {

// Widths of the three box blurs that together approximate a Gaussian of
// standard deviation sigma.
std::array<int, 3> box_widths(float sigma);

// Blurs an 8-bit mask in place by the three boxes of `box_widths`, each a
// horizontal pass over every row and then a vertical pass over every column,
// edges repeated, sums truncated.
void box_blur_mask(uint8_t* mask, int width, int height, int stride, float sigma);

// Paints the shadow of the rounded rectangle `outline` (output pixels) with
// blur size `k` (output pixels) and opacity `alpha`.
void paint_shadow(const Canvas& canvas, const common::RectF& outline, float radius, float k, uint8_t alpha);

}  // namespace beautify
