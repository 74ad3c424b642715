// Writes one composed PNG per ready-made style and one per wallpaper into
// ./gallery-png (or the directory given), for looking at.
#include <cstdio>
#include <filesystem>

#include "beautify/compose.h"
#include "beautify/styles.h"
#include "beautify/wallpapers.h"
#include "beautify/watermark.h"
#include "export/export.h"
#include "shot_fixture.h"

// Renders a set of looks from one synthetic shot and saves each as a PNG: ready-made styles,
// wallpapers, background kinds, frames and watermarks. Most go through two local helpers, one that
// renders and saves and one that also draws a watermark in between. Renders that fail there are
// counted and the run goes on, so one bad look does not stop the others. The count decides the
// exit status.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = argc > 1 ? argv[1] : "gallery-png";
  fs::create_directories(dir);
  const common::Image shot = screenshot_like(1440, 900);
  int failures = 0;
  // Keeps going after an error: a failed render or save is reported on stderr under the picture's
  // name and counted.
  auto save = [&](const std::string& name, const beautify::Settings& s) {
    auto c = beautify::render_canvas(shot, s, {beautify::Mode::Preview, 1200});
    if (!c) {
      std::fprintf(stderr, "%s: render failed\n", name.c_str());
      ++failures;
      return;
    }
    auto st = export_::save_image(c->image, (dir / (name + ".png")).string(), 92);
    if (!st) std::fprintf(stderr, "%s: %s\n", name.c_str(), st.error().c_str()), ++failures;
  };
  int i = 0;
  // Files are numbered by position, so a change in the order of the styles changes which look a
  // file name stands for.
  for (const auto& [name, s] : beautify::styled(beautify::Settings{}, shot)) save("style" + std::to_string(i++), s);
  for (const auto& wp : beautify::wallpapers()) {
    beautify::Settings s;
    s.bg_kind = beautify::BgKind::Image;
    // The image field holds a prefixed key here instead of a file path.
    s.bg_image = std::string("wallpaper:") + wp.key;
    save(std::string("wallpaper-") + wp.key, s);
  }
  for (auto kind : {beautify::BgKind::Solid, beautify::BgKind::Linear, beautify::BgKind::Radial}) {
    beautify::Settings s;
    s.bg_kind = kind;
    s.frame = beautify::FrameKind::Ios;
    save(std::string("bg-") + beautify::to_string(kind) + "-ios", s);
  }

  // Frames: every kind, light and dark, the phone both ways with its status bar.
  using beautify::FrameKind;
  // Settings not named here keep their defaults, so the frame pictures differ by kind and tone
  // until a caller changes more.
  auto framed = [](FrameKind k, bool light) {
    beautify::Settings s;
    s.frame = k;
    s.frame_light = light;
    return s;
  };
  for (bool light : {false, true}) {
    const std::string tone = light ? "light" : "dark";
    save("frame-mac-" + tone, framed(FrameKind::MacOs, light));
    auto w = framed(FrameKind::Windows, light);
    w.frame_title = "Отчёт за квартал — Morvane";
    save("frame-windows-" + tone, w);
  }
  {
    auto w = framed(FrameKind::Windows, false);
    w.frame_title = std::string(400, 'W');  // cut with an ellipsis
    save("frame-windows-long-title", w);
    auto p = framed(FrameKind::Ios, false);
    save("frame-ios-portrait", p);
    // The same settings object is changed step by step, so the forced-light picture below also has
    // this carrier, time, battery level and fill.
    p.status_carrier = "Tele2";
    p.status_time = "12:07";
    p.status_battery = 23;
    p.phone_fill = true;
    save("frame-ios-portrait-fill-carrier", p);
    // An explicit value takes the place of the automatic choice of colour.
    p.status_dark = false;
    save("frame-ios-portrait-forced-light", p);
    auto l = framed(FrameKind::Ios, false);
    l.phone_landscape = true;
    save("frame-ios-landscape", l);
  }
  {
    // A dark shot: the automatic status bar turns white.
    common::Image dark = shot;
    // Steps over whole four-byte pixels and inverts three channels, leaving alpha as it was: a
    // value of 246 becomes 9.
    for (size_t i = 0; i < dark.pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c) dark.pixels[i + c] = uint8_t(255 - dark.pixels[i + c]);
    auto p = framed(FrameKind::Ios, false);
    auto c = beautify::render_canvas(dark, p, {beautify::Mode::Preview, 1200});
    if (c) export_::save_image(c->image, (dir / "frame-ios-portrait-dark-shot.png").string(), 92);
  }

  // Watermarks: text and picture at several anchors, drawn as the last stage.
  const std::string logo = (dir / "wm-logo-source.png").string();
  {
    common::Image img(120, 60);
    for (uint32_t y = 0; y < 60; ++y)
      for (uint32_t x = 0; x < 120; ++x) {
        uint8_t* p = img.at(x, y);
        // A disc of radius 28 around (30, 30) joined by a bar to its right, 29 rows high. Pixels
        // outside both get alpha 0, so the logo has a transparent surround.
        const bool inside = (x - 30.0) * (x - 30.0) + (y - 30.0) * (y - 30.0) < 28 * 28 || (x > 60 && y > 15 && y < 45);
        p[0] = uint8_t(2 * x), p[1] = 80, p[2] = uint8_t(255 - 2 * x), p[3] = inside ? 255 : 0;
      }
    // The file must exist before the picture watermarks below, which refer to it by path.
    export_::save_image(img, logo, 92);
  }
  // The watermark goes on after rendering and takes the scale the render ended up with, so that
  // its size can follow the preview and not the full shot.
  auto watermarked = [&](const std::string& name, beautify::Settings s) {
    auto c = beautify::render_canvas(shot, s, {beautify::Mode::Preview, 1200});
    if (!c) return void(++failures);
    beautify::apply_watermark(c->image, s, c->placement.scale);
    export_::save_image(c->image, (dir / (name + ".png")).string(), 92);
  };
  using WP = beautify::WatermarkPosition;
  for (auto [pos, name] : {std::pair{WP::BottomRight, "bottom_right"}, std::pair{WP::Center, "center"},
                           std::pair{WP::TopLeft, "top_left"}}) {
    beautify::Settings s;
    s.wm_enabled = true;
    s.wm_text = "© Morvane";
    s.wm_position = pos;
    if (pos == WP::Center) s.wm_color = {30, 30, 40};  // over the light shot
    watermarked(std::string("wm-text-") + name, s);
  }
  for (auto [pos, name] : {std::pair{WP::TopRight, "top_right"}, std::pair{WP::BottomLeft, "bottom_left"},
                           std::pair{WP::MiddleLeft, "middle_left"}}) {
    beautify::Settings s = framed(FrameKind::Windows, true);
    s.frame_title = "Gallery";
    s.wm_enabled = true;
    s.wm_image = logo;
    // Text is set along with a picture, so the output shows which of the two wins.
    s.wm_text = "not drawn";
    s.wm_position = pos;
    s.wm_opacity = 220;
    watermarked(std::string("wm-picture-") + name, s);
  }
  {
    beautify::Settings s;
    s.wm_enabled = true;
    // Nothing in this program writes this file, so the picture cannot be loaded unless the
    // directory already held one by that name.
    s.wm_image = (dir / "missing.png").string();
    s.wm_text = "falls back to text";
    s.wm_color = {20, 20, 30};
    s.wm_scale = 2;
    watermarked("wm-missing-picture-text", s);
  }
  std::printf("gallery written to %s\n", dir.c_str());
  return failures ? 1 : 0;
}
