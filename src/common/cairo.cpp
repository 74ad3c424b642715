/*
 * Builds the rounded rectangle path and, from it, a coverage mask in a buffer each thread keeps
 * for itself.
 */
#include "common/cairo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/image.h"

namespace common {

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  // Written as a negation so that a NaN radius also ends up with square corners.
  if (!(r > 0.01)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Cubic quarter circles: the control points sit at 0.5523 of the radius.
  const double k = r * (1 - 0.5522847498);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + r, y);
  cairo_line_to(cr, x + w - r, y);
  // k is the distance from the corner, not from the arc's end: about 4.48 for a radius of 10.
  cairo_curve_to(cr, x + w - k, y, x + w, y + k, x + w, y + r);
  cairo_line_to(cr, x + w, y + h - r);
  cairo_curve_to(cr, x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
  cairo_line_to(cr, x + r, y + h);
  cairo_curve_to(cr, x + k, y + h, x, y + h - k, x, y + h - r);
  cairo_line_to(cr, x, y + r);
  cairo_curve_to(cr, x, y + k, x + k, y, x + r, y);
  cairo_close_path(cr);
}

A8Mask rounded_mask(int x0, int y0, int w, int h, const RectF& rect, double radius, const RectF* clip) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  thread_local Pixels mask;
  // The buffer only grows, so the part in use must be cleared of the previous mask.
  if (mask.size() < size_t(stride) * h) mask.resize(size_t(stride) * h);
  std::memset(mask.data(), 0, size_t(stride) * h);
  {
    CairoSurface surface(mask.data(), CAIRO_FORMAT_A8, w, h, stride);
    CairoContext cr(surface);
    // Moves (x0, y0) to the mask's first pixel: with x0 = 8, a rectangle at x = 10 starts in
    // column 2.
    cairo_translate(cr, -x0, -y0);
    if (clip) {
      cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
      cairo_clip(cr);
    }
    rounded_rect_path(cr, rect.x, rect.y, rect.width, rect.height, radius);
    cairo_fill(cr);
    surface.flush();
  }
  return {mask.data(), stride};
}

}  // namespace common
