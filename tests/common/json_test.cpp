/*
 * Feeds short texts to the JSON reader and hand-built values to the writer, then compares results
 * and error messages exactly, so rewording a message or moving a reported column breaks a test.
 * Reader checks look at `ok()` before they touch the value or the error. The last test joins both
 * halves by parsing what `dump` wrote. The tests share no state and can run in any order.
 */
#include "common/json.h"

#include <gtest/gtest.h>

using common::json::dump;
using common::json::dump_pretty;
using common::json::parse;
using common::json::Value;

// The position is the opening quote of the repeated key: in `{"a":1,"a":2}` the second `"a"`
// starts at column 8.
TEST(JsonReader, RejectsDuplicateKeysAtEveryLevelWithPosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate key `a` at line 1 column 8"},
      {"{\n  \"x\": {\"k\": 1,\n   \"k\": 2}}", "duplicate key `k` at line 3 column 4"},
      {R"([{"ok":1},{"b":[{"c":1,"c":1}]}])", "duplicate key `c` at line 1 column 24"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  EXPECT_TRUE(parse(R"({"a":{"k":1},"b":{"k":1}})").ok()) << "the same key in sibling objects is fine";
}

// Input that ends too soon is reported one past its last character, so a lone `{` gives column 2.
// For `01` the column is that of the digit after the zero, 8 rather than 7.
TEST(JsonReader, SyntaxErrorsNameLineAndColumn) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\": 1} x", "trailing characters at line 1 column 10"},
      {"{\"a\": tru}", "expected value at line 1 column 7"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\": 01}", "invalid number at line 1 column 8"},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
      {"{\"é\": x}", "expected value at line 1 column 7"},  // columns count characters, not bytes
  };
  // clang-format on
  for (const auto& [text, error] : cases) {
    auto r = parse(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(JsonReader, NumbersKeepTheirKindAndStringsDecode) {
  auto r = parse(R"({"i": 3, "n": -2, "f": 3.0, "e": 1e2, "big": 18446744073709551616, "s": "\u0416\ud83d\ude00\n"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE((*r)["i"].is_number_unsigned());
  EXPECT_TRUE((*r)["n"].is_number_integer());
  EXPECT_TRUE((*r)["f"].is_number_float());
  EXPECT_TRUE((*r)["e"].is_number_float());
  EXPECT_TRUE((*r)["big"].is_number_float()) << "beyond u64 is no integer any field accepts";
  EXPECT_EQ((*r)["s"].get<std::string>(), "Ж😀\n");
  EXPECT_FALSE(parse(std::string(100000, '[') + std::string(100000, ']')).ok())
      << "deep nesting is refused, not a crash";
}

// Underflow counts too: `1e-400` is refused rather than read as zero.
TEST(JsonReader, NumbersBeyondTheirTypeAreErrors) {
  for (const char* text : {"1e400", "-1e400", "1e-400", "[0, 2e308]"}) {
    auto r = parse(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find("number out of range"), std::string::npos) << r.error();
  }
  // A double that no 32-bit float holds is refused by a float field, not
  // turned into infinity.
  float f = 0;
  // 1e39 fits a double, but the largest finite float is about 3.4028e38; 3.4e38 below is just
  // inside it.
  EXPECT_EQ(common::json::decode(Value(1e39), f).error(), "number out of range: 1e+39, expected f32");
  EXPECT_FALSE(common::json::decode(Value(-4e38), f).ok());
  ASSERT_TRUE(common::json::decode(Value(3.4e38), f).ok());
  EXPECT_EQ(f, 3.4e38f);
}

// `double(0.09f)` is really about 0.0900000036, yet must print as 0.09. Whole floats keep `.0`, so
// they read back as floats, and NaN becomes null because JSON has no such number.
TEST(JsonWriter, FloatsInShortestF32FormWithFraction) {
  Value v = Value::object();
  v["a"] = double(0.09f);
  v["b"] = 4.0;
  v["c"] = double(135.0f);
  v["d"] = 0.1;  // a double that is not an f32 keeps its own shortest form
  v["e"] = uint64_t(7);
  v["f"] = std::nan("");
  EXPECT_EQ(dump(v), R"({"a":0.09,"b":4.0,"c":135.0,"d":0.1,"e":7,"f":null})");
}

TEST(JsonWriter, PrettyFormEscapesOnlyWhatJsonRequires) {
  Value v = Value::object();
  v["name"] = "Закат \"x\"\t\x01";
  v["empty_list"] = Value::array();
  v["empty_obj"] = Value::object();
  v["rgb"] = {1, 2, 3};
  // Keys come out in insertion order, not sorted: `name` precedes `empty_list`.
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"name\": \"Закат \\\"x\\\"\\t\\u0001\",\n  \"empty_list\": [],\n  \"empty_obj\": {},\n"
            "  \"rgb\": [\n    1,\n    2,\n    3\n  ]\n}");
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  const char* text = R"({"a":[1,2.5,{"b":null,"c":true}],"d":"ё\\/"})";
  auto r = parse(text);
  ASSERT_TRUE(r.ok());
  // Values are compared, not texts, so the writer may space or escape differently from the input.
  auto again = parse(dump(*r));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*r, *again);
}
