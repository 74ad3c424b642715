// Answers that commands build by hand, held to the descriptions the pages'
// types are generated from: the toolbar rows and a preview's placement must be
// exactly what the field lists (and the rectangle's element list) spell.
#include <gtest/gtest.h>

#include <type_traits>

#include "beautify/compose.h"
#include "beautify/session.h"
#include "beautify/settings.h"
#include "common/geometry.h"
#include "config/model.h"
#include "support/commands.h"
#include "support/pictures.h"

namespace {

using common::json::Value;

template <class T>
concept HasFields = requires(T& t) {
  T::fields(std::declval<int&>(), t);
};
template <class T>
concept HasElements = requires(T& t) {
  T::elements(std::declval<int&>(), t);
};

// A value written by its description alone.
template <class T> Value described(const T& v) {
  if constexpr (std::is_same_v<T, const char*>) {
    return Value(v);
  } else if constexpr (HasElements<T>) {
    Value out = Value::array();
    auto add = [&](const auto& member) { out.push_back(described(member)); };
    T::elements(add, v);
    return out;
  } else if constexpr (HasFields<T>) {
    Value out = Value::object();
    auto add = [&](const char* key, const auto& member) { out[key] = described(member); };
    T::fields(add, v);
    return out;
  } else {
    return common::json::write_json(v);
  }
}

class RecordAnswers : public testing_support::CommandTest<> {};

TEST_F(RecordAnswers, ToolbarRowsAreTheTableWrittenByItsFields) {
  auto items = call("get_toolbar_items");
  ASSERT_TRUE(items.ok()) << items.error();
  Value expected = Value::array();
  for (const auto& row : config::TOOLBAR_ITEMS) expected.push_back(described(row));
  EXPECT_EQ(common::json::dump(*items), common::json::dump(expected));
}

TEST_F(RecordAnswers, PreviewPlacementIsTheCompositionsWrittenByItsDescription) {
  app.beautify().set_beautify_image(testing_support::framed(300, 180, 10, 20, 30, 0));
  beautify::Settings s;
  s.padding = 0.12f;
  s.frame = beautify::FrameKind::MacOs;
  const uint32_t side = 500;
  auto answer = call("beautify_preview", {{"settings", common::json::write_json(s)}, {"maxSide", side}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto comp = app.beautify().beautify_compose(s, beautify::Mode::Preview, side);
  ASSERT_TRUE(comp.ok()) << comp.error();
  EXPECT_EQ(common::json::dump((*answer)["placement"]), common::json::dump(described((*comp)->placement)));
}

}  // namespace
