#pragma once
// The ink layer's items as the page sends them: shapes, colours and widths in
// pixels of the source shot, read from JSON by strict rules so that a list
// with one bad item is refused whole.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/color.h"
#include "common/json.h"
#include "common/result.h"

namespace annotations {

using common::Rgb;

// Whether the reader needs a key of an item's JSON object; `Nullable` keys may
// be absent or null, `Optional` ones only absent. The key lists below
// (`json_keys`) describe an item's object the way the reader takes it: the
// pages' types are generated from them, and a test holds them to the reader.
enum class Presence : uint8_t { Required, Optional, Nullable };

// A position in source-shot pixels; need not be whole or inside the shot.
// In JSON a pair [x, y].
struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;

  template <class V, class S> static void elements(V& v, S& s) {
    v(s.x);
    v(s.y);
  }
};

struct Pen {
  std::vector<Point> pts;
  bool operator==(const Pen&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) { v("pts", s.pts, Presence::Required); }
};
struct Marker {
  std::vector<Point> pts;
  bool operator==(const Marker&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) { v("pts", s.pts, Presence::Required); }
};
struct Line {
  Point a, b;
  bool operator==(const Line&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
  }
};
struct Arrow {
  Point a, b;      // tail, tip
  float bend = 0;  // NaN when the page sent null (a NaN on its side)
  bool operator==(const Arrow& o) const {
    return a == o.a && b == o.b && (bend == o.bend || (bend != bend && o.bend != o.bend));
  }
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
    v("bend", s.bend, Presence::Nullable);
  }
};
struct Rect {
  Point a, b;
  bool operator==(const Rect&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
  }
};
struct Ellipse {
  Point a, b;
  bool operator==(const Ellipse&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
  }
};
struct Text {
  Point pos;  // top-left of the text box
  std::string content;
  float size = 0;
  bool operator==(const Text&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("pos", s.pos, Presence::Required);
    v("content", s.content, Presence::Required);
    v("size", s.size, Presence::Required);
  }
};
struct Step {
  Point center;
  uint32_t number = 0;
  bool operator==(const Step&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("center", s.center, Presence::Required);
    v("number", s.number, Presence::Required);
  }
};
struct Blur {
  Point a, b;
  bool operator==(const Blur&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
  }
};
struct Pixelate {
  Point a, b;
  bool operator==(const Pixelate&) const = default;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("a", s.a, Presence::Required);
    v("b", s.b, Presence::Required);
  }
};

// The variant order is also the numeric index `tool` may carry.
using InkShape = std::variant<Pen, Marker, Line, Arrow, Rect, Ellipse, Text, Step, Blur, Pixelate>;
inline constexpr std::array<const char*, 10> TOOL_NAMES = {"pen",     "marker", "line", "arrow", "rect",
                                                           "ellipse", "text",   "step", "blur",  "pixelate"};

struct InkStyle {
  bool fill = false;
  std::string border;  // "dashed", "dotted", anything else solid
  bool rounded = false;
  bool operator==(const InkStyle&) const = default;

  // Also read as an array of these values in this order; missing trailing
  // values keep their defaults.
  static constexpr bool positional = true;
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("fill", s.fill, Presence::Optional);
    v("border", s.border, Presence::Optional);
    v("rounded", s.rounded, Presence::Optional);
  }
};

struct InkItem {
  InkShape shape;
  Rgb color{};
  float width = 0;
  InkStyle style;
  bool operator==(const InkItem&) const = default;

  // Beside these keys the object holds `tool` (a name of TOOL_NAMES or its
  // index) and the keys of its shape.
  template <class V, class S> static void json_keys(V& v, S& s) {
    v("color", s.color, Presence::Required);
    v("width", s.width, Presence::Required);
    v("style", s.style, Presence::Nullable);
  }
};

// JSON readers found by argument-dependent lookup from the generic ones.
void read_json(const common::json::Value& v, InkStyle& out, common::json::Ctx& ctx);
void read_json(const common::json::Value& v, InkItem& out, common::json::Ctx& ctx);

// Reads a whole ink list; the first problem fails it with the reader's text,
// prefixed with where it sits ("[2].pts[0]: invalid length 3, ...").
common::Result<std::vector<InkItem>> parse_ink(const common::json::Value& items);

}  // namespace annotations
