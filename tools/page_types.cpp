// Writes the TypeScript the pages are typed with (web/src/shared/contract.gen.ts)
// from the core's own descriptions: the records' field lists, the ink items'
// key lists, the enumerations' name tables, the toolbar table and the command
// table. The file is committed; a test regenerates it and fails while the
// committed copy differs, so a change on either side shows up in review.
//
//   page_types                 prints the file
//   page_types --write PATH    replaces PATH with it
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "annotations/model.h"
#include "beautify/settings.h"
#include "common/geometry.h"
#include "config/model.h"
#include "history/search.h"
#include "history/store.h"
#include "lib/app.h"
#include "lib/commands/answers.h"
#include "lib/dispatcher.h"
#include "lib/shell.h"

namespace {

constexpr const char* OUTPUT = "web/src/shared/contract.gen.ts";

// ---- what each C++ type is called on the page side --------------------------

template <class T> constexpr const char* TS_NAME = nullptr;
template <> constexpr const char* TS_NAME<config::Rgb> = "Rgb";
template <> constexpr const char* TS_NAME<beautify::CanvasSize> = "CanvasSize";
template <> constexpr const char* TS_NAME<config::WatermarkPosition> = "WatermarkPosition";
template <> constexpr const char* TS_NAME<beautify::BgKind> = "BgKind";
template <> constexpr const char* TS_NAME<beautify::FrameKind> = "FrameKind";
template <> constexpr const char* TS_NAME<beautify::Settings> = "Settings";
template <> constexpr const char* TS_NAME<beautify::Background> = "Background";
template <> constexpr const char* TS_NAME<beautify::Preset> = "Preset";
template <> constexpr const char* TS_NAME<beautify::BeautifyCfg> = "BeautifyCfg";
template <> constexpr const char* TS_NAME<config::Hotkeys> = "Hotkeys";
template <> constexpr const char* TS_NAME<config::OverlayCfg> = "OverlayCfg";
template <> constexpr const char* TS_NAME<config::OcrCfg> = "OcrCfg";
template <> constexpr const char* TS_NAME<config::PinCfg> = "PinCfg";
template <> constexpr const char* TS_NAME<config::Watermark> = "Watermark";
template <> constexpr const char* TS_NAME<config::HistoryCfg> = "HistoryCfg";
template <> constexpr const char* TS_NAME<config::PrivacyCfg> = "PrivacyCfg";
template <> constexpr const char* TS_NAME<config::Config> = "Config";
template <> constexpr const char* TS_NAME<config::ToolbarItem> = "ToolbarItem";
template <> constexpr const char* TS_NAME<lib::HotkeyError> = "HotkeyError";
template <> constexpr const char* TS_NAME<lib::FileFilter> = "FileFilter";
template <> constexpr const char* TS_NAME<history::TextLine> = "TextLine";
template <> constexpr const char* TS_NAME<history::Meta> = "Meta";
template <> constexpr const char* TS_NAME<history::SearchItem> = "SearchItem";
template <> constexpr const char* TS_NAME<common::RectF> = "Rect";
template <> constexpr const char* TS_NAME<common::Placement> = "Placement";
template <> constexpr const char* TS_NAME<annotations::Point> = "Point";
template <> constexpr const char* TS_NAME<annotations::InkStyle> = "InkStyle";
template <> constexpr const char* TS_NAME<annotations::InkItem> = "InkItem";
template <> constexpr const char* TS_NAME<lib::BeautifyOpened> = "BeautifyOpened";
template <> constexpr const char* TS_NAME<lib::PreviewAnswer> = "PreviewAnswer";
template <> constexpr const char* TS_NAME<lib::StyleThumb> = "StyleThumb";
template <> constexpr const char* TS_NAME<lib::WallpaperThumb> = "WallpaperThumb";
template <> constexpr const char* TS_NAME<lib::PresetList> = "PresetList";
template <> constexpr const char* TS_NAME<lib::SensitiveKind> = "SensitiveKind";

// Every C++ type a command's record argument or answer may have; the command
// table names one of these by its type, and the pages get that type's
// TypeScript. A command with a type missing here stops the generation.
using CommandTypes = std::tuple<
    // record arguments
    beautify::Settings, config::Config, std::vector<annotations::InkItem>, std::vector<lib::FileFilter>,
    // answers
    std::nullptr_t, bool, uint64_t, std::string, std::optional<std::string>, std::vector<std::string>,
    std::vector<config::Rgb>, std::vector<lib::HotkeyError>, std::vector<config::ToolbarItem>,
    std::vector<history::SearchItem>, lib::BeautifyOpened, lib::PreviewAnswer, std::vector<lib::StyleThumb>,
    std::vector<lib::WallpaperThumb>, lib::PresetList, std::vector<lib::SensitiveKind>>;

// The JSON names of each enumeration, straight from the tables its
// `to_string` reads.
template <class E> std::span<const char* const> enum_names();
template <> std::span<const char* const> enum_names<config::WatermarkPosition>() {
  return beautify::watermark_position_names();
}
template <> std::span<const char* const> enum_names<beautify::BgKind>() { return beautify::bg_kind_names(); }
template <> std::span<const char* const> enum_names<beautify::FrameKind>() { return beautify::frame_kind_names(); }

// ---- shapes of C++ types ------------------------------------------------------

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_array : std::false_type {};
template <class T, size_t N> struct is_array<std::array<T, N>> : std::true_type {};

template <class T>
concept HasFields = requires(T& t) {
  T::fields(std::declval<int&>(), t);
};
template <class T>
concept HasElements = requires(T& t) {
  T::elements(std::declval<int&>(), t);
};
template <class T>
concept HasKeys = requires(T& t) {
  T::json_keys(std::declval<int&>(), t);
};

template <class T>
constexpr bool IS_NUMBER = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, history::u128>;
template <class T> constexpr bool IS_TEXT = std::is_same_v<T, std::string> || std::is_same_v<T, const char*>;

std::string quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Array element types that are unions need parentheses.
std::string element(const std::string& t) { return t.find(' ') == std::string::npos ? t : "(" + t + ")"; }

class Writer {
 public:
  // The type as other declarations mention it: its page-side name when it has one.
  template <class T> std::string type() {
    if constexpr (TS_NAME<T> != nullptr) {
      used_.insert(TS_NAME<T>);
      return TS_NAME<T>;
    } else {
      return shape<T>();
    }
  }

  // The type spelled out, ignoring its own name.
  template <class T> std::string shape() {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return "null";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (IS_NUMBER<T>) {
      return "number";
    } else if constexpr (IS_TEXT<T>) {
      return "string";
    } else if constexpr (std::is_enum_v<T>) {
      std::string out;
      for (const char* n : enum_names<T>()) out += (out.empty() ? "" : " | ") + quote(n);
      return out;
    } else if constexpr (is_optional<T>::value) {
      return type<typename T::value_type>() + " | null";
    } else if constexpr (is_vector<T>::value) {
      return element(type<typename T::value_type>()) + "[]";
    } else if constexpr (is_array<T>::value) {
      std::string out;
      for (size_t i = 0; i < std::tuple_size_v<T>; ++i) out += (i ? ", " : "") + type<typename T::value_type>();
      return "[" + out + "]";
    } else if constexpr (HasElements<T>) {
      std::string out;
      T sample{};
      auto v = [&](auto& member) { out += (out.empty() ? "" : ", ") + type<std::remove_cvref_t<decltype(member)>>(); };
      T::elements(v, sample);
      return "[" + out + "]";
    } else if constexpr (HasFields<T>) {
      std::string out = "{\n";
      T sample{};
      auto v = [&](const char* key, auto& member) {
        out += "  " + std::string(key) + ": " + type<std::remove_cvref_t<decltype(member)>>() + ";\n";
      };
      T::fields(v, sample);
      return out + "}";
    } else if constexpr (HasKeys<T>) {
      return keyed<T>(false);
    } else {
      static_assert(sizeof(T) == 0, "no page-side type for this C++ type");
    }
  }

  // An object read by key list: required keys plain, the others optional,
  // nullable ones also null. `lead` goes first (an ink shape's `tool`).
  template <class T> std::string keyed(bool inline_form, std::string lead = "") {
    std::vector<std::string> entries;
    if (!lead.empty()) entries.push_back(std::move(lead));
    T sample{};
    auto v = [&](const char* key, auto& member, annotations::Presence p) {
      using P = annotations::Presence;
      entries.push_back(key + std::string(p == P::Required ? ": " : "?: ") +
                        type<std::remove_cvref_t<decltype(member)>>() + (p == P::Nullable ? " | null" : ""));
    };
    T::json_keys(v, sample);
    std::string out;
    for (const auto& e : entries) out += inline_form ? (out.empty() ? "" : "; ") + e : "  " + e + ";\n";
    return inline_form ? "{ " + out + " }" : "{\n" + out + "}";
  }

  template <class T> void define(const char* doc) {
    static_assert(TS_NAME<T> != nullptr);
    defined_.insert(TS_NAME<T>);
    comment(doc);
    const std::string body = shape<T>();
    if constexpr (HasFields<T> || (HasKeys<T> && !std::is_same_v<T, annotations::InkItem>))
      out_ += "export interface " + std::string(TS_NAME<T>) + " " + body + "\n";
    else
      out_ += "export type " + std::string(TS_NAME<T>) + " = " + body + ";\n";
    out_ += "\n";
  }

  // An ink item as it is written: the shape's keys, told apart by `tool`'s
  // name, flattened into one object with the common keys. The core also
  // reads older forms (a tool's index, a style by position); the pages never
  // write them.
  void define_ink() {
    using annotations::InkShape;
    static_assert(std::variant_size_v<InkShape> == annotations::TOOL_NAMES.size());
    std::string tools;
    for (const char* n : annotations::TOOL_NAMES) tools += (tools.empty() ? "" : " | ") + quote(n);
    comment("A drawing tool of the ink layer.");
    out_ += "export type InkTool = " + tools + ";\n\n";
    defined_.insert("InkTool");

    std::string shapes;
    shape_variants(shapes, std::make_index_sequence<std::variant_size_v<InkShape>>{});
    comment("What an ink item draws and where, in source-shot pixels.");
    out_ += "export type InkShape =" + shapes + ";\n\n";
    defined_.insert("InkShape");

    comment("One annotation as `beautify_set_ink` reads it: its shape's keys beside the common ones.");
    out_ += "export type InkItem = InkShape & " + keyed<annotations::InkItem>(true) + ";\n\n";
    defined_.insert(TS_NAME<annotations::InkItem>);
  }

  template <size_t... I> void shape_variants(std::string& out, std::index_sequence<I...>) {
    ((out += "\n  | " + keyed<std::variant_alternative_t<I, annotations::InkShape>>(
                            true, "tool: " + quote(annotations::TOOL_NAMES[I]))),
     ...);
  }

  void toolbar() {
    comment("The toolbar items in their fixed order, as `get_toolbar_items` answers them.");
    out_ += "export const TOOLBAR_ITEMS = [\n";
    for (auto row : config::TOOLBAR_ITEMS) {
      std::string fields;
      auto v = [&](const char* key, const char* value) {
        fields += (fields.empty() ? "" : ", ") + std::string(key) + ": " + quote(value);
      };
      config::ToolbarItem::fields(v, row);
      out_ += "  { " + fields + " },\n";
    }
    out_ += "] as const satisfies readonly ToolbarItem[];\n";
    out_ += "export type ToolbarKey = (typeof TOOLBAR_ITEMS)[number]['key'];\n";
    out_ += "export type ToolbarBar = (typeof TOOLBAR_ITEMS)[number]['bar'];\n\n";
    used_.insert(TS_NAME<config::ToolbarItem>);
  }

  // The TypeScript of a type the command table names (CommandTypes).
  std::optional<std::string> ts_of(std::type_index t) {
    return std::apply([&](auto... sample) { return ts_of_any<decltype(sample)...>(t); }, CommandTypes{});
  }
  template <class... T> std::optional<std::string> ts_of_any(std::type_index t) {
    std::optional<std::string> out;
    ((out = !out && t == std::type_index(typeid(T)) ? std::optional(type<T>()) : out), ...);
    return out;
  }

  // Every command's arguments and answer as the command table declares them.
  std::optional<std::string> commands() {
    lib::Dispatcher d;
    lib::register_all_commands(d);
    const auto names = d.names();

    std::string args_map, results_map, list;
    for (const auto& name : names) {
      const lib::Command* cmd = d.find(name);
      std::string args;
      for (const auto& a : cmd->args) {
        std::string t;
        if (a.record) {
          auto ts = ts_of(*a.record);
          if (!ts) return "argument `" + a.name + "` of `" + name + "` is of a type missing from CommandTypes";
          t = *ts;
        } else {
          switch (a.type) {
            case lib::ArgType::String: t = "string"; break;
            case lib::ArgType::Bool: t = "boolean"; break;
            case lib::ArgType::UInt:
            case lib::ArgType::Number: t = "number"; break;
            case lib::ArgType::Object:
            case lib::ArgType::Array:
            case lib::ArgType::Any:
              return "argument `" + a.name + "` of `" + name +
                     "` takes an object or array without a record type; declare it with record_arg";
          }
        }
        args += (args.empty() ? "" : "; ") + a.name + (a.optional ? "?: " + t + " | null" : ": " + t);
      }
      auto result = ts_of(cmd->result);
      if (!result) return "the answer of `" + name + "` is of a type missing from CommandTypes";
      args_map += "  " + name + ": " + (args.empty() ? "NoArgs" : "{ " + args + " }") + ";\n";
      results_map += "  " + name + ": " + *result + ";\n";
      list += "  " + quote(name) + ",\n";
    }
    comment("A command without arguments.");
    out_ += "export type NoArgs = Record<string, never>;\n\n";
    comment("Every command's arguments, as the core's command table declares them.");
    out_ += "export interface CommandArgs {\n" + args_map + "}\n\n";
    comment("Every command's answer, as the core's command table declares it.");
    out_ += "export interface CommandResults {\n" + results_map + "}\n\n";
    comment("Every command of the core, in name order.");
    out_ += "export const COMMAND_NAMES = [\n" + list + "] as const;\n";
    return std::nullopt;
  }

  // Names mentioned but never declared would leave the file broken for tsc.
  std::optional<std::string> undeclared() const {
    for (const auto& n : used_)
      if (!defined_.count(n)) return n;
    return std::nullopt;
  }

  const std::string& text() const { return out_; }
  void raw(const std::string& s) { out_ += s; }

 private:
  void comment(const char* doc) {
    if (doc && *doc) out_ += std::string("/** ") + doc + " */\n";
  }

  std::string out_;
  std::set<std::string> used_, defined_;
};

std::optional<std::string> generate(std::string& text) {
  Writer w;
  w.raw(std::string(
            "// Generated by tools/page_types.cpp from the core's field lists and command table; do not edit.\n") +
        "// Regenerate after changing a record or a command: build/page_types --write " + OUTPUT + "\n" +
        "// (the test page_types_current fails while this file is stale).\n\n");

  w.define<config::Rgb>("A colour: red, green, blue, each 0-255.");
  w.define<beautify::CanvasSize>("Width and height in pixels.");
  w.define<config::WatermarkPosition>(nullptr);
  w.define<beautify::BgKind>(nullptr);
  w.define<beautify::FrameKind>(nullptr);

  w.define<beautify::Settings>("The flat style of one beautify composition.");
  w.define<beautify::Background>(nullptr);
  w.define<beautify::Preset>("A named style kept in the configuration.");
  w.define<beautify::BeautifyCfg>(nullptr);
  w.define<config::Hotkeys>("Shortcut text per action; empty for none.");
  w.define<config::OverlayCfg>(nullptr);
  w.define<config::OcrCfg>(nullptr);
  w.define<config::PinCfg>(nullptr);
  w.define<config::Watermark>(nullptr);
  w.define<config::HistoryCfg>(nullptr);
  w.define<config::PrivacyCfg>(nullptr);
  w.define<config::Config>("The whole persisted configuration.");

  w.define<config::ToolbarItem>(nullptr);
  w.toolbar();
  w.define<lib::HotkeyError>("A shortcut that could not be registered.");
  w.define<history::TextLine>(nullptr);
  w.define<history::Meta>("The sidecar of a history shot.");
  w.define<history::SearchItem>("One shot as `history_search` lists it.");

  w.define<common::RectF>("x, y, width, height.");
  w.define<common::Placement>("Where a preview put the shot: on the canvas (dest) and in the source (src).");

  w.define<lib::FileFilter>("One entry of a file dialog's type list; extensions without the dot.");

  w.define<lib::BeautifyOpened>("`beautify_open`: the style the window starts from and the shot it shows.");
  w.define<lib::PreviewAnswer>("`beautify_preview`: the number of the stored preview and where the shot sits in it.");
  w.define<lib::StyleThumb>("One ready-made style of `beautify_styles`, with its thumbnail as a data URL.");
  w.define<lib::WallpaperThumb>("One built-in wallpaper of `beautify_wallpapers`; `value` goes into `bg_image`.");
  w.define<lib::PresetList>("`beautify_presets`: the preset names in order and the active one.");
  w.define<lib::SensitiveKind>("A kind of sensitive data the settings page offers.");

  w.define<annotations::Point>("A position in source-shot pixels.");
  w.define<annotations::InkStyle>("Outline and fill options of an ink item.");
  w.define_ink();

  if (auto e = w.commands()) return e;
  if (auto n = w.undeclared()) return "the type " + *n + " is mentioned but never declared";
  text = w.text();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!(args.empty() || (args.size() == 2 && args[0] == "--write"))) {
    std::cerr << "usage: page_types [--write PATH]\n";
    return 2;
  }
  std::string text;
  if (auto e = generate(text)) {
    std::cerr << "page_types: " << *e << "\n";
    return 1;
  }
  if (args.empty()) {
    std::cout << text;
    return std::cout.flush() ? 0 : 1;
  }
  // Written beside the target and renamed, so a failed run leaves the old file.
  const std::filesystem::path path = args[1];
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f.flush()) {
      std::cerr << "page_types: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::cerr << "page_types: " << path << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
