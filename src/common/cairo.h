#pragma once
// Cairo objects that release themselves, and the rounded rectangle every
// stage draws: outlines, clips and the coverage masks of shot and shadow.
#include <cairo.h>

#include <cstdint>
#include <utility>

#include "common/geometry.h"

namespace common {

// An image surface, over caller-owned pixels or its own.
class CairoSurface {
 public:
  CairoSurface(uint8_t* data, cairo_format_t format, int width, int height, int stride)
      : s_(cairo_image_surface_create_for_data(data, format, width, height, stride)) {}
  CairoSurface(cairo_format_t format, int width, int height) : s_(cairo_image_surface_create(format, width, height)) {}
  ~CairoSurface() { cairo_surface_destroy(s_); }
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;

  explicit operator bool() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  operator cairo_surface_t*() const { return s_; }
  // Before reading or writing the pixels directly, and after.
  void flush() const { cairo_surface_flush(s_); }
  void mark_dirty() const { cairo_surface_mark_dirty(s_); }

 private:
  cairo_surface_t* s_;
};

class CairoContext {
 public:
  explicit CairoContext(cairo_surface_t* target) : cr_(cairo_create(target)) {}
  ~CairoContext() { cairo_destroy(cr_); }
  CairoContext(const CairoContext&) = delete;
  CairoContext& operator=(const CairoContext&) = delete;

  explicit operator bool() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }
  operator cairo_t*() const { return cr_; }

 private:
  cairo_t* cr_;
};

// Adds a rounded rectangle as a closed path; the radius is limited to half
// of each side and at 0.01 or less gives square corners.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);

// The anti-aliased coverage of a rounded rectangle (optionally also clipped
// to `clip`) in an A8 mask of w x h pixels whose top-left pixel is (x0, y0)
// of the rectangle's space. The buffer is one per thread and reused: fresh
// pages would cost more than the fill. Valid until the next call on the
// thread.
struct A8Mask {
  uint8_t* data;
  int stride;
};
A8Mask rounded_mask(int x0, int y0, int w, int h, const RectF& rect, double radius, const RectF* clip = nullptr);

}  // namespace common
