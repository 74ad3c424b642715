// Between the configuration and the beautify window's style: the starting
// look, and the one list of fields that presets, the watermark section and
// the window's cache share.
#include "config/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using beautify::Settings;

namespace {

// Gives a field a value other than the one it has, for every kind of field
// the records hold; nested records are walked through their own lists. With
// a name, only that field changes.
struct Bump {
  const char* only = nullptr;
  bool hit = false;

  template <class T> void operator()(const char* name, T& field) {
    if (only && std::string(name) != only) return;
    hit = true;
    change(field);
  }

  static void change(bool& v) { v = !v; }
  static void change(float& v) { v += 1.5f; }
  static void change(uint8_t& v) { v = uint8_t(v + 7); }
  static void change(uint32_t& v) { v += 3; }
  static void change(std::string& v) { v += "x"; }
  static void change(beautify::Rgb& v) { v[0] ^= 1; }
  static void change(beautify::CanvasSize& v) { v = {v[0] + 1, v[1] + 2}; }
  static void change(std::vector<beautify::Rgb>& v) { v.push_back({1, 2, 3}); }
  template <class E>
  requires std::is_enum_v<E>
  static void change(E& v) { v = E(int(v) == 0 ? 1 : 0); }
  template <class T> static void change(std::optional<T>& v) {
    if (!v) v = T{};
    change(*v);
  }
  template <class R>
  requires requires(Bump& b, R& r) { R::fields(b, r); }
  static void change(R& r) {
    Bump all;
    R::fields(all, r);
  }
};

template <class R> R bumped(R r) {
  Bump::change(r);
  return r;
}

std::vector<std::string> settings_names() {
  std::vector<std::string> out;
  Settings s;
  auto collect = [&](const char* name, auto&) { out.push_back(name); };
  Settings::fields(collect, s);
  return out;
}

}  // namespace

TEST(FromConfig, PresetSelectionAndFixedFields) {
  config::Config cfg;
  cfg.beautify.active_preset = "Phone";
  cfg.watermark.text = "© me";
  cfg.watermark.opacity = 40;
  cfg.watermark.font_size = 99;
  auto s = config::settings_from_config(cfg);
  EXPECT_EQ(s.frame, beautify::FrameKind::Ios);
  EXPECT_EQ(s.bg_kind, beautify::BgKind::Radial);
  EXPECT_FLOAT_EQ(s.padding, 0.14f);
  EXPECT_TRUE(s.auto_trim);
  EXPECT_EQ(s.wm_text, "© me");
  EXPECT_EQ(s.wm_opacity, 40);
  EXPECT_EQ(s.scale, 1.0f);
  EXPECT_EQ(s.status_time, "9:41");
  EXPECT_FALSE(s.status_dark.has_value());

  cfg.watermark.font_size = 5;
  EXPECT_EQ(config::settings_from_config(cfg), s) << "font_size is never carried over";

  cfg.beautify.active_preset = "nobody";
  EXPECT_EQ(config::settings_from_config(cfg).bg_stops, cfg.beautify.presets[0].background.stops);

  cfg.beautify.presets.clear();
  auto sunset = config::settings_from_config(cfg);
  EXPECT_EQ(sunset.bg_stops, beautify::Preset{}.background.stops);
  EXPECT_EQ(sunset.scale, 1.0f);

  cfg.beautify.presets = {beautify::Preset{}};
  cfg.beautify.presets[0].scale = 0.05f;
  EXPECT_EQ(config::settings_from_config(cfg).scale, 0.1f);
  cfg.beautify.presets[0].scale = std::nanf("");
  EXPECT_EQ(config::settings_from_config(cfg).scale, 0.1f);
}

TEST(LookFields, EveryPresetFieldMakesTheRoundTrip) {
  beautify::Preset p = bumped(beautify::Preset{});
  config::Config cfg;
  cfg.beautify.presets = {p};
  cfg.beautify.active_preset = p.name;
  const Settings s = config::settings_from_config(cfg);

  config::Config back;
  back.beautify.presets = {beautify::Preset{}};
  back.beautify.presets[0].name = p.name;
  back.beautify.active_preset = p.name;
  config::save_look(back, s);
  EXPECT_EQ(back.beautify.presets[0], p);
}

TEST(LookFields, EveryWatermarkFieldButTheFontSizeMakesTheRoundTrip) {
  config::Config cfg;
  cfg.watermark = bumped(config::Watermark{});
  const Settings s = config::settings_from_config(cfg);

  config::Config back;
  config::save_look(back, s);
  config::Watermark expected = cfg.watermark;
  expected.font_size = config::Watermark{}.font_size;
  EXPECT_EQ(back.watermark, expected);
}

// A field added to the style must be placed: saved with the look, saved with
// the watermark section (and then kept out of the window's cache key), or
// named here as one the window alone holds.
TEST(LookFields, EveryStyleFieldIsLookWatermarkOrTheWindowsOwn) {
  const std::set<std::string> window_only = {"status_bar",      "status_time", "status_carrier", "status_battery",
                                             "status_dark",     "bare",        "format",         "quality",
                                             "phone_landscape", "phone_fill",  "frame_title"};
  config::Config base;
  config::save_look(base, Settings{});
  for (const auto& name : settings_names()) {
    Settings s;
    Bump one{name.c_str()};
    Settings::fields(one, s);
    ASSERT_TRUE(one.hit) << name;
    config::Config cfg = base;
    config::save_look(cfg, s);
    const bool look = cfg.beautify.presets != base.beautify.presets;
    const bool in_section = cfg.watermark != base.watermark;
    const bool watermark = beautify::without_watermark(s) == Settings{};
    if (name == "wm_scale") {
      EXPECT_TRUE(watermark && !look && !in_section) << "the window's own watermark size";
      continue;
    }
    EXPECT_EQ(int(look) + int(in_section) + int(window_only.count(name)), 1) << name;
    EXPECT_EQ(watermark, in_section) << name;
  }
}
