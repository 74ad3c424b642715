/*
 * Turns parsed JSON into ink items, keeping the first error. The readers share a Ctx that holds
 * the failure and the path to it; a path step is popped only on success, so after a failure the
 * path still points at the bad value. An item's tool is read first, because its index decides
 * which shape keys are looked up in the same object. Points, styles and items are built in a local
 * value and handed over only when the whole read succeeded.
 */
#include "annotations/model.h"

#include <cmath>
#include <limits>

namespace annotations {

using common::json::Ctx;
using common::json::Value;

namespace {

void read_point(const Value& v, Point& out, Ctx& ctx) {
  std::array<float, 2> xy{};
  common::json::read_json(v, xy, ctx);
  if (!ctx.failed()) out = Point{xy[0], xy[1]};
}

void read_points(const Value& v, std::vector<Point>& out, Ctx& ctx) {
  if (!v.is_array())
    return ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected an array");
  std::vector<Point> pts(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ctx.push_index(i);
    read_point(v[i], pts[i], ctx);
    // Leaves without the pop on purpose: the index has to stay in the path for the error text.
    if (ctx.failed()) return;
    ctx.pop();
  }
  out = std::move(pts);
}

// Reads a required key of the item object; the message names the key.
template <class F> void required(const Value& obj, const char* key, Ctx& ctx, F&& read) {
  // Lets callers list several keys in a row without checking between them: after the first failure
  // the rest are skipped and its message stands.
  if (ctx.failed()) return;
  auto it = obj.find(key);
  if (it == obj.end()) return ctx.fail(std::string("missing field `") + key + "`");
  ctx.push(key);
  read(*it);
  if (!ctx.failed()) ctx.pop();
}

// Like `required`, but an absent key leaves the field at its default. A key that is present with
// null still reaches `read`, so each caller decides what null means.
template <class F> void optional(const Value& obj, const char* key, Ctx& ctx, F&& read) {
  if (ctx.failed()) return;
  auto it = obj.find(key);
  if (it == obj.end()) return;
  ctx.push(key);
  read(*it);
  if (!ctx.failed()) ctx.pop();
}

// Takes a name or a position in TOOL_NAMES, so "arrow" and 3 both give 3. The 0 returned on
// failure is also the index of "pen", so the caller has to check ctx before using the result.
size_t tool_index(const Value& v, Ctx& ctx) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    for (size_t i = 0; i < TOOL_NAMES.size(); ++i)
      if (name == TOOL_NAMES[i]) return i;
    std::string list;
    for (const char* n : TOOL_NAMES) list += std::string(list.empty() ? "" : ", ") + "`" + n + "`";
    ctx.fail("unknown variant `" + name + "`, expected one of " + list);
    return 0;
  }
  if (v.is_number_integer()) {
    // The unsigned test comes first so that get<int64_t> runs only on values stored as signed; a
    // negative one drops through to the error below.
    if (v.is_number_unsigned() || v.get<int64_t>() >= 0) {
      const uint64_t n = v.get<uint64_t>();
      if (n < TOOL_NAMES.size()) return size_t(n);
    }
    const std::string n = v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
    // The 10 is written by hand and must follow the size of TOOL_NAMES.
    ctx.fail("invalid value: integer " + n + ", expected variant index 0 <= i < 10");
    return 0;
  }
  ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected a tool name or index");
  return 0;
}

template <class S> void read_corners(const Value& obj, S& s, Ctx& ctx) {
  required(obj, "a", ctx, [&](const Value& v) { read_point(v, s.a, ctx); });
  required(obj, "b", ctx, [&](const Value& v) { read_point(v, s.b, ctx); });
}

// The shapes that are nothing but two corners, or nothing but a point list.
template <class S> S corners_shape(const Value& obj, Ctx& ctx) {
  S s;
  read_corners(obj, s, ctx);
  return s;
}
template <class S> S points_shape(const Value& obj, Ctx& ctx) {
  S s;
  required(obj, "pts", ctx, [&](const Value& v) { read_points(v, s.pts, ctx); });
  return s;
}

// The case numbers are positions in TOOL_NAMES, so a new or moved tool must change the array, the
// variant and this switch together. Index 9 lands in `default`, and tool_index lets nothing larger
// through.
InkShape read_shape(const Value& obj, size_t index, Ctx& ctx) {
  switch (index) {
    case 0: return points_shape<Pen>(obj, ctx);
    case 1: return points_shape<Marker>(obj, ctx);
    case 2: return corners_shape<Line>(obj, ctx);
    case 3: {
      Arrow s;
      read_corners(obj, s, ctx);
      // A NaN bend on the page side arrives as null; drawing treats it as straight.
      optional(obj, "bend", ctx, [&](const Value& v) {
        if (v.is_null())
          s.bend = std::numeric_limits<float>::quiet_NaN();
        else
          common::json::read_json(v, s.bend, ctx);
      });
      return s;
    }
    case 4: return corners_shape<Rect>(obj, ctx);
    case 5: return corners_shape<Ellipse>(obj, ctx);
    case 6: {
      Text s;
      required(obj, "pos", ctx, [&](const Value& v) { read_point(v, s.pos, ctx); });
      required(obj, "content", ctx, [&](const Value& v) { common::json::read_json(v, s.content, ctx); });
      required(obj, "size", ctx, [&](const Value& v) { common::json::read_json(v, s.size, ctx); });
      return s;
    }
    case 7: {
      Step s;
      required(obj, "center", ctx, [&](const Value& v) { read_point(v, s.center, ctx); });
      required(obj, "number", ctx, [&](const Value& v) { common::json::read_json(v, s.number, ctx); });
      return s;
    }
    case 8: return corners_shape<Blur>(obj, ctx);
    default: return corners_shape<Pixelate>(obj, ctx);
  }
}

}  // namespace

// Null resets the style to its defaults. As an array, [true, "dashed"] sets fill and border and
// leaves rounded false, while a fourth element is refused. In an object, keys other than the three
// below are ignored.
void read_json(const Value& v, InkStyle& out, Ctx& ctx) {
  InkStyle s;
  if (v.is_null()) {
    out = s;
    return;
  }
  if (v.is_array()) {
    if (v.size() > 3) return ctx.fail("invalid length " + std::to_string(v.size()) + ", expected at most 3 elements");
    auto at = [&](size_t i, auto& field) {
      if (i >= v.size() || ctx.failed()) return;
      ctx.push_index(i);
      common::json::read_json(v[i], field, ctx);
      if (!ctx.failed()) ctx.pop();
    };
    at(0, s.fill);
    at(1, s.border);
    at(2, s.rounded);
  } else if (v.is_object()) {
    optional(v, "fill", ctx, [&](const Value& f) { common::json::read_json(f, s.fill, ctx); });
    optional(v, "border", ctx, [&](const Value& f) { common::json::read_json(f, s.border, ctx); });
    optional(v, "rounded", ctx, [&](const Value& f) { common::json::read_json(f, s.rounded, ctx); });
  } else {
    return ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected an object or an array");
  }
  if (!ctx.failed()) out = std::move(s);
}

void read_json(const Value& v, InkItem& out, Ctx& ctx) {
  if (!v.is_object())
    return ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected an object");
  InkItem item;
  size_t index = 0;
  required(v, "tool", ctx, [&](const Value& t) { index = tool_index(t, ctx); });
  if (ctx.failed()) return;
  // The shape's keys sit beside `tool` rather than in a nested object, so `v` itself is passed on.
  item.shape = read_shape(v, index, ctx);
  required(v, "color", ctx, [&](const Value& c) { common::json::read_json(c, item.color, ctx); });
  required(v, "width", ctx, [&](const Value& w) { common::json::read_json(w, item.width, ctx); });
  // Calls the InkStyle reader above, which accepts null, so a null style reads the same as an
  // absent one.
  optional(v, "style", ctx, [&](const Value& s) { read_json(s, item.style, ctx); });
  if (!ctx.failed()) out = std::move(item);
}

common::Result<std::vector<InkItem>> parse_ink(const Value& items) {
  std::vector<InkItem> list;
  if (auto st = common::json::decode(items, list); !st) return common::err(st.error());
  return list;
}

}  // namespace annotations
