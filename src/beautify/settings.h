#pragma once
// The style records of a beautify composition: the flat `Settings` the page
// and the composer exchange, and the nested `Preset` kept in the configuration.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/color.h"
#include "common/json.h"

namespace beautify {

using common::Rgb;

// Where a watermark sits: the nine anchors of a 3 x 3 grid, row by row.
enum class WatermarkPosition : uint8_t {
  TopLeft,
  TopCenter,
  TopRight,
  MiddleLeft,
  Center,
  MiddleRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

enum class BgKind : uint8_t { Solid = 0, Linear = 1, Radial = 2, Image = 3 };
enum class FrameKind : uint8_t { None = 0, MacOs = 1, Ios = 2, Windows = 3 };

const char* to_string(WatermarkPosition p);
// Every position's JSON name in enumeration order: the table `to_string` reads.
std::span<const char* const> watermark_position_names();
void read_json(const common::json::Value& v, WatermarkPosition& out, common::json::Ctx& ctx);
common::json::Value write_json(WatermarkPosition p);
const char* to_string(BgKind k);
const char* to_string(FrameKind k);
// Every kind's JSON name in enumeration order: the tables `to_string` reads
// (the reader also takes an old alias or two, which nothing writes).
std::span<const char* const> bg_kind_names();
std::span<const char* const> frame_kind_names();
void read_json(const common::json::Value& v, BgKind& out, common::json::Ctx& ctx);
void read_json(const common::json::Value& v, FrameKind& out, common::json::Ctx& ctx);
common::json::Value write_json(BgKind k);
common::json::Value write_json(FrameKind k);

using CanvasSize = std::array<uint32_t, 2>;

struct Settings {
  BgKind bg_kind = BgKind::Linear;
  std::vector<Rgb> bg_stops = {{244, 63, 94}, {147, 51, 234}};
  float bg_angle = 135.0f;
  std::string bg_image;
  float bg_blur = 0.0f;
  float bg_dim = 0.0f;
  float padding = 0.09f;
  float radius = 12.0f;
  float shadow_blur = 38.0f;
  uint8_t shadow_alpha = 90;
  float shadow_dy = 16.0f;
  FrameKind frame = FrameKind::None;
  bool auto_trim = false;
  bool center = false;
  bool square = false;
  bool wm_enabled = false;
  std::string wm_text;
  std::string wm_image;
  WatermarkPosition wm_position = WatermarkPosition::BottomRight;
  uint8_t wm_opacity = 180;
  float wm_scale = 1.0f;
  float wm_margin = 24.0f;
  Rgb wm_color = {255, 255, 255};
  bool status_bar = true;
  std::string status_time = "9:41";
  std::string status_carrier;
  uint8_t status_battery = 100;
  std::optional<bool> status_dark;
  bool frame_light = false;
  std::optional<float> aspect;
  float scale = 2.0f;
  bool bare = false;
  std::string format = "png";
  uint8_t quality = 92;
  std::optional<bool> phone_landscape = false;
  bool phone_fill = false;
  std::string frame_title;
  std::optional<CanvasSize> canvas_size;

  bool operator==(const Settings&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("bg_kind", s.bg_kind);
    v("bg_stops", s.bg_stops);
    v("bg_angle", s.bg_angle);
    v("bg_image", s.bg_image);
    v("bg_blur", s.bg_blur);
    v("bg_dim", s.bg_dim);
    v("padding", s.padding);
    v("radius", s.radius);
    v("shadow_blur", s.shadow_blur);
    v("shadow_alpha", s.shadow_alpha);
    v("shadow_dy", s.shadow_dy);
    v("frame", s.frame);
    v("auto_trim", s.auto_trim);
    v("center", s.center);
    v("square", s.square);
    v("wm_enabled", s.wm_enabled);
    v("wm_text", s.wm_text);
    v("wm_image", s.wm_image);
    v("wm_position", s.wm_position);
    v("wm_opacity", s.wm_opacity);
    v("wm_scale", s.wm_scale);
    v("wm_margin", s.wm_margin);
    v("wm_color", s.wm_color);
    v("status_bar", s.status_bar);
    v("status_time", s.status_time);
    v("status_carrier", s.status_carrier);
    v("status_battery", s.status_battery);
    v("status_dark", s.status_dark);
    v("frame_light", s.frame_light);
    v("aspect", s.aspect);
    v("scale", s.scale);
    v("bare", s.bare);
    v("format", s.format);
    v("quality", s.quality);
    v("phone_landscape", s.phone_landscape);
    v("phone_fill", s.phone_fill);
    v("frame_title", s.frame_title);
    v("canvas_size", s.canvas_size);
  }
};

struct Background {
  BgKind kind = BgKind::Linear;
  std::vector<Rgb> stops = {{255, 154, 158}, {250, 208, 196}};
  float angle = 135.0f;

  bool operator==(const Background&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("kind", s.kind);
    v("stops", s.stops);
    v("angle", s.angle);
  }
};

struct Preset {
  std::string name = "Sunset";
  Background background;
  float padding = 0.09f;
  float radius = 12.0f;
  float shadow_blur = 40.0f;
  uint8_t shadow_alpha = 90;
  float shadow_dy = 16.0f;
  FrameKind frame = FrameKind::None;
  bool auto_trim = false;
  bool center = false;
  bool square = false;
  std::string bg_image;
  float bg_blur = 0.0f;
  float bg_dim = 0.0f;
  std::optional<float> aspect;
  float scale = 1.0f;
  bool frame_light = false;
  std::optional<CanvasSize> canvas_size;

  bool operator==(const Preset&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("name", s.name);
    v("background", s.background);
    v("padding", s.padding);
    v("radius", s.radius);
    v("shadow_blur", s.shadow_blur);
    v("shadow_alpha", s.shadow_alpha);
    v("shadow_dy", s.shadow_dy);
    v("frame", s.frame);
    v("auto_trim", s.auto_trim);
    v("center", s.center);
    v("square", s.square);
    v("bg_image", s.bg_image);
    v("bg_blur", s.bg_blur);
    v("bg_dim", s.bg_dim);
    v("aspect", s.aspect);
    v("scale", s.scale);
    v("frame_light", s.frame_light);
    v("canvas_size", s.canvas_size);
  }
};

// The five presets a fresh configuration carries.
std::vector<Preset> default_presets();

// The look a preset keeps, as pairs of the preset's field and the style's:
// `f(preset_field, settings_field)` once for each, in the preset's order.
// Every copy between the two records goes through this one list.
template <class P, class S, class F> void for_each_look_field(P& p, S& s, F&& f) {
  f(p.background.kind, s.bg_kind);
  f(p.background.stops, s.bg_stops);
  f(p.background.angle, s.bg_angle);
  f(p.padding, s.padding);
  f(p.radius, s.radius);
  f(p.shadow_blur, s.shadow_blur);
  f(p.shadow_alpha, s.shadow_alpha);
  f(p.shadow_dy, s.shadow_dy);
  f(p.frame, s.frame);
  f(p.auto_trim, s.auto_trim);
  f(p.center, s.center);
  f(p.square, s.square);
  f(p.bg_image, s.bg_image);
  f(p.bg_blur, s.bg_blur);
  f(p.bg_dim, s.bg_dim);
  f(p.aspect, s.aspect);
  f(p.scale, s.scale);
  f(p.frame_light, s.frame_light);
  f(p.canvas_size, s.canvas_size);
}

// The watermark fields of two styles, pairwise: `f(a.wm_x, b.wm_x)`. The
// watermark is drawn after a window's cached picture and stays what the
// window shows when a preset is chosen.
template <class A, class B, class F> void for_each_watermark_field(A& a, B& b, F&& f) {
  f(a.wm_enabled, b.wm_enabled);
  f(a.wm_text, b.wm_text);
  f(a.wm_image, b.wm_image);
  f(a.wm_position, b.wm_position);
  f(a.wm_opacity, b.wm_opacity);
  f(a.wm_scale, b.wm_scale);
  f(a.wm_margin, b.wm_margin);
  f(a.wm_color, b.wm_color);
}

// Assigns the second of a pair to the first; for the field lists above.
inline constexpr auto assign_field = [](auto& to, const auto& from) { to = from; };

// `s` with the default watermark.
Settings without_watermark(Settings s);

struct BeautifyCfg {
  std::string active_preset = "Sunset";
  std::vector<Preset> presets = default_presets();
  std::optional<Settings> last;

  bool operator==(const BeautifyCfg&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("active_preset", s.active_preset);
    v("presets", s.presets);
    v("last", s.last);
  }
};

}  // namespace beautify
