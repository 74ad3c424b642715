#include "annotations/model.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace annotations;

namespace {

common::Result<std::vector<InkItem>> read(std::string_view text) {
  auto doc = common::json::parse(text);
  if (!doc) return common::err(doc.error());
  return parse_ink(*doc);
}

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
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ((*r)[i].shape.index(), i);
  EXPECT_EQ(std::get<Pen>((*r)[0].shape).pts, (std::vector<Point>{{1, 2}, {3.5f, 4}}));
  EXPECT_FLOAT_EQ(std::get<Arrow>((*r)[3].shape).bend, 0.22f);
  EXPECT_EQ(std::get<Text>((*r)[6].shape).content, "Привет");
  EXPECT_EQ(std::get<Step>((*r)[7].shape).number, 12u);
  EXPECT_TRUE((*r)[4].style.fill);
  EXPECT_EQ(std::get<Pixelate>((*r)[9].shape).b, (Point{1e6f, 10}));
}

TEST(InkModel, DefaultsAndAlternativeForms) {
  const InkItem straight = one(R"({"tool":"arrow","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})");
  EXPECT_EQ(std::get<Arrow>(straight.shape).bend, 0.0f);
  EXPECT_EQ(straight.style, InkStyle{});

  const InkItem by_index = one(R"({"tool":3,"a":[0,0],"b":[1,1],"color":[0,0,0],"width":2})");
  EXPECT_TRUE(std::holds_alternative<Arrow>(by_index.shape));

  const InkItem nan_bend = one(R"({"tool":"arrow","a":[0,0],"b":[1,1],"bend":null,"color":[0,0,0],"width":2})");
  EXPECT_TRUE(std::isnan(std::get<Arrow>(nan_bend.shape).bend));

  const auto style = [](std::string_view s) {
    return one(R"({"tool":"rect","a":[0,0],"b":[1,1],"color":[0,0,0],"width":2,"style":)" + std::string(s) + "}").style;
  };
  EXPECT_EQ(style(R"([true,"dashed",true])"), style(R"({"fill":true,"border":"dashed","rounded":true})"));
  EXPECT_EQ(style(R"([true])"), (InkStyle{true, "", false}));
  EXPECT_EQ(style("[]"), InkStyle{});

  // Keys no variant knows are ignored; the page sends width with text items.
  const InkItem extra = one(R"({"tool":"step","center":[1,1],"number":1,"color":[0,0,0],"width":2,"pts":7})");
  EXPECT_TRUE(std::holds_alternative<Step>(extra.shape));

  auto empty = read("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(InkModel, RejectsTheWholeListNamingTheProblem) {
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
    EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << c.item << " -> " << r.error();
  }
}

}  // namespace
