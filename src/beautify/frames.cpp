/*
 * Works out the outline of a window or phone around a shot and paints that chrome with cairo in
 * two passes. `frame_shape` turns the shot's size into outline, content place and radii; the
 * painters take their measurements from a `FrameLayout` and branch on its `kind`. `frame_under`
 * lays down what the shot then partly covers, and `frame_over` adds what lies on top of the shot.
 * The order matters: the phone's status bar may choose its ink by reading the canvas, so the shot
 * has to be there before the second pass.
 */
#include "beautify/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"
#include "ui_draw/text.h"

namespace beautify {
namespace {

// Window frames: the title bar's height and the corner radius as shares of
// the shot's width.
constexpr float MAC_TITLE_SHARE = 0.052f, MAC_RADIUS_SHARE = 0.018f;
constexpr float WINDOWS_TITLE_SHARE = 0.04f, WINDOWS_RADIUS_SHARE = 0.01f;
// The phone's screen is this many times longer than wide; body, bezel and
// screen corners in design units.
constexpr float PHONE_SCREEN_RATIO = 2.1727273f;
constexpr float PHONE_BEZEL = 12, PHONE_BODY_RADIUS = 70, PHONE_SCREEN_RADIUS = 58;

}  // namespace

// Starts from an outline equal to the shot and lets each kind enlarge it. A 1000 x 600 shot in the
// macOS frame gets a title of 52 and a radius of 18, so the outline is 1000 x 652 with the content
// starting at y = 52.
FrameShape frame_shape(float W, float H, const Settings& s) {
  FrameShape f;
  f.width = f.content_width = W;
  f.height = f.content_height = H;
  switch (s.frame) {
    case FrameKind::None: f.radius = f.content_radius = s.radius; break;
    case FrameKind::MacOs:
    case FrameKind::Windows: {
      const bool mac = s.frame == FrameKind::MacOs;
      f.title = (mac ? MAC_TITLE_SHARE : WINDOWS_TITLE_SHARE) * W;
      f.radius = (mac ? MAC_RADIUS_SHARE : WINDOWS_RADIUS_SHARE) * W;
      f.height = H + f.title;
      f.content_y = f.title;
      break;
    }
    case FrameKind::Ios: {
      // Without an explicit choice the phone follows the shot, and a square one stays upright
      // because the comparison is strict.
      f.landscape = s.phone_landscape.value_or(W > H);
      const float rw = f.landscape ? PHONE_SCREEN_RATIO : 1.0f, rh = f.landscape ? 1.0f : PHONE_SCREEN_RATIO;
      // Fill: the screen fits inside the shot (which is then cut); else the
      // shot fits inside the screen.
      f.u = s.phone_fill ? std::min(W / rw, H / rh) : std::max(W / rw, H / rh);
      // Multiplied before dividing, as stored layouts were computed.
      const float sw = rw * f.u, sh = rh * f.u, b = PHONE_BEZEL * f.u / PHONE_DESIGN_UNIT;
      // The bezel goes around the screen on all four sides, so the content offset below is the
      // same `b` in x and y.
      f.width = sw + 2 * b;
      f.height = sh + 2 * b;
      f.radius = PHONE_BODY_RADIUS * f.u / PHONE_DESIGN_UNIT;
      f.content_x = f.content_y = b;
      f.content_width = sw;
      f.content_height = sh;
      f.content_radius = PHONE_SCREEN_RADIUS * f.u / PHONE_DESIGN_UNIT;
      break;
    }
  }
  return f;
}

namespace {

struct Rgba {
  // Alpha defaults to opaque, so the three-value colours below need not name it.
  uint8_t r, g, b, a = 255;
};

struct Stop {
  double at;
  Rgba c;
};

void set_colour(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }

// Makes a linear gradient between two points the current source.
void set_gradient(cairo_t* cr, double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  for (const Stop& s : stops)
    cairo_pattern_add_color_stop_rgba(p, s.at, s.c.r / 255.0, s.c.g / 255.0, s.c.b / 255.0, s.c.a / 255.0);
  cairo_set_source(cr, p);
  // The context holds its own reference to the pattern by now; this drops only the one from
  // creation.
  cairo_pattern_destroy(p);
}

void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_path(cr);
  rounded_rect_path(cr, x, y, w, h, r);
  cairo_fill(cr);
}

// The rounded rectangle without its middle: everything `inset` or more
// inside its edge, rounded with `inner_r`, stays untouched.
void fill_ring(cairo_t* cr, double x, double y, double w, double h, double r, double inset, double inner_r) {
  cairo_new_path(cr);
  rounded_rect_path(cr, x, y, w, h, r);
  // A shape too small to hold the hole is filled solid, which also keeps negative sizes out of the
  // inner path.
  if (w > 2 * inset && h > 2 * inset)
    rounded_rect_path(cr, x + inset, y + inset, w - 2 * inset, h - 2 * inset, inner_r);
  // Under even-odd the area inside both outlines counts as outside, whichever way the paths run.
  // The rule outlasts the fill, so it is put back to winding for the shapes that follow.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void stroke_rounded(cairo_t* cr, double x, double y, double w, double h, double r, double width) {
  cairo_new_path(cr);
  rounded_rect_path(cr, x, y, w, h, r);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void fill_circle(cairo_t* cr, double cx, double cy, double radius) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_fill(cr);
}

// A quadratic curve from the current point, as the cubic it equals.
void quad_to(cairo_t* cr, double qx, double qy, double x, double y) {
  // Needs a current point, since that is the curve's start. Both cubic control points lie two
  // thirds of the way from an end point to the quadratic one.
  double x0, y0;
  cairo_get_current_point(cr, &x0, &y0);
  cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y),
                 x, y);
}

using common::trim_space;

// Text pixels are written straight into the canvas, so cairo must see the
// surface flushed before and dirty after.
void text_over(cairo_t* cr, std::string_view text, ui_draw::Rgb colour, bool bold, float x, float y, float px) {
  cairo_surface_t* target = cairo_get_target(cr);
  ui_draw::draw_text_over(target, text, colour, bold, x, y, px);
}

constexpr char ELLIPSIS[] = "\u2026";

}  // namespace

// Gives the whole title if it fits, otherwise the longest beginning that fits together with an
// ellipsis. With characters 10 wide, an ellipsis of 8 and room for 35, five characters become two
// plus the ellipsis: 28 fits, 38 does not. The ellipsis may stand alone; if even that is too wide
// the result is empty and the caller draws no text.
std::string fit_title(std::string_view title, float px, float room) {
  if (ui_draw::text_width(title, false, px) <= room) return std::string(title);
  // Widths are plain sums of advances, so every shortened candidate is a
  // prefix sum plus the ellipsis: measured once per character, not per try.
  const std::u32string chars = ui_draw::decode_utf8(title);
  std::vector<std::string> utf8(chars.size());
  std::vector<float> prefix(chars.size() + 1, 0.0f);
  for (size_t i = 0; i < chars.size(); ++i) {
    common::append_utf8(utf8[i], chars[i]);
    prefix[i + 1] = prefix[i] + ui_draw::text_width(utf8[i], false, px);
  }
  const float ell = ui_draw::text_width(ELLIPSIS, false, px);
  // Starts one character short, because the full title has already failed, and still tries n = 0.
  // The decrement inside the condition keeps the unsigned counter from wrapping within the body.
  for (size_t n = chars.size(); n-- > 0;) {
    if (prefix[n] + ell <= room) {
      std::string out;
      for (size_t i = 0; i < n; ++i) out += utf8[i];
      return out + ELLIPSIS;
    }
  }
  return {};
}

namespace {

// ---- macOS window ----------------------------------------------------------

void mac_under(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  set_colour(cr, s.frame_light ? Rgba{236, 238, 242} : Rgba{48, 50, 56});
  // Fills the whole window and not just the title bar, so the rounded bottom corners have a
  // backing too.
  fill_rounded(cr, f.x, f.y, f.width, f.height, f.radius);
  const double d = 0.0155 * f.width;
  const Rgba lights[3] = {{255, 95, 87}, {255, 189, 46}, {40, 201, 64}};
  for (int i = 0; i < 3; ++i) {
    set_colour(cr, lights[i]);
    // In a window 1000 wide the centres sit 30, 54 and 78 from the left edge, each light 15.5
    // across.
    fill_circle(cr, f.x + 0.03 * f.width + i * 0.024 * f.width, f.y + f.title / 2.0, d / 2);
  }
}

// ---- Windows 11 window -------------------------------------------------------

void windows_under(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  const bool light = s.frame_light;
  const float X = f.x, Y = f.y, FW = f.width, T = f.title;
  // Everything in the bar scales from its height: `a` is one thirty-second of it and `B` the width
  // of one button cell. A window 800 wide has T = 32, hence a = 1 and B = 46.
  const float a = T / 32, B = 1.4375f * T;
  if (light)
    set_gradient(cr, X, Y, X + FW, Y, {{0, {235, 239, 247}}, {1, {244, 238, 243}}});
  else
    set_gradient(cr, X, Y, X + FW, Y, {{0, {31, 33, 41}}, {1, {40, 32, 38}}});
  fill_rounded(cr, X, Y, FW, f.height, f.radius);

  const Rgba ink = light ? Rgba{28, 28, 30} : Rgba{245, 245, 247};
  const std::string_view title = trim_space(s.frame_title);
  if (!title.empty()) {
    // The icon is a square of half the bar's height, centred in the bar's first T x T cell. It
    // appears only along with a title.
    const double ix = X + T / 2, iy = Y + T / 2 - T / 4, side = T / 2;
    set_gradient(cr, ix, iy, ix + side, iy + side, {{0, {96, 205, 255}}, {1, {0, 95, 184}}});
    fill_rounded(cr, ix, iy, side, side, 0.22 * side);

    const float px = 0.375f * T;
    const float tx = X + T + 12 * a, ty = Y + T / 2 - 0.43f * px;
    // What remains after the text's start, three button cells and a gap of 12 a. At 800 wide that
    // is 800 - 44 - 138 - 12 = 606.
    const float room = FW - (tx - X) - 3 * B - 12 * a;
    const std::string shown = fit_title(title, px, room);
    if (!shown.empty()) text_over(cr, shown, {ink.r, ink.g, ink.b}, false, tx, ty, px);
  }

  const float g = 0.15625f * T, cy = Y + T / 2;
  set_colour(cr, {ink.r, ink.g, ink.b, 235});
  cairo_set_line_width(cr, std::max(a, 0.8f));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Centres of the three cells counted from the right edge: 23, 69 and 115 inwards when B is 46.
  const float close_x = X + FW - 0.5f * B, max_x = X + FW - 1.5f * B, min_x = X + FW - 2.5f * B;
  cairo_new_path(cr);
  cairo_move_to(cr, close_x - g, cy - g);
  cairo_line_to(cr, close_x + g, cy + g);
  cairo_move_to(cr, close_x - g, cy + g);
  cairo_line_to(cr, close_x + g, cy - g);
  cairo_stroke(cr);
  // No new path is needed here or for the line below, as `cairo_stroke` clears the path it has
  // drawn.
  rounded_rect_path(cr, max_x - g, cy - g, 2 * g, 2 * g, 1.5 * a);
  cairo_stroke(cr);
  cairo_move_to(cr, min_x - g, cy);
  cairo_line_to(cr, min_x + g, cy);
  cairo_stroke(cr);
}

void windows_over(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  // The line never gets thinner than 0.8 pixels. Insetting the path by half its width keeps the
  // stroke inside the outline, and being translucent it tints the shot's edge.
  const float w = std::max(f.title / 32, 0.8f);
  set_colour(cr, s.frame_light ? Rgba{0, 0, 0, 40} : Rgba{255, 255, 255, 30});
  stroke_rounded(cr, f.x + w / 2, f.y + w / 2, f.width - w, f.height - w, f.radius - w / 2, w);
}

// ---- phone -------------------------------------------------------------------

void phone_under(cairo_t* cr, const FrameLayout& f) {
  const float X = f.x, Y = f.y, FW = f.width, FH = f.height, R = f.radius;
  const float unit = f.u / PHONE_DESIGN_UNIT;
  const float t = 2.8f * unit, L = std::max(FW, FH);

  // Side buttons: each sticks out 0.6 t, shaded across its thickness from the
  // outer edge inwards.
  auto button = [&](float start, float len, bool far_side) {
    // Positions and lengths are shares of the body's long side, so the same figures serve both
    // orientations; in landscape the near side is the top and the far side the bottom.
    const float along = start * L, extent = len * L;
    float outer, inner;
    if (!far_side) {
      outer = (f.landscape ? Y : X) - 0.6f * t;
      inner = outer + t;
    } else {
      outer = (f.landscape ? Y + FH : X + FW) + 0.6f * t;
      inner = outer - t;
    }
    // On the far side `outer` is the larger coordinate, but the rectangle needs its lower one. The
    // gradient still runs from `outer` to `inner`, which mirrors the shading.
    const float lo = std::min(outer, inner);
    const std::initializer_list<Stop> stops = {{0, {96, 96, 100}}, {0.5, {58, 58, 62}}, {1, {86, 86, 90}}};
    if (f.landscape) {
      set_gradient(cr, 0, outer, 0, inner, stops);
      fill_rounded(cr, X + along, lo, extent, t, t / 2);
    } else {
      set_gradient(cr, outer, 0, inner, 0, stops);
      fill_rounded(cr, lo, Y + along, t, extent, t / 2);
    }
  };
  // Buttons go first: the inner 0.4 t of each lies within the body, and the metal ring painted
  // next covers it.
  button(0.175f, 0.052f, false);
  button(0.255f, 0.095f, false);
  button(0.375f, 0.095f, false);
  button(0.28f, 0.115f, true);

  // The opaque glass covers the body's middle and the opaque screen the
  // glass's middle, so both are painted as rings whose inner edge lies two
  // pixels inside what covers them: the same pixels at a fraction of the
  // cost of filling the whole phone twice.
  const float q = 3.4f * unit;
  const float b = PHONE_BEZEL * unit, screen_r = PHONE_SCREEN_RADIUS * unit;
  set_gradient(
      cr, X, Y, X + FW, Y + FH,
      {{0, {140, 140, 145}}, {0.22, {84, 84, 88}}, {0.5, {64, 64, 68}}, {0.78, {84, 84, 88}}, {1, {128, 128, 133}}});
  fill_ring(cr, X, Y, FW, FH, R, q + 2, R - q - 2);

  // Centre of the highlight line, 0.8 units in. At 0.9 units wide it covers 0.35 to 1.25 units
  // from the edge, leaving a rim for the dark line below, which covers 0 to 0.5.
  const float i = 0.35f * unit + 0.45f * unit;
  set_gradient(
      cr, X, Y, X + FW, Y + FH,
      {{0, {255, 255, 255, 170}}, {0.35, {255, 255, 255, 45}}, {0.65, {255, 255, 255, 35}}, {1, {255, 255, 255, 120}}});
  stroke_rounded(cr, X + i, Y + i, FW - 2 * i, FH - 2 * i, R - i, 0.9f * unit);

  const float e = 0.5f * unit;
  set_colour(cr, {20, 20, 22, 150});
  stroke_rounded(cr, X + e / 2, Y + e / 2, FW - e, FH - e, R - e / 2, e);

  set_colour(cr, {7, 7, 9});
  // The inset counts from the glass's own edge, which is already q inside the body, so the hole
  // begins q + (b - q + 2) = b + 2 from the body's edge: two pixels under the screen.
  fill_ring(cr, X + q, Y + q, FW - 2 * q, FH - 2 * q, R - q, b - q + 2, screen_r - 2);
  set_colour(cr, {0, 0, 0, 200});
  stroke_rounded(cr, X + q, Y + q, FW - 2 * q, FH - 2 * q, R - q, 0.6f * unit);
}

}  // namespace

// Tells whether the canvas behind the status bar is bright enough for dark glyphs, from the mean
// brightness of a sparse grid. An unreadable canvas or a band wholly outside it answers false,
// meaning light glyphs.
bool status_glyphs_dark(cairo_surface_t* canvas, float sx, float sy, float sw_px) {
  const ui_draw::Pixmap pm = ui_draw::pixmap_of(canvas);
  if (!pm.data) return false;
  const float sw = sw_px / PHONE_DESIGN_UNIT;
  const long x0 = std::max(0L, long(std::floor(sx))), x1 = std::min(long(pm.width), long(std::ceil(sx + sw_px)));
  // The band from 11 to 48 units below the screen's top is the one the upright phone's bar and
  // pill occupy.
  const long y0 = std::max(0L, long(std::floor(sy + 11 * sw))),
             y1 = std::min(long(pm.height), long(std::ceil(sy + 48 * sw)));
  if (x1 <= x0 || y1 <= y0) return false;
  // Integer steps of at least 1 hold the grid to at most 79 columns and 11 rows, however large the
  // export; a band 430 wide is sampled every 10 pixels.
  const long xstep = std::max((x1 - x0) / 40, 1L), ystep = std::max((y1 - y0) / 6, 1L);
  uint64_t sum = 0, count = 0;
  for (long y = y0; y < y1; y += ystep) {
    const uint8_t* row = pm.data + size_t(y) * size_t(pm.stride);
    for (long x = x0; x < x1; x += xstep) {
      uint32_t word;
      // Pixels are read as native 32-bit words with alpha in the top byte; `memcpy` does so
      // without aliasing or alignment trouble.
      std::memcpy(&word, row + x * 4, 4);
      const uint32_t a = word >> 24;
      uint32_t r = word >> 16 & 255, g = word >> 8 & 255, b = word & 255;
      if (a == 0) {
        r = g = b = 0;
      } else if (a != 255) {
        // Undoes the premultiplication with rounding: a channel of 60 under alpha 100 becomes 153.
        // The cap keeps a channel above its alpha from exceeding 255.
        const double k = a / 255.0;
        r = std::min(255u, uint32_t(r / k + 0.5));
        g = std::min(255u, uint32_t(g / k + 0.5));
        b = std::min(255u, uint32_t(b / k + 0.5));
      }
      // The weights add up to 1000, so white gives 255 and black 0, and the mean compared with 141
      // below is on the same scale.
      sum += (299 * r + 587 * g + 114 * b) / 1000;
      ++count;
    }
  }
  return count && sum >= 141 * count;
}

namespace {

void status_bar(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  const float SX = f.content_x, SY = f.content_y, SW = f.content_width;
  const float sw = SW / PHONE_DESIGN_UNIT;
  // Measured before any glyph is drawn, so the bar's own ink cannot sway the result. An explicit
  // setting skips the measurement.
  const bool dark = s.status_dark ? *s.status_dark : status_glyphs_dark(cairo_get_target(cr), SX, SY, SW);
  const Rgba ink = dark ? Rgba{20, 20, 22} : Rgba{255, 255, 255};
  const float cy = SY + 11 * sw + 18.5f * sw;

  std::string text(trim_space(s.status_time));
  if (text.empty()) text = "9:41";
  if (const std::string_view carrier = trim_space(s.status_carrier); !carrier.empty())
    text = std::string(carrier) + "  " + text;
  const float px = 17 * sw;
  const float tw = ui_draw::text_width(text, true, px);
  // Centres the text in the space left of the 125-unit pill, but never starts it closer than 27
  // units to the screen's edge; a long carrier name therefore grows to the right.
  const float tx = std::max(SX + ((SW - 125 * sw) / 2 - tw) / 2, SX + 27 * sw);
  text_over(cr, text, {ink.r, ink.g, ink.b}, true, tx, cy - 0.42f * px, px);

  // Battery.
  const float bw = 25 * sw, bh = 13 * sw, rb = 4.3f * sw, lw = sw;
  // Laid out from the right edge inwards: margin, terminal, line width, then the body. The Wi-Fi
  // fan and signal bars are each placed from the item to their right, so moving the battery moves
  // them all.
  const float bx = SX + SW - 27 * sw - 1.6f * sw - lw - bw, by = cy - bh / 2;
  set_colour(cr, {ink.r, ink.g, ink.b, 100});
  stroke_rounded(cr, bx + lw / 2, by + lw / 2, bw - lw, bh - lw, rb - lw / 2, lw);
  fill_rounded(cr, bx + bw + 0.4f * lw, cy - 2.3f * sw, 1.6f * sw, 4.6f * sw, 0.8f * sw);
  const float c = 2 * sw;
  // The charge bar has 25 - 2 * 2 = 21 units to fill: 10.5 at 50 percent, and values above 100
  // count as full. Half a pixel or less is not drawn.
  const float level = (bw - 2 * c) * float(std::min<int>(s.status_battery, 100)) / 100;
  set_colour(cr, ink);
  if (level > 0.5f) fill_rounded(cr, bx + c, by + c, level, bh - 2 * c, std::max(rb - c, 0.5f));

  // Wi-Fi: three arcs of a 96 degree fan and a dot.
  const float rho = 9.6f * sw;
  const float wx = bx - 8 * sw - 2 * rho;
  const float wcx = wx + rho, wcy = cy + 0.52f * rho;
  cairo_set_line_width(cr, 2 * sw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (float r : {rho, 0.66f * rho, 0.33f * rho}) {
    cairo_new_path(cr);
    cairo_move_to(cr, wcx - r * 0.74314487f, wcy - r * 0.66913056f);
    // The factors are the sine and cosine of 48 degrees, half the fan. The control point, r / cos
    // 48 above the centre, is where the tangents at both ends meet, so the curve leaves each end
    // along the circle.
    quad_to(cr, wcx, wcy - r / 0.66913056f, wcx + r * 0.74314487f, wcy - r * 0.66913056f);
    cairo_stroke(cr);
  }
  fill_circle(cr, wcx, wcy, 1.5f * sw);

  // Signal.
  const float first = wx - (3 * sw + 8 * sw + 3 * 4.6f * sw), base = cy + 5.5f * sw;
  for (int i = 0; i < 4; ++i) {
    const float h = (4 + 7 * float(i) / 3) * sw;
    fill_rounded(cr, first + float(i) * 4.6f * sw, base - h, 3 * sw, h, 1.05f * sw);
  }
}

void phone_over(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  const float SX = f.content_x, SY = f.content_y, SW = f.content_width, SH = f.content_height;
  const float unit = f.u / PHONE_DESIGN_UNIT;
  // Comes before the pill, whose black pixels would otherwise darken the sampled band and push the
  // choice towards light glyphs.
  if (!f.landscape && s.status_bar) status_bar(cr, s, f);

  set_colour(cr, {0, 0, 0});
  const float long_side = 125 * unit, short_side = 37 * unit, pill = 18.5f * unit;
  if (f.landscape)
    fill_rounded(cr, SX + 11 * unit, SY + (SH - long_side) / 2, short_side, long_side, pill);
  else
    fill_rounded(cr, SX + (SW - long_side) / 2, SY + 11 * unit, long_side, short_side, pill);

  // The highlight covers exactly the rounded screen, so filling that shape
  // is the screen filled through its own coverage mask.
  // Beyond x + y = 2k from the corner the gradient is transparent, so only
  // the square up to there is painted.
  const float k = 0.9f * f.u * 0.70710677f;
  set_gradient(cr, SX, SY, SX + k, SY + k,
               {{0, {255, 255, 255, 34}}, {0.55, {255, 255, 255, 12}}, {1, {255, 255, 255, 0}}});
  cairo_save(cr);
  // Snapped outwards to whole pixels, so the clip has no partly covered edge of its own.
  cairo_rectangle(cr, std::floor(SX), std::floor(SY), std::ceil(SX + 2 * k) - std::floor(SX) + 1,
                  std::ceil(SY + 2 * k) - std::floor(SY) + 1);
  cairo_clip(cr);
  fill_rounded(cr, SX, SY, SW, SH, PHONE_SCREEN_RADIUS * unit);
  cairo_restore(cr);
}

// Both chrome stages paint from the same known drawing state, whatever the
// composition left behind.
void begin_chrome(cairo_t* cr) {
  // Leaves a saved state open: the caller must end with `cairo_restore`, as both passes do, the
  // empty kinds included.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

}  // namespace

void frame_under(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  begin_chrome(cr);
  switch (f.kind) {
    case FrameKind::None: break;
    case FrameKind::MacOs: mac_under(cr, s, f); break;
    case FrameKind::Windows: windows_under(cr, s, f); break;
    case FrameKind::Ios: phone_under(cr, f); break;
  }
  cairo_restore(cr);
  // Pushes pending drawing into the surface's memory, which matters to code that reads pixels
  // directly, as `status_glyphs_dark` does.
  cairo_surface_flush(cairo_get_target(cr));
}

void frame_over(cairo_t* cr, const Settings& s, const FrameLayout& f) {
  begin_chrome(cr);
  switch (f.kind) {
    case FrameKind::None:
    // The macOS window has nothing above the shot; its chrome is complete after the first pass.
    case FrameKind::MacOs: break;
    case FrameKind::Windows: windows_over(cr, s, f); break;
    case FrameKind::Ios: phone_over(cr, s, f); break;
  }
  cairo_restore(cr);
  cairo_surface_flush(cairo_get_target(cr));
}

}  // namespace beautify
