/*
 * Converts the style enums to and from their JSON names, and builds the stock presets and the
 * watermark-free form of a style. Each enum has one name table, indexed by the enumerator's value:
 * writing goes through `to_string`, reading searches the same table and casts the matching index
 * back. A reader that finds no match reports through `ctx.fail` and leaves its output untouched.
 */
#include "beautify/settings.h"

namespace beautify {

namespace {
// Order must follow `WatermarkPosition`, since the index is the value: "center" is entry 4, as
// `Center` is 4.
constexpr const char* POSITION_NAMES[] = {
    "top_left",     "top_center",  "top_right",     "middle_left",  "center",
    "middle_right", "bottom_left", "bottom_center", "bottom_right",
};
}

// Unchecked index: `p` must be one of the nine enumerators.
const char* to_string(WatermarkPosition p) { return POSITION_NAMES[static_cast<int>(p)]; }
std::span<const char* const> watermark_position_names() { return POSITION_NAMES; }

void read_json(const common::json::Value& v, WatermarkPosition& out, common::json::Ctx& ctx) {
  if (!v.is_string())
    return ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected a position");
  const auto& s = v.get_ref<const std::string&>();
  // The bound and the list in the error text below are written by hand, so a new position has to
  // be added there as well as to the enum and the table.
  for (int i = 0; i < 9; ++i) {
    if (s == POSITION_NAMES[i]) {
      out = static_cast<WatermarkPosition>(i);
      return;
    }
  }
  ctx.fail("unknown variant `" + s +
           "`, expected one of `top_left`, `top_center`, `top_right`, `middle_left`, "
           "`center`, `middle_right`, `bottom_left`, `bottom_center`, `bottom_right`");
}

common::json::Value write_json(WatermarkPosition p) { return common::json::Value(to_string(p)); }

namespace {
constexpr const char* BG_NAMES[] = {"solid", "linear", "radial", "image"};
constexpr const char* FRAME_NAMES[] = {"none", "mac_os", "ios", "windows"};

// `N` is deduced from the table, so the search and the error text follow its length. The alias is
// tried only after every table name has failed.
template <class E, size_t N>
void read_enum(const common::json::Value& v, E& out, common::json::Ctx& ctx, const char* const (&names)[N],
               const char* alias = nullptr, E alias_value = E{}) {
  if (!v.is_string())
    return ctx.fail(std::string("invalid type: ") + common::json::type_name(v) + ", expected a string");
  const auto& s = v.get_ref<const std::string&>();
  for (size_t i = 0; i < N; ++i) {
    if (s == names[i]) {
      out = static_cast<E>(i);
      return;
    }
  }
  if (alias && s == alias) {
    out = alias_value;
    return;
  }
  std::string expected;
  // Builds "`solid`, `linear`, `radial`, `image`" for `BG_NAMES`; an accepted alias is not listed.
  for (size_t i = 0; i < N; ++i) expected += (i ? ", `" : "`") + std::string(names[i]) + "`";
  ctx.fail("unknown variant `" + s + "`, expected one of " + expected);
}
}  // namespace

const char* to_string(BgKind k) { return BG_NAMES[static_cast<int>(k)]; }
const char* to_string(FrameKind k) { return FRAME_NAMES[static_cast<int>(k)]; }
std::span<const char* const> bg_kind_names() { return BG_NAMES; }
std::span<const char* const> frame_kind_names() { return FRAME_NAMES; }

void read_json(const common::json::Value& v, BgKind& out, common::json::Ctx& ctx) { read_enum(v, out, ctx, BG_NAMES); }
// "browser" is what older styles called the macOS window frame.
void read_json(const common::json::Value& v, FrameKind& out, common::json::Ctx& ctx) {
  // "browser" is read as `MacOs`, which is written back as "mac_os".
  read_enum(v, out, ctx, FRAME_NAMES, "browser", FrameKind::MacOs);
}
common::json::Value write_json(BgKind k) { return common::json::Value(to_string(k)); }
common::json::Value write_json(FrameKind k) { return common::json::Value(to_string(k)); }

std::vector<Preset> default_presets() {
  // Each entry starts from `Preset`'s member defaults, so only differences are set below; the
  // first keeps them all, and its name is the one `BeautifyCfg::active_preset` starts with.
  std::vector<Preset> out(5);
  out[0].name = "Sunset";
  out[1].name = "Ocean";
  out[1].background = {BgKind::Linear, {{102, 166, 255}, {137, 247, 254}}, 120.0f};
  out[2].name = "Slate";
  out[2].background = {BgKind::Linear, {{42, 46, 57}, {24, 26, 32}}, 135.0f};
  out[2].frame = FrameKind::MacOs;
  out[3].name = "Phone";
  out[3].background = {BgKind::Radial, {{126, 132, 247}, {59, 47, 120}}, 0.0f};
  out[3].padding = 0.14f;
  out[3].auto_trim = true;
  out[3].frame = FrameKind::Ios;
  out[4].name = "Paper";
  out[4].background = {BgKind::Linear, {{245, 246, 250}, {222, 226, 236}}, 135.0f};
  out[4].frame = FrameKind::MacOs;
  out[4].frame_light = true;
  out[4].shadow_alpha = 60;
  return out;
}

Settings without_watermark(Settings s) {
  const Settings defaults;
  // `assign_field` writes to the first of each pair, so `s` must come before `defaults`. Styles
  // that differ only in watermark become equal: a `wm_opacity` of 40 returns to 180.
  for_each_watermark_field(s, defaults, assign_field);
  return s;
}

}  // namespace beautify
