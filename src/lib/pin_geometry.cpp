#include "lib/pin_geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lib::pin {
namespace {

// Percent stops of the wheel: 100 % is always one of them, so a pin zoomed
// in and out again comes back to its crisp size.
constexpr double STOPS[] = {1,   2,   3,   5,   7,   10,  15,  20,  25,  33,  50,   67,   75,   90,   100,  110,
                            125, 150, 175, 200, 250, 300, 400, 500, 600, 800, 1000, 1200, 1600, 2000, 2400, 3200};

// A little slack, so that a zoom computed as 0.67 counts as the stop 67 %.
constexpr double SLACK = 1e-6;

double stop_above(double pct) {
  for (double s : STOPS)
    if (s > pct * (1 + SLACK)) return s;
  return pct * 1.25;
}

double stop_below(double pct) {
  for (auto it = std::rbegin(STOPS); it != std::rend(STOPS); ++it)
    if (*it < pct * (1 - SLACK)) return *it;
  return pct;
}

// The zoom at which the picture's longer side reaches MAX_SHOWN_SIDE.
double largest_zoom(SizeF logical) {
  const double side = std::max(logical.width, logical.height);
  return side > 0 ? MAX_SHOWN_SIDE / side : 1e9;
}

int centred(int start, int room, int size) { return start + int(std::floor((room - size) / 2.0)); }

}  // namespace

ZoomRange zoom_range(uint32_t min_pct, uint32_t max_pct) {
  const uint32_t lo = std::max<uint32_t>(1, std::min(min_pct, max_pct));
  const uint32_t hi = std::max(lo, std::max(min_pct, max_pct));
  return {lo / 100.0, hi / 100.0};
}

SizeF logical_size(uint32_t width_px, uint32_t height_px, double scale) {
  if (!(scale >= 1)) scale = 1;
  return {width_px / scale, height_px / scale};
}

Rect shown_rect(Point at, SizeF logical, double zoom) {
  auto side = [&](double v) { return int(std::max(1.0, std::round(v * zoom))); };
  return {at.x, at.y, side(logical.width), side(logical.height)};
}

double step_zoom(double zoom, int steps, ZoomRange range, SizeF logical) {
  const double hi = std::min(range.hi, largest_zoom(logical));
  for (; steps > 0; --steps) zoom = std::max(zoom, std::min(stop_above(zoom * 100) / 100, hi));
  for (; steps < 0; ++steps) zoom = std::min(zoom, std::max(stop_below(zoom * 100) / 100, range.lo));
  return zoom;
}

Rect zoom_about(Rect shown, SizeF logical, double to, Point pointer) {
  // The pointer's place in the picture as a fraction of each side (outside
  // 0…1 when it is over the shadow: the plane of the picture still scales
  // about it).
  auto fraction = [](int p, int start, int size) { return double(p - start) / size; };
  const double fx = fraction(pointer.x, shown.x, shown.width), fy = fraction(pointer.y, shown.y, shown.height);
  Rect out = shown_rect({}, logical, to);
  out.x = int(std::round(pointer.x - fx * out.width));
  out.y = int(std::round(pointer.y - fy * out.height));
  return out;
}

Placement place(SizeF logical, std::optional<Point> origin, Rect work_area, ZoomRange range) {
  const double natural = std::min(std::clamp(1.0, range.lo, range.hi), largest_zoom(logical));
  // The largest zoom that fits, which only ever lowers the natural one.
  double fit = natural;
  if (work_area.width > 0 && work_area.height > 0) {
    if (logical.width > 0) fit = std::min(fit, work_area.width / logical.width);
    if (logical.height > 0) fit = std::min(fit, work_area.height / logical.height);
  }
  const double zoom = std::min(natural, fit);
  if (origin && zoom == natural) return {shown_rect(*origin, logical, zoom), zoom};
  Rect shown = shown_rect({}, logical, zoom);
  shown.x = centred(work_area.x, work_area.width, shown.width);
  shown.y = centred(work_area.y, work_area.height, shown.height);
  return {shown, zoom};
}

std::string zoom_label(double zoom) { return std::to_string(std::lround(zoom * 100)) + " %"; }

}  // namespace lib::pin
