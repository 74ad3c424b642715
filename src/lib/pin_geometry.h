#pragma once
// Where a pinned picture sits on the screen and how large it is drawn: plain
// arithmetic in the desktop's logical pixels, apart from the toolkit so that
// it is tested without a display. A picture's pixels are device pixels of the
// screen it was taken on; at zoom 1 one of them covers one device pixel again,
// so a shot taken at scale 2 is shown at half its pixel size in logical
// pixels, and crisp.
#include <cstdint>
#include <optional>
#include <string>

namespace lib::pin {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct SizeF {
  double width = 0, height = 0;
  bool operator==(const SizeF&) const = default;
};

// Zoom factors (1 = 100 %) the wheel may reach.
struct ZoomRange {
  double lo = 0.1, hi = 4.0;
  bool operator==(const ZoomRange&) const = default;
};

// The largest side a pin is drawn at, in logical pixels: X11 window sizes and
// positions are 16-bit, so a side of 32767 device pixels at scale 2 is the end.
inline constexpr int MAX_SHOWN_SIDE = 16000;

// The configured bounds (percent) as a usable range: taken in either order,
// never below 1 %, since the configuration stores them unchecked.
ZoomRange zoom_range(uint32_t min_pct, uint32_t max_pct);

// The picture's size at zoom 1: its pixels divided by the scale (device
// pixels per logical pixel) of the screen it was taken on; a scale below 1
// counts as 1.
SizeF logical_size(uint32_t width_px, uint32_t height_px, double scale);

// The window's picture at a zoom, rounded, each side at least 1.
Rect shown_rect(Point at, SizeF logical, double zoom);

// The zoom `steps` wheel notches away from `zoom` (positive: larger), along
// fixed stops (…, 50, 67, 75, 90, 100, 110, 125, …), kept in `range` and
// under MAX_SHOWN_SIDE. A zoom already outside the range (a large picture
// fitted to the screen) never moves further out.
double step_zoom(double zoom, int steps, ZoomRange range, SizeF logical);

// The picture shown at `shown`, redrawn at zoom `to` so that the point of the
// picture under `pointer` stays under it.
Rect zoom_about(Rect shown, SizeF logical, double to, Point pointer);

struct Placement {
  Rect shown;
  double zoom = 1;
  bool operator==(const Placement&) const = default;
};

// Where a new pin opens and at which zoom: at 100 % (brought into the range)
// where the shot was taken when that is known, else centred in `work_area`
// (the usable part of the monitor under the pointer); a picture larger than
// the work area is scaled down to fit it and centred there. An empty work
// area fits nothing.
Placement place(SizeF logical, std::optional<Point> origin, Rect work_area, ZoomRange range);

// The zoom as the pin shows it for a moment: "N %".
std::string zoom_label(double zoom);

}  // namespace lib::pin
