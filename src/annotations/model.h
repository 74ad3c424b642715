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

// A position in source-shot pixels; need not be whole or inside the shot.
struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Pen {
  std::vector<Point> pts;
  bool operator==(const Pen&) const = default;
};
struct Marker {
  std::vector<Point> pts;
  bool operator==(const Marker&) const = default;
};
struct Line {
  Point a, b;
  bool operator==(const Line&) const = default;
};
struct Arrow {
  Point a, b;  // tail, tip
  float bend = 0;  // NaN when the page sent null (a NaN on its side)
  bool operator==(const Arrow& o) const {
    return a == o.a && b == o.b && (bend == o.bend || (bend != bend && o.bend != o.bend));
  }
};
struct Rect {
  Point a, b;
  bool operator==(const Rect&) const = default;
};
struct Ellipse {
  Point a, b;
  bool operator==(const Ellipse&) const = default;
};
struct Text {
  Point pos;  // top-left of the text box
  std::string content;
  float size = 0;
  bool operator==(const Text&) const = default;
};
struct Step {
  Point center;
  uint32_t number = 0;
  bool operator==(const Step&) const = default;
};
struct Blur {
  Point a, b;
  bool operator==(const Blur&) const = default;
};
struct Pixelate {
  Point a, b;
  bool operator==(const Pixelate&) const = default;
};

// The variant order is also the numeric index `tool` may carry.
using InkShape = std::variant<Pen, Marker, Line, Arrow, Rect, Ellipse, Text, Step, Blur, Pixelate>;
inline constexpr std::array<const char*, 10> TOOL_NAMES = {
    "pen", "marker", "line", "arrow", "rect", "ellipse", "text", "step", "blur", "pixelate"};

struct InkStyle {
  bool fill = false;
  std::string border;  // "dashed", "dotted", anything else solid
  bool rounded = false;
  bool operator==(const InkStyle&) const = default;
};

struct InkItem {
  InkShape shape;
  Rgb color{};
  float width = 0;
  InkStyle style;
  bool operator==(const InkItem&) const = default;
};

// JSON readers found by argument-dependent lookup from the generic ones.
void read_json(const common::json::Value& v, InkStyle& out, common::json::Ctx& ctx);
void read_json(const common::json::Value& v, InkItem& out, common::json::Ctx& ctx);

// Reads a whole ink list; the first problem fails it with the reader's text,
// prefixed with where it sits ("[2].pts[0]: invalid length 3, ...").
common::Result<std::vector<InkItem>> parse_ink(const common::json::Value& items);

}  // namespace annotations
