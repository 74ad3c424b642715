// The ink list as the pages send it: strict reading of every shape, and the
// key lists the pages' types are generated from, held to that reader.
#include "annotations/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace annotations;
using common::json::Value;

namespace {

// A JSON syntax error and a refusal by parse_ink come back through the same Result, so a broken
// test literal shows up as a failed ok() with the parser's message.
common::Result<std::vector<InkItem>> read(std::string_view text) {
  auto doc = common::json::parse(text);
  if (!doc) return common::err(doc.error());
  return parse_ink(*doc);
}

// Reads a single item by wrapping it in a list. A failure is recorded with EXPECT, because ASSERT
// needs a void function; the caller then goes on with a default InkItem, so its own checks may
// fail as well.
InkItem one(std::string_view item) {
  auto r = read("[" + std::string(item) + "]");
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() && r->size() == 1 ? r->front() : InkItem{};
}

TEST(InkModel, ReadsEveryShapeWithItsKeys) {
  auto r = read(R"([
    {"tool":"pen","pts":[[1,2],[3.5,4]],"color":[255,0,0],"width":3},
    {"tool":"marker","pts":[],"color":[1,2,3],"width":4},
    {"tool":"line","a":[0,0],"b":[5,5],"color":[0,0,0],"width":1},
    {"tool":"arrow","a":[0,0],"b":[100,0],"bend":0.22,"color":[0,0,0],"width":2},
    {"tool":"rect","a":[1,1],"b":[9,9],"color":[0,0,0],"width":2,"style":{"fill":true}},
    {"tool":"ellipse","a":[1,1],"b":[9,9],"color":[0,0,0],"width":2},
    {"tool":"text","pos":[4,5],"content":"Привет","size":20,"color":[0,0,0],"width":2},
    {"tool":"step","center":[7,8],"number":12,"color":[0,0,0],"width":2},
    {"tool":"blur","a":[0,0],"b":[10,10],"color":[0,0,0],"width":2},
    {"tool":"pixelate","a":[-50,-50],"b":[1e6,10],"color":[0,0,0],"width":2}
  ])");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 10u);
  // The literal lists the tools in the order of InkShape's alternatives, pen at 0 up to pixelate
  // at 9, so moving an alternative breaks this check.
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ((*r)[i].shape.index(), i);
  EXPECT_EQ(std::get<Pen>((*r)[0].shape).pts, (std::vector<Point>{{1, 2}, {3.5f, 4}}));
  EXPECT_FLOAT_EQ(std::get<Arrow>((*r)[3].shape).bend, 0.22f);
  EXPECT_EQ(std::get<Text>((*r)[6].shape).content, "Привет");
  EXPECT_EQ(std::get<Step>((*r)[7].shape).number, 12u);
  EXPECT_TRUE((*r)[4].style.fill);
  // Corners far outside a canvas, negative or huge, are kept as sent; the reader does not clamp
  // them.
  EXPECT_EQ(std::get<Pixelate>((*r)[9].shape).b, (Point{1e6f, 10}));
}

TEST(InkModel, DefaultsAndAlternativeForms) {
  const InkItem straight = one(R"({"tool":"arrow","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})");
  EXPECT_EQ(std::get<Arrow>(straight.shape).bend, 0.0f);
  EXPECT_EQ(straight.style, InkStyle{});

  // A number in `tool` is the zero-based index of the shape: 3 selects arrow, after pen, marker
  // and line.
  const InkItem by_index = one(R"({"tool":3,"a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})");
  EXPECT_TRUE(std::holds_alternative<Arrow>(by_index.shape));

  // Null is not the same as leaving the key out: a missing bend reads as 0, a null one as NaN. It
  // is tested with isnan because NaN compares unequal even to itself.
  const InkItem nan_bend = one(R"({"tool":"arrow","a":[0,0],"b":[1,1],"bend":null,"color":[0,0,0],"width":2})");
  EXPECT_TRUE(std::isnan(std::get<Arrow>(nan_bend.shape).bend));

  const auto style = [](std::string_view s) {
    return one(R"({"tool":"rect","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2,"style":)" + std::string(s) + "}").style;
  };
  // In the array form the position stands for the key: fill, then border, then rounded. A shorter
  // array leaves the remaining members at their defaults, and an empty one leaves all three.
  EXPECT_EQ(style(R"([true,"dashed",true])"), style(R"({"fill":true,"border":"dashed","rounded":true})"));
  EXPECT_EQ(style(R"([true])"), (InkStyle{true, "", false}));
  EXPECT_EQ(style("[]"), InkStyle{});

  // Keys no variant knows are ignored; the page sends width with text items.
  const InkItem extra = one(R"({"tool":"step","center":[1,1],"number":1,"color":[0,0,0],"width":2,"pts":7})");
  // `pts` belongs to other shapes and 7 would be no valid point list, yet the step is accepted:
  // foreign keys are not even checked for type.
  EXPECT_TRUE(std::holds_alternative<Step>(extra.shape));

  auto empty = read("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(InkModel, RejectsTheWholeListNamingTheProblem) {
  // A valid item goes in front of each bad one, so the expected messages start with [1]. This
  // shows that the index is the item's place in the list and that one bad item fails the whole
  // list.
  const std::string good = R"({"tool":"line","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})";
  struct Case {
    std::string item;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"7", "[1]: invalid type: integer, expected an object"},
      {R"({"a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})", "[1]: missing field `tool`"},
      {R"({"tool":"line","a":[0,0],"b":[1,1],"width":2})", "[1]: missing field `color`"},
      {R"({"tool":"line","a":[0,0],"b":[1,1],"color":[0,0,0]})", "[1]: missing field `width`"},
      {R"({"tool":"line","a":[0,0],"color":[0,0,0],"width":2})", "[1]: missing field `b`"},
      {R"({"tool":"text","pos":[0,0],"content":"x","color":[0,0,0],"width":2})", "[1]: missing field `size`"},
      {R"({"tool":"brush","pts":[],"color":[0,0,0],"width":2})", "[1].tool: unknown variant `brush`"},
      {R"({"tool":10,"pts":[],"color":[0,0,0],"width":2})", "[1].tool: invalid value: integer 10"},
      {R"({"tool":-1,"pts":[],"color":[0,0,0],"width":2})", "[1].tool: invalid value: integer -1"},
      {R"({"tool":"step","center":[0,0],"number":-1,"color":[0,0,0],"width":2})", "[1].number: invalid value: integer -1"},
      {R"({"tool":"step","center":[0,0],"number":1.5,"color":[0,0,0],"width":2})", "[1].number: invalid type"},
      {R"({"tool":"pen","pts":[[0,0],[1,2,3]],"color":[0,0,0],"width":2})", "[1].pts[1]: invalid length 3"},
      {R"({"tool":"pen","pts":[[0,"1"]],"color":[0,0,0],"width":2})", "[1].pts[0][1]: invalid type: string"},
      {R"({"tool":"line","a":[0,0],"b":[1,1],"color":[0,0,256],"width":2})", "[1].color[2]: invalid value"},
      {R"({"tool":"rect","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2,"style":[true,"",true,1]})",
       "[1].style: invalid length 4"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = read("[" + good + "," + c.item + "]");
    ASSERT_FALSE(r.ok()) << c.item;
    // rfind with position 0 can match only at the very start, so this is a prefix test. A case may
    // give just the beginning of a message, as "[1].number: invalid type" does.
    EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.item << " -> " << r.error();
  }
}

}  // namespace

// The ink items' key lists (`json_keys`, which the pages' types are generated
// from) held to the hand-written reader: every listed key is read into its
// member, required keys are required, the others may be left out, and only
// nullable ones take null.
namespace {

// A value of each member type that differs from its default, and the member
// turned back into JSON to compare with it.
Value sample(const Point&) { return Value::array({1.5, -2.25}); }
// The argument serves only to choose the overload by member type; its value is ignored. A member
// of a type without an exact overload, such as int, makes the call ambiguous and stops the build
// until sample and back both handle it.
Value sample(const std::vector<Point>&) { return Value::array({Value::array({1, 2}), Value::array({3.5, -4})}); }
// Sample fractions must be exact in binary, since they pass through a float and are then compared
// for equality. 0.75 survives that; 0.1 would come back as a slightly different double.
Value sample(float) { return 0.75; }
Value sample(uint32_t) { return 7; }
Value sample(bool) { return true; }
Value sample(const std::string&) { return "Привет"; }
Value sample(const Rgb&) { return Value::array({10, 20, 30}); }
Value sample(const InkStyle&) { return Value{{"fill", true}, {"border", "dashed"}, {"rounded", true}}; }

Value back(const Point& p) { return Value::array({p.x, p.y}); }
Value back(const std::vector<Point>& pts) {
  Value out = Value::array();
  for (const Point& p : pts) out.push_back(back(p));
  return out;
}
Value back(float v) { return v; }
Value back(uint32_t v) { return v; }
Value back(bool v) { return v; }
Value back(const std::string& v) { return v; }
Value back(const Rgb& c) { return Value::array({c[0], c[1], c[2]}); }
// The style's keys are written out by hand here and in sample, so a key added to InkStyle must be
// added to both. The style test further down takes its keys from json_keys instead.
Value back(const InkStyle& s) { return Value{{"fill", s.fill}, {"border", s.border}, {"rounded", s.rounded}}; }

struct Key {
  std::string name;
  Value value;
  Presence presence;
};

// Collects a type's key list by passing json_keys a visitor, which it calls with the name, member
// and presence of each key. The default record only supplies the member types. List order is kept,
// and the positional style test depends on it.
template <class T> std::vector<Key> keys_of() {
  T sample_record{};
  std::vector<Key> out;
  auto v = [&](const char* key, auto& member, Presence p) { out.push_back({key, sample(member), p}); };
  T::json_keys(v, sample_record);
  return out;
}

// What was read into each listed member, by key.
template <class T> std::vector<std::pair<std::string, Value>> read_back(const T& record) {
  std::vector<std::pair<std::string, Value>> out;
  auto v = [&](const char* key, auto& member, Presence) { out.emplace_back(key, back(member)); };
  T::json_keys(v, record);
  return out;
}

// The item is always alone in its list, so error messages from here start with [0].
common::Result<InkItem> read_one(const Value& item) {
  auto r = parse_ink(Value::array({item}));
  if (!r) return common::err(r.error());
  return r->front();
}

template <size_t I> using ShapeAt = std::variant_alternative_t<I, InkShape>;

// An item of shape I with every listed key set to its sample.
template <size_t I> Value full_item() {
  Value o{{"tool", TOOL_NAMES[I]}};
  // Shape keys go in first and the keys shared by all items second, so a name present in both
  // lists would end up with the shared sample.
  for (const Key& k : keys_of<ShapeAt<I>>()) o[k.name] = k.value;
  for (const Key& k : keys_of<InkItem>()) o[k.name] = k.value;
  return o;
}

template <size_t I> void reads_every_listed_key() {
  SCOPED_TRACE(TOOL_NAMES[I]);
  const Value item = full_item<I>();
  auto r = read_one(item);
  ASSERT_TRUE(r.ok()) << item.dump() << " -> " << r.error();
  // This has to be an ASSERT: std::get<I> below throws if the variant holds another shape.
  ASSERT_EQ(r->shape.index(), I);
  for (const auto& [key, value] : read_back(std::get<I>(r->shape))) EXPECT_EQ(value, item[key]) << key;
  for (const auto& [key, value] : read_back(*r)) EXPECT_EQ(value, item[key]) << key;

  Value by_index = item;
  by_index["tool"] = I;
  auto same = read_one(by_index);
  ASSERT_TRUE(same.ok()) << same.error();
  // Whole items can be compared because no sample is NaN; an item with a null bend would not equal
  // itself.
  EXPECT_EQ(*same, *r);
}

template <size_t I> void presence_is_what_the_reader_demands() {
  SCOPED_TRACE(TOOL_NAMES[I]);
  std::vector<Key> keys = keys_of<ShapeAt<I>>();
  for (const Key& k : keys_of<InkItem>()) keys.push_back(k);
  for (const Key& k : keys) {
    // Each key starts again from a complete item, so exactly one thing is wrong at a time and the
    // error can only concern that key.
    Value without = full_item<I>();
    without.erase(k.name);
    auto r = read_one(without);
    if (k.presence == Presence::Required) {
      ASSERT_FALSE(r.ok()) << k.name;
      EXPECT_EQ(r.error(), "[0]: missing field `" + k.name + "`");
    } else {
      EXPECT_TRUE(r.ok()) << k.name << ": " << r.error();
    }
    Value with_null = full_item<I>();
    with_null[k.name] = nullptr;
    // Null must be accepted for Nullable keys and refused for both other kinds. Nullable keys also
    // take the branch above, so they may be left out too.
    EXPECT_EQ(read_one(with_null).ok(), k.presence == Presence::Nullable) << k.name;
  }
}

// The folds run the first check for every shape, then the second. A failed ASSERT leaves only the
// helper it is in, so the remaining shapes are still tested.
template <size_t... I> void each_shape(std::index_sequence<I...>) {
  (reads_every_listed_key<I>(), ...);
  (presence_is_what_the_reader_demands<I>(), ...);
}

TEST(InkKeys, EveryShapeIsReadAsItsKeyListSays) {
  // The helpers index TOOL_NAMES with the variant index, so the sizes must agree. A shape added
  // without a name, or a name without a shape, fails to compile.
  static_assert(std::variant_size_v<InkShape> == TOOL_NAMES.size());
  each_shape(std::make_index_sequence<std::variant_size_v<InkShape>>{});
}

// Everything but the style is valid, so whether the item is accepted depends on the style alone.
Value rect_with_style(const Value& style) {
  return Value{{"tool", "rect"},
               {"a", Value::array({0, 0})},
               {"b", Value::array({1, 1})},
               {"color", Value::array({0, 0, 0})},
               {"width", 2},
               {"style", style}};
}

TEST(InkKeys, StyleIsReadByKeyOrByPositionInListOrder) {
  const std::vector<Key> keys = keys_of<InkStyle>();
  Value object = Value::object(), array = Value::array();
  for (const Key& k : keys) {
    object[k.name] = k.value;
    // The array is filled in json_keys order, so equal results below prove that the reader's
    // positions follow that list. Swapping two entries in only one of them fails here.
    array.push_back(k.value);
  }
  auto by_key = read_one(rect_with_style(object));
  ASSERT_TRUE(by_key.ok()) << by_key.error();
  for (const auto& [key, value] : read_back(by_key->style)) EXPECT_EQ(value, object[key]) << key;
  auto by_position = read_one(rect_with_style(array));
  ASSERT_TRUE(by_position.ok()) << by_position.error();
  EXPECT_EQ(by_position->style, by_key->style);

  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    Value without = object;
    without.erase(k.name);
    // Only the object form is tried with a key missing, since an array can drop entries only from
    // its end.
    EXPECT_EQ(read_one(rect_with_style(without)).ok(), k.presence != Presence::Required);
    Value with_null = object;
    with_null[k.name] = nullptr;
    EXPECT_EQ(read_one(rect_with_style(with_null)).ok(), k.presence == Presence::Nullable);
  }
}

}  // namespace
