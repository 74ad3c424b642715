// The beautify style records as the configuration stores them.
#include <gtest/gtest.h>

#include "beautify/settings.h"

using beautify::Settings;
using common::json::decode_text;

// Reads style records from JSON text and writes them back, comparing whole Settings and Preset
// values. Absent fields take their defaults, so a short record is complete, while a present but
// unsuitable value fails the whole decode.
TEST(SettingsRecord, EmptyObjectIsTheDefault) {
  auto s = decode_text<Settings>("{}");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, Settings{});
}

// The old name is accepted only on reading: a record that is loaded and written again carries
// "mac_os".
TEST(SettingsRecord, BrowserFrameReadsAsMacOsAndIsWrittenSo) {
  auto s = decode_text<Settings>(R"({"frame": "browser"})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->frame, beautify::FrameKind::MacOs);
  EXPECT_EQ(common::json::write_json(*s)["frame"], "mac_os");
}

TEST(SettingsRecord, WrittenInFieldOrderWithNullables) {
  Settings s;
  s.canvas_size = beautify::CanvasSize{1080, 1350};
  s.aspect = 0.8f;
  auto v = common::json::write_json(s);
  EXPECT_EQ(v.size(), 38u);
  // Alphabetical order would put "aspect" first, so this key shows that field order is kept.
  EXPECT_EQ(v.begin().key(), "bg_kind");
  EXPECT_EQ(common::json::dump(v["canvas_size"]), "[1080,1350]");
  EXPECT_EQ(common::json::dump(v["aspect"]), "0.8");
  // An unset optional is written as null and still counts among the 38 keys.
  EXPECT_TRUE(v["status_dark"].is_null());
  EXPECT_EQ(v["phone_landscape"], false);
  auto back = common::json::decode_text<Settings>(common::json::dump(v));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

// Each text breaks one rule: an unknown enum name, a channel above 255, an unsuitable quality, a
// pair with three members, a string for a number, a repeated key, and null for a field that can't
// be empty.
TEST(SettingsRecord, BadValuesAreErrors) {
  // clang-format off
  const char* cases[] = {
      R"({"bg_kind": "wallpaper"})", R"({"bg_stops": [[0, 0, 256]]})", R"({"quality": 101.5})",
      R"({"canvas_size": [1, 2, 3]})", R"({"padding": "0.1"})",        R"({"wm_opacity": 1, "wm_opacity": 2})",
      R"({"scale": null})",
  };
  // clang-format on
  for (const char* text : cases) EXPECT_FALSE(decode_text<Settings>(text).ok()) << text;
}

TEST(PresetRecord, NameOnlyReadsAsTheSunsetLook) {
  auto p = decode_text<beautify::Preset>(R"({"name": "Мой"})");
  ASSERT_TRUE(p.ok());
  beautify::Preset expected;
  expected.name = "Мой";
  EXPECT_EQ(*p, expected);
  // Ties the first built-in preset to the field defaults, name included; changing either alone
  // fails here.
  EXPECT_EQ(beautify::default_presets()[0], beautify::Preset{});
}
