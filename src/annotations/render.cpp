#include "annotations/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <cairo.h>

#include "common/cairo.h"
#include "common/numeric.h"
#include "ui_draw/text.h"

namespace annotations {
namespace {

// Shapes whose sprite would exceed this on a side are stamped instead, so no
// huge intermediate pixmap is made.
constexpr double MAX_SPRITE = 4000;
// Cairo keeps device coordinates in 24.8 fixed point; geometry farther than
// this from its sprite is stamped instead of being handed to it.
constexpr double CAIRO_REACH = double(1 << 20);
// A glyph is rasterised whole, so the font size is kept to what a bitmap can
// hold comfortably.
constexpr float MAX_TEXT_PX = 4096;
// Beyond this many stamps one curve piece is split in halves, so absurdly
// long curves are walked only where they can touch the layer.
constexpr double MAX_CURVE_STEPS = 65536;

bool finite(Vec p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float dist(Vec a, Vec b) { return std::hypot(b.x - a.x, b.y - a.y); }

Vec lerp(Vec a, Vec b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

inline void blend_px(uint8_t* px, const uint8_t* colour, uint8_t alpha) {
  const uint32_t a = alpha, da = px[3];
  // An opaque source, or any source over nothing, comes out exactly as the
  // source: the general rule below gives the same bytes, only slower.
  if (a == 255 || da == 0) {
    px[0] = colour[0], px[1] = colour[1], px[2] = colour[2], px[3] = alpha;
    if (a == 0) px[0] = px[1] = px[2] = 0;
    return;
  }
  const uint32_t M = a * 255, L = (255 - a) * da, T = M + L;
  if (T == 0) {
    std::memset(px, 0, 4);
    return;
  }
  for (int c = 0; c < 3; ++c) px[c] = uint8_t((M * colour[c] + L * px[c] + T / 2) / T);
  px[3] = uint8_t(std::min<uint32_t>(255, (T + 127) / 255));
}

// ---- stamped strokes ------------------------------------------------------

struct Brush {
  InkLayer& layer;
  float r;
  float g;  // spacing between stamps
  Rgb colour;
  uint8_t opacity;
  StampMode mode;

  // Stamps farther than this outside the layer touch nothing.
  double reach() const { return double(r) + 3; }

  void disc(Vec p) { stamp_disc(layer, p.x, p.y, r, colour, opacity, mode); }

  // The part of the segment's parameter range whose stamps can touch the
  // layer (Liang-Barsky against the layer grown by the reach).
  bool visible_range(Vec p, Vec q, double& t0, double& t1) const {
    const double e = reach();
    const double lo[2] = {-e, -e}, hi[2] = {layer.width + e, layer.height + e};
    const double o[2] = {p.x, p.y}, d[2] = {double(q.x) - p.x, double(q.y) - p.y};
    t0 = 0, t1 = 1;
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) {
        if (o[k] < lo[k] || o[k] > hi[k]) return false;
        continue;
      }
      double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a), t1 = std::min(t1, b);
      if (t0 > t1) return false;
    }
    return true;
  }

  void segment(Vec p, Vec q) {
    const float len = dist(p, q);
    if (len < 0.01f) return disc(p);
    const double n = std::max(std::ceil(double(len) / g), 1.0);
    double t0, t1;
    if (!visible_range(p, q, t0, t1)) return;
    const double j0 = std::max(std::floor(t0 * n), 0.0), j1 = std::min(std::ceil(t1 * n), n);
    const double count = j1 - j0;
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
    for (double i = 0; i <= count; ++i) {
      const double t = (j0 + i) / n;
      disc({float(p.x + dx * t), float(p.y + dy * t)});
    }
  }

  bool hull_visible(Vec s, Vec c, Vec e) const {
    const double m = reach();
    const double minx = std::min({s.x, c.x, e.x}), maxx = std::max({s.x, c.x, e.x});
    const double miny = std::min({s.y, c.y, e.y}), maxy = std::max({s.y, c.y, e.y});
    return maxx >= -m && minx <= layer.width + m && maxy >= -m && miny <= layer.height + m;
  }

  void quad(Vec s, Vec c, Vec e, int depth = 0) {
    if (!hull_visible(s, c, e)) return;
    double m = std::max(std::ceil((double(dist(s, c)) + dist(c, e)) / g), 2.0);
    if (m > MAX_CURVE_STEPS) {
      if (depth < 48) {
        const Vec sc = lerp(s, c, 0.5f), ce = lerp(c, e, 0.5f), mid = lerp(sc, ce, 0.5f);
        quad(s, sc, mid, depth + 1);
        quad(mid, ce, e, depth + 1);
        return;
      }
      m = MAX_CURVE_STEPS;
    }
    const int steps = int(m);
    for (int j = 0; j <= steps; ++j) {
      const float t = float(j) / float(steps), u = 1 - t;
      disc({u * u * s.x + 2 * t * u * c.x + t * t * e.x, u * u * s.y + 2 * t * u * c.y + t * t * e.y});
    }
  }

  // One point: a dot; two: a segment; more: quadratic pieces through the
  // midpoints, each interior point serving as a control point.
  void stroke(const std::vector<Vec>& pts) {
    const size_t n = pts.size();
    if (n == 0) return;
    if (n == 1) return disc(pts[0]);
    if (n == 2) return segment(pts[0], pts[1]);
    disc(pts[0]);
    Vec start = pts[0];
    for (size_t k = 1; k + 1 < n; ++k) {
      const Vec mid = lerp(pts[k], pts[k + 1], 0.5f);
      quad(start, pts[k], mid);
      start = mid;
    }
    segment(start, pts[n - 1]);
  }
};

Brush pen_brush(InkLayer& layer, const InkPrimitive& p) {
  const float r = std::max(p.width / 2, 0.5f);
  return Brush{layer, r, std::max(0.28f * r, 0.35f), p.color, p.opacity, StampMode::Over};
}

// ---- sprites ---------------------------------------------------------------

// Blends a straight-alpha BGRA sprite into the layer with its top-left at
// (x, y); what falls outside the layer is skipped.
void composite_sprite(InkLayer& layer, const uint8_t* bgra, int w, int h, long x, long y) {
  const long xa = std::max(0L, -x), xb = std::min<long>(w, layer.width - x);
  const long ya = std::max(0L, -y), yb = std::min<long>(h, layer.height - y);
  for (long sy = ya; sy < yb; ++sy) {
    const uint8_t* src = bgra + (size_t(sy) * size_t(w) + size_t(xa)) * 4;
    uint8_t* dst = layer.at(int(x + xa), int(y + sy));
    for (long sx = xa; sx < xb; ++sx, src += 4, dst += 4)
      if (src[3]) blend_px(dst, src, src[3]);
  }
}

struct Surface {
  common::CairoSurface s;
  common::CairoContext cr;
  Surface(int w, int h) : s(CAIRO_FORMAT_ARGB32, w, h), cr(s) {}
  bool ok() const { return s && cr; }
  // Un-premultiplied into straight BGRA and blended into the layer.
  void composite_into(InkLayer& layer, long x, long y) {
    s.flush();
    const ui_draw::Pixmap pm = ui_draw::pixmap_of(s);
    std::vector<uint8_t> bgra(size_t(pm.width) * size_t(pm.height) * 4, 0);
    ui_draw::pixmap_to_bgra(pm, bgra);
    composite_sprite(layer, bgra.data(), pm.width, pm.height, x, y);
  }
};

void set_paint(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha);
}

// A pattern with a negative length or a sum that is not a positive finite
// number would make the stroke vanish or never end: it is drawn solid.
void set_dash(cairo_t* cr, Border border, double unit) {
  double pattern[2];
  if (border == Border::Dashed)
    pattern[0] = 3 * unit, pattern[1] = 2.2 * unit;
  else if (border == Border::Dotted)
    pattern[0] = 0.01 * unit, pattern[1] = 2 * unit;
  else
    return cairo_set_dash(cr, nullptr, 0, 0);
  const double sum = pattern[0] + pattern[1];
  if (pattern[0] < 0 || pattern[1] < 0 || !(sum > 0) || !std::isfinite(sum)) return cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_dash(cr, pattern, 2, 0);
}

// Cairo has cubic curves only; a quadratic is the cubic with its controls
// two thirds of the way towards the quadratic's control.
void quad_to(cairo_t* cr, double cx, double cy, double x, double y) {
  double x0, y0;
  cairo_get_current_point(cr, &x0, &y0);
  cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y),
                 x, y);
}

struct Box {
  double x0, y0, x1, y1;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

struct ArrowGeometry {
  Vec c;  // control point
  bool straight;
};

ArrowGeometry arrow_geometry(const ArrowShape& s) {
  const Vec mid = lerp(s.a, s.b, 0.5f);
  const Vec c{mid.x - (s.b.y - s.a.y) * s.bend, mid.y + (s.b.x - s.a.x) * s.bend};
  return {c, std::fabs(s.bend) < 0.001f};
}

float head_cap(float w) { return std::min(3.2f * w + 8, 80.0f); }

// The stamping form of a shape: outlines only, no fill, rounding or dashes.
void stamp_shape(InkLayer& layer, const InkPrimitive& p) {
  Brush brush = pen_brush(layer, p);
  if (const auto* e = std::get_if<EllipseShape>(&p.shape)) {
    const float cx = (e->a.x + e->b.x) / 2, cy = (e->a.y + e->b.y) / 2;
    const float rx = std::max(std::fabs(e->b.x - e->a.x) / 2, 1.0f),
                ry = std::max(std::fabs(e->b.y - e->a.y) / 2, 1.0f);
    // More points than this add nothing visible even on the largest canvas.
    const double n = std::clamp(std::trunc(3.0 * (double(rx) + ry)), 48.0, double(1 << 17));
    const int N = int(n);
    Vec prev{cx + rx, cy};
    for (int i = 1; i <= N; ++i) {
      const double t = 2 * std::numbers::pi * i / N;
      const Vec next{float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t))};
      brush.segment(prev, next);
      prev = next;
    }
  } else if (const auto* r = std::get_if<RectShape>(&p.shape)) {
    const float x = std::min(r->a.x, r->b.x), y = std::min(r->a.y, r->b.y);
    const float w = std::max(std::fabs(r->b.x - r->a.x), 1.0f), h = std::max(std::fabs(r->b.y - r->a.y), 1.0f);
    const Vec c0{x, y}, c1{x + w, y}, c2{x + w, y + h}, c3{x, y + h};
    brush.segment(c0, c1);
    brush.segment(c1, c2);
    brush.segment(c2, c3);
    brush.segment(c3, c0);
  } else if (const auto* l = std::get_if<LineShape>(&p.shape)) {
    brush.segment(l->a, l->b);
  } else if (const auto* a = std::get_if<ArrowShape>(&p.shape)) {
    brush.segment(a->a, a->b);
  }
}

// The corners of the drag that made the shape (the ends of a line or arrow).
std::pair<Vec, Vec> drag_corners(const InkPrimitive& p) {
  Vec a{}, b{};
  std::visit(
      [&](const auto& s) {
        if constexpr (requires {
                        s.a;
                        s.b;
                      })
          a = s.a, b = s.b;
      },
      p.shape);
  return {a, b};
}

// What the shape can cover: the drag's rectangle, and for an arrow the
// middle of its curve and the reach of its head around the tip.
Box shape_bounds(Vec a, Vec b, const ArrowGeometry* arrow, float w) {
  Box box{std::min<double>(a.x, b.x), std::min<double>(a.y, b.y), std::max<double>(a.x, b.x),
          std::max<double>(a.y, b.y)};
  if (arrow) {
    box.add(0.25 * a.x + 0.5 * arrow->c.x + 0.25 * b.x, 0.25 * a.y + 0.5 * arrow->c.y + 0.25 * b.y);
    const double t = 0.6 * head_cap(w);
    box.add(b.x - t, b.y - t);
    box.add(b.x + t, b.y + t);
  }
  return box;
}

// The sprite covers the bounding box plus a margin, but never more than the
// canvas: a shape larger than the canvas gets a sprite over the part of the
// canvas it can reach, so its visible part is always drawn.
struct SpriteWindow {
  double origin[2];
  int size[2];
};
SpriteWindow sprite_window(const Box& box, float w, const InkLayer& layer) {
  const double m = double(w) + 3;
  SpriteWindow out{{box.x0 - m, box.y0 - m}, {0, 0}};
  const double extent[2] = {box.x1 - box.x0 + 2 * m, box.y1 - box.y0 + 2 * m};
  const int canvas[2] = {layer.width, layer.height};
  for (int k = 0; k < 2; ++k) {
    const double full = std::max(std::ceil(extent[k]), 2.0);
    if (full <= canvas[k]) {
      out.size[k] = int(full);
      continue;
    }
    const double span = double(canvas[k]) + 1;
    const double shift = std::clamp(std::floor(-out.origin[k]), 0.0, full - span);
    out.origin[k] += shift;
    out.size[k] = int(span);
  }
  return out;
}

// Outline (and fill, when asked) in the shape's paint; a stroke of width
// `w` in the path's own units.
void paint_path(cairo_t* cr, const InkPrimitive& p, bool fillable, double w) {
  if (fillable && p.fill) {
    set_paint(cr, p.color, std::trunc(p.opacity * 0.32) / 255.0);
    cairo_fill_preserve(cr);
  }
  set_dash(cr, p.border, w);
  set_paint(cr, p.color, p.opacity / 255.0);
  cairo_stroke(cr);
}

void trace_line(cairo_t* cr, const InkPrimitive& p, Vec a, Vec b) {
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  paint_path(cr, p, false, p.width);
}

void trace_rect(cairo_t* cr, const InkPrimitive& p, Vec a, Vec b) {
  const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const double rw = std::max(std::fabs(double(b.x) - a.x), 1.0), rh = std::max(std::fabs(double(b.y) - a.y), 1.0);
  if (p.rounded) {
    const double r = std::min({std::clamp(0.18 * std::min(rw, rh), 2.0, 28.0), rw / 2, rh / 2});
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + rw - r, y);
    quad_to(cr, x + rw, y, x + rw, y + r);
    cairo_line_to(cr, x + rw, y + rh - r);
    quad_to(cr, x + rw, y + rh, x + rw - r, y + rh);
    cairo_line_to(cr, x + r, y + rh);
    quad_to(cr, x, y + rh, x, y + rh - r);
    cairo_line_to(cr, x, y + r);
    quad_to(cr, x, y, x + r, y);
    cairo_close_path(cr);
  } else {
    cairo_rectangle(cr, x, y, rw, rh);
  }
  paint_path(cr, p, true, p.width);
}

void trace_ellipse(cairo_t* cr, const InkPrimitive& p, Vec a, Vec b) {
  const double rx = std::max(std::fabs(double(b.x) - a.x) / 2, 1.0),
               ry = std::max(std::fabs(double(b.y) - a.y) / 2, 1.0);
  cairo_translate(cr, (double(a.x) + b.x) / 2, (double(a.y) + b.y) / 2);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  // The stroke is set in path units, so it scales with the oval.
  const double wp = p.width / std::min(rx, ry);
  cairo_set_line_width(cr, wp);
  paint_path(cr, p, true, wp);
}

void trace_arrow(cairo_t* cr, const InkPrimitive& p, Vec a, Vec b, const ArrowGeometry& geo) {
  const float w = p.width;
  const Vec from = geo.straight ? a : geo.c;
  const float len = dist(from, b);
  if (len < 0.01f) return;
  const Vec d{(b.x - from.x) / len, (b.y - from.y) / len};
  const float L = std::min(head_cap(w), 0.6f * dist(a, b));
  const Vec shaft_end{b.x - 0.7f * L * d.x, b.y - 0.7f * L * d.y};
  set_paint(cr, p.color, p.opacity / 255.0);
  cairo_move_to(cr, a.x, a.y);
  if (geo.straight)
    cairo_line_to(cr, shaft_end.x, shaft_end.y);
  else
    quad_to(cr, geo.c.x, geo.c.y, shaft_end.x, shaft_end.y);
  cairo_stroke(cr);
  // The head: a triangle with a notch at its back.
  const Vec h{b.x - L * d.x, b.y - L * d.y}, n{-d.y, d.x};
  cairo_move_to(cr, b.x, b.y);
  cairo_line_to(cr, h.x + 0.55 * L * n.x, h.y + 0.55 * L * n.y);
  cairo_line_to(cr, b.x - 0.78 * L * d.x, b.y - 0.78 * L * d.y);
  cairo_line_to(cr, h.x - 0.55 * L * n.x, h.y - 0.55 * L * n.y);
  cairo_close_path(cr);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, std::clamp(w / 2, 1.0f, 4.0f));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
}

void draw_shape(InkLayer& layer, const InkPrimitive& p) {
  const float w = p.width;
  const auto [a, b] = drag_corners(p);
  const auto* arrow = std::get_if<ArrowShape>(&p.shape);
  const ArrowGeometry geo = arrow ? arrow_geometry(*arrow) : ArrowGeometry{};
  const Box box = shape_bounds(a, b, arrow ? &geo : nullptr, w);
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) || !std::isfinite(box.y1)) return;
  // A shape wholly off the layer (with its stroke) draws nothing.
  const double reach = double(w) + 3;
  if (box.x1 < -reach || box.y1 < -reach || box.x0 > layer.width + reach || box.y0 > layer.height + reach) return;

  const SpriteWindow win = sprite_window(box, w, layer);
  const double* origin = win.origin;
  // Beyond what Cairo's fixed-point coordinates hold, or too big a sprite:
  // the shape is stamped straight into the layer instead.
  const bool far = std::max({std::fabs(a.x - origin[0]), std::fabs(b.x - origin[0]), std::fabs(a.y - origin[1]),
                             std::fabs(b.y - origin[1])}) > CAIRO_REACH;
  if (win.size[0] > MAX_SPRITE || win.size[1] > MAX_SPRITE || far) return stamp_shape(layer, p);

  Surface sprite(win.size[0], win.size[1]);
  if (!sprite.ok()) return;
  cairo_t* cr = sprite.cr;
  cairo_translate(cr, -origin[0], -origin[1]);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, w);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  if (std::holds_alternative<LineShape>(p.shape))
    trace_line(cr, p, a, b);
  else if (std::holds_alternative<RectShape>(p.shape))
    trace_rect(cr, p, a, b);
  else if (std::holds_alternative<EllipseShape>(p.shape))
    trace_ellipse(cr, p, a, b);
  else if (arrow)
    trace_arrow(cr, p, a, b, geo);
  sprite.composite_into(layer, std::lround(origin[0]), std::lround(origin[1]));
}

// ---- text and badges -------------------------------------------------------

// The part of a sprite of size w x h at (x, y) that lies on the layer.
struct Window {
  long x, y, w, h;
};
bool visible_window(const InkLayer& layer, double x, double y, double w, double h, Window& out) {
  const double x0 = std::max(x, 0.0), y0 = std::max(y, 0.0);
  const double x1 = std::min(x + w, double(layer.width)), y1 = std::min(y + h, double(layer.height));
  if (!(x1 > x0 && y1 > y0)) return false;
  out = {long(x0), long(y0), long(x1 - x0), long(y1 - y0)};
  return true;
}

void draw_text_label(InkLayer& layer, const InkPrimitive& p, const TextLabel& t) {
  const float px = std::min(t.size, MAX_TEXT_PX);
  const double sw = std::trunc(double(ui_draw::text_width(t.content, true, px)) + 4), sh = std::trunc(double(px) + 8);
  if (!(sw > 0) || !(sh > 0)) return;
  const double x = std::round(t.pos.x), y = std::round(t.pos.y);
  Window win;
  if (!visible_window(layer, x, y, sw, sh, win)) return;
  // Only the visible part is rasterised: a long line at a large size would
  // otherwise make a sprite far wider than the canvas.
  const float dx = float(double(win.x) - x), dy = float(double(win.y) - y);
  const auto bgra = ui_draw::text_bgra(uint32_t(win.w), uint32_t(win.h), t.content, p.color, true, 2 - dx, 2 - dy, px);
  composite_sprite(layer, bgra.data(), int(win.w), int(win.h), win.x, win.y);
}

void draw_badge(InkLayer& layer, const InkPrimitive& p, const StepBadge& s) {
  const double r = std::max(double(s.radius), 18.0);
  if (!(r < CAIRO_REACH)) return;
  const double S = std::ceil(2 * r + 8);
  const double x = std::round(double(s.center.x) - S / 2), y = std::round(double(s.center.y) - S / 2);
  Window win;
  if (!visible_window(layer, x, y, S, S, win)) return;
  Surface sprite(int(win.w), int(win.h));
  if (!sprite.ok()) return;
  const double ox = double(win.x) - x, oy = double(win.y) - y;
  cairo_t* cr = sprite.cr;
  cairo_translate(cr, -ox, -oy);
  cairo_arc(cr, S / 2, S / 2, r, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  set_paint(cr, p.color, 1.0);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_source_rgba(cr, 1, 1, 1, 240 / 255.0);
  cairo_stroke(cr);
  cairo_surface_flush(sprite.s);

  const std::string label = std::to_string(s.number);
  const float rf = float(r);
  const float fs = s.number < 10 ? std::clamp(1.15f * rf, 16.0f, 26.0f) : std::clamp(0.95f * rf, 14.0f, 22.0f);
  const float half = float(S / 2);
  const float tx = half - ui_draw::text_width(label, true, fs) / 2, ty = half - 0.51f * fs;
  ui_draw::draw_text(ui_draw::pixmap_of(sprite.s), label, {255, 255, 255}, true, tx - float(ox), ty - float(oy), fs);
  cairo_surface_mark_dirty(sprite.s);
  sprite.composite_into(layer, win.x, win.y);
}

void draw_patch(InkLayer& layer, const Patch& p) {
  // Every patch pixel is opaque, so blending it is a plain copy.
  const long x = p.x, y = p.y;
  const long xa = std::max(0L, -x), xb = std::min<long>(p.width, layer.width - x);
  const long ya = std::max(0L, -y), yb = std::min<long>(p.height, layer.height - y);
  if (xb <= xa) return;
  for (long sy = ya; sy < yb; ++sy)
    std::memcpy(layer.at(int(x + xa), int(y + sy)), &p.bgra[(size_t(sy) * p.width + size_t(xa)) * 4],
                size_t(xb - xa) * 4);
}

}  // namespace

void blend_over(uint8_t* px, const uint8_t* colour, uint8_t alpha) { blend_px(px, colour, alpha); }

void stamp_disc(InkLayer& layer, float x, float y, float r, Rgb colour, uint8_t opacity, StampMode mode) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return;
  r = std::max(r, 0.5f);
  const float outer = r + 1.2f;
  const float outer2 = outer * outer, inner2 = r * r;
  const float band = std::max(outer2 - inner2, 0.01f);
  // Off the layer it touches nothing; the test also keeps the conversions
  // below within range for any finite position.
  if (double(x) + outer < 0 || double(y) + outer < 0 || double(x) - outer > layer.width ||
      double(y) - outer > layer.height)
    return;
  const double k = std::ceil(double(outer)) + 1;
  const long x0 = long(std::max(std::floor(double(x)) - k, 0.0));
  const long x1 = long(std::min(std::ceil(double(x)) + k, double(layer.width) - 1));
  const long y0 = long(std::max(std::floor(double(y)) - k, 0.0));
  const long y1 = long(std::min(std::ceil(double(y)) + k, double(layer.height) - 1));
  if (x0 > x1 || y0 > y1) return;
  const uint8_t bgr[3] = {colour[2], colour[1], colour[0]};
  const float level = float(opacity) / 255.0f;
  const uint8_t full = uint8_t(std::min(std::trunc(level * 255.0f), 255.0f));
  if (full == 0) return;
  for (long py = y0; py <= y1; ++py) {
    const float dy = float(py) + 0.5f - y;
    const float dy2 = dy * dy;
    if (dy2 > outer2) continue;
    // Only the columns the disc can reach on this row, with a pixel to spare
    // so that the exact distance test below decides every edge pixel.
    const double span = std::sqrt(double(outer2 - dy2)) + 1;
    const long cx0 = std::max(x0, long(std::floor(double(x) - 0.5 - span)));
    const long cx1 = std::min(x1, long(std::ceil(double(x) - 0.5 + span)));
    uint8_t* px = layer.at(int(cx0), int(py));
    for (long qx = cx0; qx <= cx1; ++qx, px += 4) {
      const float dx = float(qx) + 0.5f - x;
      const float q = dx * dx + dy2;
      if (q > outer2) continue;
      uint8_t sa = full;
      if (q > inner2) {
        const float t = std::clamp(1 - (q - inner2) / band, 0.0f, 1.0f);
        const float e = t * t * (3 - 2 * t);
        sa = uint8_t(std::min(std::trunc(level * e * 255.0f), 255.0f));
        if (sa == 0) continue;
      }
      if (mode == StampMode::Over) {
        // Overlapping stamps mostly land on pixels the stroke already
        // covers fully; blending them again changes nothing.
        if (px[3] == 255 && px[0] == bgr[0] && px[1] == bgr[1] && px[2] == bgr[2]) continue;
        blend_px(px, bgr, sa);
      } else if (px[3] < sa) {
        px[0] = bgr[0], px[1] = bgr[1], px[2] = bgr[2], px[3] = sa;
      }
    }
  }
}

Mapping mapping_of(const common::Placement& pl) {
  const float sx = pl.src.width > 0 ? pl.dest.width / pl.src.width : 1.0f;
  const float sy = pl.src.height > 0 ? pl.dest.height / pl.src.height : sx;
  const float s = (sx + sy) / 2;
  return Mapping{s, pl.dest.x - pl.src.x * s, pl.dest.y - pl.src.y * s};
}

std::vector<InkPrimitive> ink_to_canvas(std::span<const InkItem> items, const common::Placement& placement,
                                        const common::Image& canvas) {
  const Mapping m = mapping_of(placement);
  const auto map = [&](Point p) { return Vec{m.ox + m.s * p.x, m.oy + m.s * p.y}; };
  std::vector<InkPrimitive> out;
  out.reserve(items.size());
  for (const InkItem& item : items) {
    InkPrimitive p;
    p.color = item.color;
    p.width = std::max(m.s * common::limit(item.width, 1, 24), 1.0f);
    p.fill = item.style.fill;
    p.rounded = item.style.rounded;
    p.border = item.style.border == "dashed"   ? Border::Dashed
               : item.style.border == "dotted" ? Border::Dotted
                                               : Border::Solid;
    bool ok = std::isfinite(p.width);
    const auto mapped = [&](Point pt) {
      const Vec v = map(pt);
      ok = ok && finite(v);
      return v;
    };
    const auto mapped_all = [&](const std::vector<Point>& pts) {
      std::vector<Vec> v;
      v.reserve(pts.size());
      for (const Point& pt : pts) v.push_back(mapped(pt));
      return v;
    };
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, Pen>) {
            p.shape = PenPath{mapped_all(s.pts)};
          } else if constexpr (std::is_same_v<S, Marker>) {
            p.opacity = 90;
            p.width = std::max(p.width, 10 * m.s);
            p.shape = MarkerPath{mapped_all(s.pts)};
          } else if constexpr (std::is_same_v<S, Line>) {
            p.shape = LineShape{mapped(s.a), mapped(s.b)};
          } else if constexpr (std::is_same_v<S, Arrow>) {
            const float bend = std::isfinite(s.bend) ? std::clamp(s.bend, -1.0f, 1.0f) : 0.0f;
            p.shape = ArrowShape{mapped(s.a), mapped(s.b), bend};
          } else if constexpr (std::is_same_v<S, Rect>) {
            p.shape = RectShape{mapped(s.a), mapped(s.b)};
          } else if constexpr (std::is_same_v<S, Ellipse>) {
            p.shape = EllipseShape{mapped(s.a), mapped(s.b)};
          } else if constexpr (std::is_same_v<S, Text>) {
            const float size = std::max(m.s * common::limit(s.size, 10, 96), 4.0f);
            ok = ok && std::isfinite(size);
            p.shape = TextLabel{mapped(s.pos), s.content, size};
          } else if constexpr (std::is_same_v<S, Step>) {
            const float radius = std::max(20 * m.s, 6.0f);
            ok = ok && std::isfinite(radius);
            p.shape = StepBadge{mapped(s.center), s.number, radius};
          } else {
            const RegionMode mode = std::is_same_v<S, Blur> ? RegionMode::Blur : RegionMode::Pixelate;
            p.shape = RegionBox{mode, s.a, s.b, m, &canvas};
          }
        },
        item.shape);
    if (!ok) continue;
    out.push_back(std::move(p));
  }
  return out;
}

void render_ink(InkLayer& layer, int width, int height, const std::vector<InkPrimitive>& prims) {
  layer.width = std::max(width, 0);
  layer.height = std::max(height, 0);
  layer.bgra.assign(size_t(layer.width) * size_t(layer.height) * 4, 0);
  if (layer.bgra.empty()) return;
  for (const InkPrimitive& p : prims) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, PenPath>) {
            pen_brush(layer, p).stroke(s.pts);
          } else if constexpr (std::is_same_v<S, MarkerPath>) {
            // Max mode keeps the stroke evenly translucent where stamps overlap.
            const float r = std::max(std::max(p.width, 12.0f) / 2, 0.5f);
            Brush b{layer,         r, std::max(0.28f * r, 0.35f), p.color, std::clamp<uint8_t>(p.opacity, 70, 100),
                    StampMode::Max};
            b.stroke(s.pts);
          } else if constexpr (std::is_same_v<S, TextLabel>) {
            draw_text_label(layer, p, s);
          } else if constexpr (std::is_same_v<S, StepBadge>) {
            draw_badge(layer, p, s);
          } else if constexpr (std::is_same_v<S, RegionBox>) {
            if (auto patch = ink_patch(s.mode, s.a, s.b, s.m, *s.canvas)) draw_patch(layer, *patch);
          } else {
            draw_shape(layer, p);
          }
        },
        p.shape);
  }
}

void composite_ink(common::Image& image, InkLayer& layer) {
  for (size_t i = 0; i + 3 < layer.bgra.size(); i += 4) std::swap(layer.bgra[i], layer.bgra[i + 2]);
  const uint32_t w = std::min<uint32_t>(image.width, uint32_t(layer.width));
  const uint32_t h = std::min<uint32_t>(image.height, uint32_t(layer.height));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = layer.at(0, int(y));
    uint8_t* dst = image.at(0, y);
    for (uint32_t x = 0; x < w; ++x, src += 4, dst += 4)
      if (src[3]) blend_px(dst, src, src[3]);
  }
}

}  // namespace annotations
