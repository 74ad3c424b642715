// Window frames and phone chrome, checked by sampling whole compositions at
// points the frame geometry fixes.
#include <gtest/gtest.h>

#include <cmath>

#include "beautify/compose.h"
#include "beautify/frames.h"
#include "support/pictures.h"
#include "ui_draw/text.h"

namespace beautify {
namespace {

using testing_support::solid;

Rgb at(const common::Image& img, double x, double y) {
  const uint8_t* p = img.at(uint32_t(std::floor(x)), uint32_t(std::floor(y)));
  return {p[0], p[1], p[2]};
}

int luma(Rgb c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; }

// The extreme luminance of the 3 x 3 pixels around a point: thin strokes
// rarely cover one whole pixel.
int brightest(const common::Image& img, double x, double y) {
  int l = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) l = std::max(l, luma(at(img, x + dx, y + dy)));
  return l;
}
int darkest(const common::Image& img, double x, double y) {
  int l = 255;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) l = std::min(l, luma(at(img, x + dx, y + dy)));
  return l;
}

// Export at scale 1 over a flat background without a shadow: output pixels
// equal layout units.
Settings framed(FrameKind kind) {
  Settings s;
  s.frame = kind;
  s.bg_kind = BgKind::Solid;
  s.bg_stops = {{0, 128, 0}};
  s.shadow_alpha = 0;
  s.scale = 1;
  s.padding = 0.05f;
  return s;
}

struct Render {
  common::Image img;
  FrameLayout f;
};

Render render(const common::Image& shot, const Settings& s) {
  const auto layout = layout_canvas(shot.width, shot.height, s, Mode::Export, 0);
  const auto c = render_canvas(shot, s, {});
  if (!layout || !c) ADD_FAILURE() << "no composition";
  return {c ? c->image : common::Image{}, layout ? layout->frame : FrameLayout{}};
}

TEST(WindowsFrame, TitleBarButtonsAndBorderOnAThousandPixelShot) {
  Settings s = framed(FrameKind::Windows);
  s.frame_title = "Report";
  const auto [img, f] = render(solid(1000, 600, {250, 250, 250}), s);
  ASSERT_FALSE(img.empty());
  EXPECT_FLOAT_EQ(f.title, 40);
  EXPECT_FLOAT_EQ(f.radius, 10);
  const double X = f.x, Y = f.y, right = f.x + f.width, cy = Y + 20;
  // Dark body: the glyphs are light at opacity 235, the buttons 57.5 px wide.
  EXPECT_GT(brightest(img, right - 0.5 * 57.5, cy), 110);  // close: the diagonals cross
  EXPECT_LT(brightest(img, right - 1.5 * 57.5, cy), 60);   // maximise: hollow square
  EXPECT_GT(brightest(img, right - 1.5 * 57.5 - 6.25, cy), 150);
  EXPECT_GT(brightest(img, right - 2.5 * 57.5, cy), 110);  // minimise
  EXPECT_LT(brightest(img, right - 2.5 * 57.5, cy - 4), 60);
  EXPECT_LT(brightest(img, right - 3.5 * 57.5, cy), 60);  // room left of the buttons
  // The icon spans X + 20 .. X + 40 in a blue gradient.
  const Rgb icon = at(img, X + 30, cy);
  EXPECT_GT(icon[2], 150);
  EXPECT_LT(icon[0], 100);
  // A 15 px regular title starts at X + 55: nothing between icon and text.
  for (double x = X + 42; x < X + 54; ++x)
    for (double y = cy - 8; y < cy + 8; ++y) ASSERT_LT(luma(at(img, x, y)), 60) << x << "," << y;
  bool ink = false;
  const double text_end = X + 55 + ui_draw::text_width("Report", false, 15);
  for (double x = X + 55; x < text_end; ++x)
    for (double y = cy - 8; y < cy + 8; ++y) ink = ink || luma(at(img, x, y)) > 150;
  EXPECT_TRUE(ink);
  // The shot starts right under the title bar.
  EXPECT_EQ(at(img, X + 500, Y + 300), (Rgb{250, 250, 250}));
  EXPECT_EQ(at(img, X + 500, Y + 41), (Rgb{250, 250, 250}));
}

TEST(WindowsFrame, LightVariantAndBorderOverTheShot) {
  Settings s = framed(FrameKind::Windows);
  s.frame_light = true;
  const auto [img, f] = render(solid(1000, 600, {250, 250, 250}), s);
  const double right = f.x + f.width, cy = f.y + 20;
  EXPECT_LT(darkest(img, right - 0.5 * 57.5, cy), 130);  // dark glyph on a light body
  EXPECT_GT(darkest(img, right - 3.5 * 57.5, cy), 200);
  // Black at opacity 40 over the shot's left column, none further in.
  EXPECT_LT(at(img, f.x, f.y + 300)[0], 240);
  EXPECT_EQ(at(img, f.x + 3, f.y + 300), (Rgb{250, 250, 250}));
}

TEST(WindowsFrame, TitlesThatAreBlankOrTooLong) {
  const common::Image shot = solid(1000, 600, {250, 250, 250});
  Settings s = framed(FrameKind::Windows);
  const auto none = render(shot, s).img;
  s.frame_title = " \t ";
  EXPECT_EQ(render(shot, s).img, none);  // blank: no icon, no text
  s.frame_title = "x";
  EXPECT_NE(render(shot, s).img, none);

  // Shortening: the longest prefix with "…" that fits, or nothing.
  const std::string title = "A rather long window title that will not fit";
  const float px = 15, full = ui_draw::text_width(title, false, px);
  ASSERT_GT(full, 0);
  EXPECT_EQ(fit_title(title, px, full), title);
  const std::string cut = fit_title(title, px, full / 2);
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  const std::string kept = cut.substr(0, cut.size() - 3);
  EXPECT_EQ(title.rfind(kept, 0), 0u);
  EXPECT_LE(ui_draw::text_width(cut, false, px), full / 2);
  EXPECT_GT(ui_draw::text_width(title.substr(0, kept.size() + 1) + "\u2026", false, px), full / 2);
  const float ell = ui_draw::text_width("\u2026", false, px);
  EXPECT_EQ(fit_title(title, px, ell), "\u2026");
  EXPECT_EQ(fit_title(title, px, ell * 0.9f), "");
  // Characters, not bytes, are dropped.
  EXPECT_EQ(fit_title("Отчёт за квартал", px, ui_draw::text_width("Отч\u2026", false, px)), "Отч\u2026");
}

TEST(MacFrame, LightsAndBodyIgnoringTheTitle) {
  const common::Image shot = solid(1000, 600, {250, 250, 250});
  Settings s = framed(FrameKind::MacOs);
  const auto [img, f] = render(shot, s);
  EXPECT_FLOAT_EQ(f.title, 52);
  const double cy = f.y + 26;
  EXPECT_EQ(at(img, f.x + 30, cy), (Rgb{255, 95, 87}));
  EXPECT_EQ(at(img, f.x + 54, cy), (Rgb{255, 189, 46}));
  EXPECT_EQ(at(img, f.x + 78, cy), (Rgb{40, 201, 64}));
  EXPECT_EQ(at(img, f.x + 500, cy), (Rgb{48, 50, 56}));
  s.frame_title = "Ignored";
  EXPECT_EQ(render(shot, s).img, img);
  s.frame_light = true;
  EXPECT_EQ(at(render(shot, s).img, f.x + 500, cy), (Rgb{236, 238, 242}));
}

// Where the phone's status bar puts things, in output pixels.
struct Bar {
  double sw, cy, level_x, level_end;
};
Bar bar_of(const FrameLayout& f) {
  const double sw = f.content_width / 440.0, cy = f.content_y + 29.5 * sw;
  const double bx = f.content_x + f.content_width - 54.6 * sw;
  return {sw, cy, bx + 2 * sw, bx + 23 * sw};
}

TEST(PhoneFrame, StatusBarGlyphColourAndBattery) {
  struct Case {
    const char* name;
    Rgb shot;
    std::optional<bool> dark;
    uint8_t battery;
    bool dark_glyphs, level_start, level_full;
  };
  // clang-format off
  const Case cases[] = {
      {"automatic over white", {255, 255, 255}, std::nullopt, 100, true, true, true},
      {"automatic over black", {0, 0, 0}, std::nullopt, 100, false, true, true},
      {"forced dark over black", {0, 0, 0}, true, 100, true, true, true},
      {"forced light over white", {255, 255, 255}, false, 100, false, true, true},
      {"empty battery", {255, 255, 255}, true, 0, true, false, false},
      {"half battery", {255, 255, 255}, true, 50, true, true, false},
      {"overfull battery", {255, 255, 255}, true, 150, true, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = framed(FrameKind::Ios);
    s.status_dark = c.dark;
    s.status_battery = c.battery;
    const auto [img, f] = render(solid(440, 956, c.shot), s);
    ASSERT_FALSE(f.landscape);
    const Bar b = bar_of(f);
    const int glyph = c.dark_glyphs ? 21 : 255, shot = luma(c.shot);
    auto is = [](int l, int want) { return std::abs(l - want) < 30; };
    EXPECT_TRUE(is(luma(at(img, b.level_x + 1.5 * b.sw, b.cy)), c.level_start ? glyph : shot));
    EXPECT_TRUE(is(luma(at(img, b.level_end - 1.5 * b.sw, b.cy)), c.level_full ? glyph : shot));
    // The Wi-Fi dot sits 0.52 rho below the centre line, right of the signal.
    const double wx = b.level_x - 2 * b.sw - 8 * b.sw - 19.2 * b.sw;
    EXPECT_TRUE(is(luma(at(img, wx + 9.6 * b.sw, b.cy + 0.52 * 9.6 * b.sw)), glyph));
    // The camera island, black under the glass highlight, centred at the top.
    EXPECT_LT(luma(at(img, f.content_x + f.content_width / 2, f.content_y + 29.5 * b.sw)), 25);
  }
}

TEST(PhoneFrame, StatusBarTimeAndCarrier) {
  Settings s = framed(FrameKind::Ios);
  s.status_dark = true;
  const common::Image shot = solid(440, 956, {255, 255, 255});
  const auto [img, f] = render(shot, s);
  const Bar b = bar_of(f);
  // "9:41" bold at 17 sw, centred in the room left of the island.
  const float px = 17 * float(b.sw), tw = ui_draw::text_width("9:41", true, px);
  const double tx = std::max(f.content_x + ((f.content_width - 125 * b.sw) / 2 - tw) / 2, f.content_x + 27 * b.sw);
  int dark_in = 0, dark_before = 0;
  for (double y = b.cy - 6 * b.sw; y < b.cy + 6 * b.sw; ++y) {
    for (double x = tx; x < tx + tw; ++x) dark_in += luma(at(img, x, y)) < 100;
    for (double x = f.content_x + 30; x < tx - 2; ++x) dark_before += luma(at(img, x, y)) < 100;
  }
  EXPECT_GT(dark_in, 20);
  EXPECT_EQ(dark_before, 0);
  s.status_time = "  ";  // blank: the default time
  EXPECT_EQ(render(shot, s).img, img);
  s.status_carrier = "Tele2";
  EXPECT_NE(render(shot, s).img, img);
}

TEST(PhoneFrame, LandscapeHasAnUprightIslandAndNoStatusBar) {
  Settings s = framed(FrameKind::Ios);
  s.phone_landscape = true;
  s.status_dark = true;
  const common::Image shot = solid(956, 440, {255, 255, 255});
  const auto [img, f] = render(shot, s);
  ASSERT_TRUE(f.landscape);
  const double unit = f.u / 440.0;
  // The island stands upright along the left edge (black under the glass).
  EXPECT_LT(luma(at(img, f.content_x + 29.5 * unit, f.content_y + f.content_height / 2)), 25);
  EXPECT_LT(luma(at(img, f.content_x + 29.5 * unit, f.content_y + f.content_height / 2 + 55 * unit)), 25);
  EXPECT_GT(luma(at(img, f.content_x + 29.5 * unit, f.content_y + f.content_height / 2 + 70 * unit)), 240);
  EXPECT_GT(luma(at(img, f.content_x + 80 * unit, f.content_y + f.content_height / 2)), 240);
  s.status_bar = false;
  EXPECT_EQ(render(shot, s).img, img);
}

TEST(PhoneFrame, BodyButtonsAndGlass) {
  Settings s = framed(FrameKind::Ios);
  s.padding = 0.1f;
  const auto [img, f] = render(solid(440, 956, {255, 255, 255}), s);
  const double unit = f.u / 440.0, t = 2.8 * unit, L = f.height;
  const Rgb bg{0, 128, 0};
  // Buttons stick out 0.6 t: three on the left, one on the right.
  EXPECT_NE(at(img, f.x - 0.3 * t, f.y + (0.255 + 0.0475) * L), bg);
  EXPECT_EQ(at(img, f.x - 0.3 * t, f.y + 0.24 * L), bg);  // between buttons
  EXPECT_NE(at(img, f.x + f.width + 0.3 * t, f.y + (0.28 + 0.0575) * L), bg);
  EXPECT_EQ(at(img, f.x + f.width + 0.3 * t, f.y + 0.2 * L), bg);
  // The bezel between body and screen is the near-black glass.
  const Rgb glass = at(img, f.x + f.width / 2, f.y + 7 * unit);
  EXPECT_LT(luma(glass), 20);
  // The highlight brightens the screen's top-left, not its bottom-right.
  const common::Image dark_shot = solid(440, 956, {0, 0, 0});
  const auto [dimg, df] = render(dark_shot, s);
  EXPECT_GT(luma(at(dimg, df.content_x + 60 * unit, df.content_y + 80 * unit)), 10);
  EXPECT_EQ(at(dimg, df.content_x + df.content_width - 60 * unit, df.content_y + df.content_height - 60 * unit),
            (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace beautify
