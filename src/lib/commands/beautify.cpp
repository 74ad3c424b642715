// Commands of the beautify window: its starting state, previews, styles,
// wallpapers, ink and crop, loading pictures, export, and the presets and
// remembered settings kept in the configuration.
#include <algorithm>
#include <cctype>
#include <memory>

#include "annotations/model.h"
#include "beautify/background.h"
#include "beautify/compose.h"
#include "beautify/session.h"
#include "beautify/settings.h"
#include "beautify/styles.h"
#include "beautify/thumb.h"
#include "common/base64.h"
#include "common/log.h"
#include "config/look.h"
#include "config/store.h"
#include "export/export.h"
#include "lib/app.h"
#include "lib/commands/answers.h"
#include "lib/commands/typed.h"
#include "lib/pins.h"
#include "lib/shell.h"
#include "lib/windows.h"

namespace lib {
namespace {

using beautify::Settings;
namespace json = common::json;

// ---- arguments and answers -------------------------------------------------

// The style the window sends; the dispatcher has read it as a whole record,
// so one that does not read is refused before anything changes.
const Settings& settings_of(const Args& args) { return args.record<Settings>("settings"); }

common::Result<std::string> png_data_url(const common::Image& img) {
  auto png = export_::png_bytes(img);
  if (!png) return common::err(png.error());
  return "data:image/png;base64," + common::base64_encode(*png);
}

// ---- the window's state ------------------------------------------------------

common::Result<BeautifyOpened> beautify_open(App& app, const Args&) {
  uint32_t w = 0, h = 0;
  common::PixelRect trim;
  auto st = app.beautify().with_beautify_image([&](const common::Image& img) {
    w = img.width, h = img.height;
    trim = beautify::trim_rect(img);
  });
  if (!st) return common::err(st.error());
  const common::PixelRect whole{0, 0, w, h};
  const bool can_trim = trim != whole;
  const bool can_center = trim.width && trim.height && trim != whole &&
                          (2ull * trim.x + trim.width != w || 2ull * trim.y + trim.height != h);
  const auto cfg = config::current();
  return BeautifyOpened{w, h, cfg->beautify.last ? *cfg->beautify.last : config::settings_from_config(*cfg), can_trim,
                        can_center};
}

common::Result<PreviewAnswer> beautify_preview(App& app, const Args& args) {
  const uint32_t side = std::clamp<uint64_t>(args["maxSide"].get<uint64_t>(), 160, 2400);
  auto comp = app.beautify().beautify_compose(settings_of(args), beautify::Mode::Preview, side);
  if (!comp) return common::err(comp.error());
  auto png = export_::png_bytes((*comp)->image);
  if (!png) return common::err(png.error());
  auto gen = app.beautify().store_preview(std::move(*png));
  if (!gen) return common::err(gen.error());
  return PreviewAnswer{*gen, (*comp)->placement};
}

// Every address of the scheme names the newest preview; the generation number
// in it only keeps the web view from answering from its cache.
SchemeResponse serve_preview(App& app, const std::string&) {
  SchemeResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", "*"}};
  if (auto bytes = app.beautify().preview_bytes()) r.body = *bytes;
  return r;
}

common::Result<std::vector<StyleThumb>> beautify_styles(App& app, const Args& args) {
  const Settings& current = settings_of(args);
  const uint32_t side = std::clamp<uint64_t>(args["side"].get<uint64_t>(), 48, 400);
  const auto crop = app.beautify().beautify_crop();
  std::vector<std::pair<std::string, Settings>> styles;
  std::optional<beautify::ThumbShot> shot;
  // The image is held only to pick the styles' colours and to shrink the
  // shot once; the six thumbnails are rendered from that small copy.
  auto st = app.beautify().with_beautify_image([&](const common::Image& img) {
    styles = beautify::styled(current, img);
    shot = beautify::thumb_shot(img, crop, side);
  });
  if (!st) return common::err(st.error());
  if (!shot) return common::err("render failed");

  std::vector<StyleThumb> out;
  for (auto& [name, settings] : styles) {
    Settings copy = settings;
    copy.padding = std::min(2.0f * copy.padding, 0.2f);
    copy.aspect = 1.5f;
    copy.canvas_size.reset();
    std::vector<std::string> problems;
    const auto pictures = beautify::load_style_pictures(copy, &app.beautify().pictures(), problems);
    for (const auto& p : problems) common::report(p);
    auto thumb = beautify::render_thumb(*shot, copy, side, pictures);
    if (!thumb) return common::err("render failed");
    auto url = png_data_url(*thumb);
    if (!url) return common::err(url.error());
    out.push_back({name, settings, std::move(*url)});
  }
  return out;
}

common::Result<std::vector<WallpaperThumb>> beautify_wallpapers(App&, const Args&) {
  std::vector<WallpaperThumb> out;
  for (const auto& wp : beautify::wallpaper_thumbs(96, 64)) {
    auto url = png_data_url(wp.image);
    if (!url) return common::err(url.error());
    out.push_back({"wallpaper:" + wp.key, wp.name, std::move(*url)});
  }
  return out;
}

common::Result<std::vector<beautify::Rgb>> beautify_auto_colors(App& app, const Args&) {
  std::vector<beautify::Rgb> stops;
  auto st = app.beautify().with_beautify_image([&](const common::Image& img) { stops = beautify::auto_stops(img); });
  if (!st) return common::err(st.error());
  return stops;
}

common::Result<std::nullptr_t> beautify_set_ink(App& app, const Args& args) {
  if (auto st = app.beautify().set_beautify_ink(args.record<std::vector<annotations::InkItem>>("items")); !st)
    return common::err(st.error());
  return nullptr;
}

// No ratio (absent or null) shows the whole shot.
common::Result<std::nullptr_t> beautify_set_ratio(App& app, const Args& args) {
  uint32_t w = 0, h = 0;
  auto st = app.beautify().with_beautify_image([&](const common::Image& img) { w = img.width, h = img.height; });
  if (!st) return common::err(st.error());
  std::optional<double> ratio;
  if (args.has("ratio")) ratio = args["ratio"].get<double>();
  if (auto set = app.beautify().set_beautify_crop(beautify::ratio_crop(w, h, ratio)); !set)
    return common::err(set.error());
  return nullptr;
}

common::Result<std::nullptr_t> beautify_load_file(App& app, const Args& args) {
  auto picture = beautify::load_picture(args["path"].get_ref<const std::string&>());
  if (!picture) return common::err(picture.error());
  app.beautify().set_beautify_image(std::move(*picture));
  app.drag_files().new_shot();
  return nullptr;
}

common::Result<std::nullptr_t> beautify_open_file(App& app, const Args& args) {
  auto picture = beautify::load_picture(args["path"].get_ref<const std::string&>());
  if (!picture) return common::err(picture.error());
  // The window opens on the main thread; the page gets its answer now.
  auto img = std::make_shared<common::Image>(std::move(*picture));
  app.shell().run_on_main([&app, img] { open_beautify(app, std::move(*img)); });
  return nullptr;
}

bool is_jpeg(const std::string& format) {
  return format.size() == 4 && std::equal(format.begin(), format.end(), "jpeg",
                                          [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

// `action`: "copy", "save" or "pin".
common::Result<std::nullptr_t> beautify_export(App& app, const Args& args) {
  const Settings& s = settings_of(args);
  auto comp = app.beautify().beautify_compose(s, beautify::Mode::Export, 0);
  if (!comp) return common::err(comp.error());
  const auto& action = args["action"].get_ref<const std::string&>();
  if (action == "pin") {
    if (auto st = pin_picture(app, (*comp)->image); !st) return common::err(st.error());
    return nullptr;
  }
  if (action != "save") {
    if (auto st = app.shell().set_clipboard_image((*comp)->image); !st) return common::err(st.error());
    return nullptr;
  }
  const bool jpeg = is_jpeg(s.format);
  const FileFilter png_filter{"PNG", {"png"}}, jpeg_filter{"JPEG", {"jpg", "jpeg"}};
  std::vector<FileFilter> filters = jpeg ? std::vector{jpeg_filter, png_filter} : std::vector{png_filter, jpeg_filter};
  // The dialog blocks until the user answers; the page must not wait for it.
  // The picture may be the cached one, which the next composition leaves
  // as it is: shared, not copied.
  app.shell().run_in_background(
      [&shell = app.shell(), picture = std::move(*comp), quality = s.quality, jpeg, filters = std::move(filters)] {
        common::set_thread_name("beautify-save");
        auto path = shell.save_dialog("Сохранить изображение", jpeg ? "screenshot.jpg" : "screenshot.png", filters);
        if (!path) return;
        if (auto st = export_::save_image(picture->image, *path, quality); !st)
          common::report("[beautify] save: " + st.error());
      });
  return nullptr;
}

// The path of a PNG of the look, kept while look and ink stay the same.
common::Result<std::string> beautify_drag_prepare(App& app, const Args& args) {
  return app.drag_files().prepare(app.beautify(), settings_of(args));
}

// Waits, on its worker, for the drag to end: the page keeps its own drops
// away from the window meanwhile.
common::Result<std::nullptr_t> beautify_drag_start(App& app, const Args&) {
  auto path = app.drag_files().current();
  if (!path) return common::err(path.error());
  if (auto st = app.shell().start_file_drag(beautify_window_spec().label, *path); !st) return common::err(st.error());
  return nullptr;
}

// ---- presets and remembered settings -----------------------------------------

common::Result<std::nullptr_t> commit(config::Config cfg) {
  if (auto st = config::replace(std::move(cfg)); !st) return common::err(st.error());
  return nullptr;
}

// Length in bytes of a Unicode white-space character at `p`, else 0.
size_t space_at(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto cp_at = [&](size_t n) -> uint32_t {
    if (i + n > s.size()) return 0;
    uint32_t cp = n == 2 ? c & 0x1F : c & 0x0F;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
  };
  if ((c & 0xE0) == 0xC0) {
    const uint32_t cp = cp_at(2);
    return cp == 0x85 || cp == 0xA0 ? 2 : 0;
  }
  if ((c & 0xF0) == 0xE0) {
    const uint32_t cp = cp_at(3);
    const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    return space ? 3 : 0;
  }
  return 0;
}

std::string trim_spaces(const std::string& s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const size_t n = space_at(s, begin);
    if (!n) break;
    begin += n;
  }
  // From the end: find the last character that is not white space by
  // walking forward, since UTF-8 is only decodable in that direction.
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    const size_t n = space_at(s, i);
    if (n) {
      i += n;
      continue;
    }
    size_t len = 1;
    while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
    i += len;
    end = i;
  }
  return s.substr(begin, end - begin);
}

common::Result<PresetList> beautify_presets(App&, const Args&) {
  const auto cfg = config::current();
  PresetList out;
  for (const auto& p : cfg->beautify.presets) out.names.push_back(p.name);
  out.active = cfg->beautify.active_preset;
  return out;
}

common::Result<std::nullptr_t> beautify_add_preset(App&, const Args& args) {
  const std::string name = trim_spaces(args["name"].get_ref<const std::string&>());
  if (name.empty()) return common::err("Нужно имя пресета");
  config::Config cfg = *config::current();
  auto& presets = cfg.beautify.presets;
  if (std::none_of(presets.begin(), presets.end(), [&](const beautify::Preset& p) { return p.name == name; })) {
    beautify::Preset fresh;
    fresh.name = name;
    presets.push_back(std::move(fresh));
  }
  cfg.beautify.active_preset = name;
  if (auto r = commit(std::move(cfg)); !r) return r;
  config::Config with_look = *config::current();
  config::save_look(with_look, settings_of(args));
  return commit(std::move(with_look));
}

common::Result<std::nullptr_t> beautify_delete_preset(App&, const Args& args) {
  const auto& name = args["name"].get_ref<const std::string&>();
  config::Config cfg = *config::current();
  auto& presets = cfg.beautify.presets;
  if (presets.size() <= 1) return common::err("Последний пресет удалить нельзя");
  std::erase_if(presets, [&](const beautify::Preset& p) { return p.name == name; });
  if (presets.empty()) return common::err("Последний пресет удалить нельзя");
  if (cfg.beautify.active_preset == name) cfg.beautify.active_preset = presets.front().name;
  return commit(std::move(cfg));
}

// The preset's style, keeping the watermark the window shows.
common::Result<Settings> beautify_use_preset(App&, const Args& args) {
  const auto& name = args["name"].get_ref<const std::string&>();
  config::Config cfg = *config::current();
  const auto& presets = cfg.beautify.presets;
  if (std::none_of(presets.begin(), presets.end(), [&](const beautify::Preset& p) { return p.name == name; }))
    return common::err("Пресет \"" + name + "\" не найден");
  cfg.beautify.active_preset = name;
  if (auto r = commit(std::move(cfg)); !r) return common::err(r.error());
  Settings out = config::settings_from_config(*config::current());
  // The watermark stays what the window shows; presets do not carry one.
  beautify::for_each_watermark_field(out, settings_of(args), beautify::assign_field);
  return out;
}

common::Result<std::nullptr_t> beautify_remember(App&, const Args& args) {
  const Settings& s = settings_of(args);
  const auto current = config::current();
  // The page sends this after every change; an unchanged look costs no write.
  if (current->beautify.last && *current->beautify.last == s) return nullptr;
  config::Config cfg = *current;
  cfg.beautify.last = s;
  return commit(std::move(cfg));
}

common::Result<std::nullptr_t> beautify_save_defaults(App&, const Args& args) {
  config::Config cfg = *config::current();
  config::save_look(cfg, settings_of(args));
  return commit(std::move(cfg));
}

}  // namespace

void register_beautify_commands(Dispatcher& d) {
  const ArgSpec settings = record_arg<Settings>("settings");
  // Composing, encoding and reading files take long enough to freeze the
  // window: these run on worker threads.
  d.add(command("beautify_open", {}, beautify_open));
  d.add(command("beautify_preview", {settings, {"maxSide", ArgType::UInt}}, beautify_preview, true));
  d.add(command("beautify_styles", {settings, {"side", ArgType::UInt}}, beautify_styles, true));
  d.add(command("beautify_wallpapers", {}, beautify_wallpapers, true));
  d.add(command("beautify_auto_colors", {}, beautify_auto_colors, true));
  // Ink is read leniently, as older pages and stored edits wrote it.
  d.add(command("beautify_set_ink", {record_arg<std::vector<annotations::InkItem>>("items", annotations::parse_ink)},
                beautify_set_ink, true));
  d.add(command("beautify_set_ratio", {{"ratio", ArgType::Number, true}}, beautify_set_ratio));
  d.add(command("beautify_load_file", {{"path", ArgType::String}}, beautify_load_file, true));
  d.add(command("beautify_open_file", {{"path", ArgType::String}}, beautify_open_file, true));
  d.add(command("beautify_export", {settings, {"action", ArgType::String}}, beautify_export, true));
  d.add(command("beautify_drag_prepare", {settings}, beautify_drag_prepare, true));
  d.add(command("beautify_drag_start", {}, beautify_drag_start, true));

  d.add(command("beautify_presets", {}, beautify_presets));
  d.add(command("beautify_add_preset", {{"name", ArgType::String}, settings}, beautify_add_preset));
  d.add(command("beautify_delete_preset", {{"name", ArgType::String}}, beautify_delete_preset));
  d.add(command("beautify_use_preset", {{"name", ArgType::String}, settings}, beautify_use_preset));
  d.add(command("beautify_remember", {settings}, beautify_remember));
  d.add(command("beautify_save_defaults", {settings}, beautify_save_defaults));

  d.add_scheme("preview", serve_preview);
}

}  // namespace lib
