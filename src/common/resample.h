#pragma once
// Resizing and blurring RGBA images.
#include <cstddef>
#include <cstdint>

#include "common/image.h"

namespace common {

enum class Filter { Triangle, CatmullRom };

// Resizes straight-alpha RGBA (alpha-weighted, so transparent pixels do not
// bleed their colour). Edges are clamped; shrinking widens the filter so
// that every source pixel contributes.
Image resize(const Image& src, uint32_t width, uint32_t height, Filter filter);
// The same, premultiplying in the caller's buffer instead of a copy of it.
Image resize(Image&& src, uint32_t width, uint32_t height, Filter filter);

// Gaussian blur of the given sigma, edges clamped. Sigma below 0.3 returns
// the image unchanged.
Image gaussian_blur(const Image& src, float sigma);

// Receives one finished output row of `resample_premul`.
class RowSink {
 public:
  virtual void row(uint32_t y, const uint8_t* pixels) = 0;

 protected:
  ~RowSink() = default;
};

// Separable resampling of premultiplied four-channel pixels (any channel
// order with alpha last) onto an out_w x out_h grid. Output pixel i of an
// axis has its centre at source coordinate (i + 0.5 - offset) / scale, in
// units where source pixel k covers [k, k + 1). Colour never exceeds alpha
// in the result. Rows are handed to the sink as they are made, so no output
// image needs to exist; bands of rows are made on every core at once, each
// band's rows in order, so the sink must take rows from several threads.
void resample_premul(const uint8_t* src, uint32_t src_w, uint32_t src_h, size_t src_stride, uint32_t out_w,
                     uint32_t out_h, double scale_x, double offset_x, double scale_y, double offset_y, Filter filter,
                     RowSink& sink);

namespace detail {
// `resample_premul` with plain scalar loops, the reference the vectorised
// version is tested against; same arguments, same result bit for bit.
void resample_premul_plain(const uint8_t* src, uint32_t src_w, uint32_t src_h, size_t src_stride, uint32_t out_w,
                           uint32_t out_h, double scale_x, double offset_x, double scale_y, double offset_y,
                           Filter filter, RowSink& sink);
}  // namespace detail

// Straight alpha <-> premultiplied alpha, RGBA in place.
void premultiply(Image& img);
void unpremultiply(Image& img);

}  // namespace common
