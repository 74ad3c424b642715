// Compositions checked by sampling their pixels where the stages fix them,
// and the geometry of a composition: canvas size and scale, frames, crops,
// trimming and centring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "beautify/background.h"
#include "beautify/compose.h"
#include "beautify/mask_bands.h"
#include "common/codec.h"
#include "common/json.h"
#include "common/parallel.h"
#include "export/export.h"
#include "support/pictures.h"

namespace beautify {
namespace {

using testing_support::framed;
using testing_support::marked;

Rgb rgb_at(const common::Image& img, float x, float y) {
  const uint8_t* p = img.at(uint32_t(x), uint32_t(y));
  return {p[0], p[1], p[2]};
}

Settings solid(Rgb c) {
  Settings s;
  s.bg_kind = BgKind::Solid;
  s.bg_stops = {c};
  return s;
}

// The vectorised conversion to straight alpha against the plain loop, over
// opaque runs broken by translucent and empty pixels at every position.
TEST(Compose, StraightAlphaMatchesThePlainLoop) {
  std::vector<uint32_t> px;
  uint32_t seed = 7;
  for (int i = 0; i < 1003; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t a = (i % 9 == 4) ? seed >> 24 : (i % 13 == 0 ? 0 : 255);
    const uint32_t c = (seed >> 8) & 0xffffff;
    auto ch = [&](int sh) { return std::min((c >> sh) & 255, a); };
    px.push_back(a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0));
  }
  std::vector<uint32_t> plain = px;
  to_straight_rgba(reinterpret_cast<uint8_t*>(px.data()), px.size());
  to_straight_rgba_plain(reinterpret_cast<uint8_t*>(plain.data()), plain.size());
  EXPECT_EQ(px, plain);
}

TEST(Compose, ShotBackgroundAndShadowLandWhereLaidOut) {
  Settings s = solid({200, 220, 240});
  s.scale = 1;
  s.shadow_dy = 16;
  const auto c = render_canvas(marked(400, 200), s, {});
  ASSERT_TRUE(c);
  const auto& img = c->image;
  EXPECT_EQ(img.width, 472u);  // pad = round(400 * 0.09) = 36
  EXPECT_EQ(c->placement.dest, (common::RectF{36, 36, 400, 200}));
  EXPECT_EQ(c->placement.src, (common::RectF{0, 0, 400, 200}));
  EXPECT_EQ(rgb_at(img, 60, 60), (Rgb{250, 250, 20}));  // marker block
  EXPECT_EQ(rgb_at(img, 300, 200), (Rgb{30, 60, 90}));  // body
  EXPECT_EQ(rgb_at(img, 2, 2), (Rgb{200, 220, 240}));   // background far from the shadow
  // The rounded corner shows the background; the shadow darkens below the
  // shot more than above it.
  EXPECT_GT(rgb_at(img, 36, 36)[0], 150);
  const Rgb below = rgb_at(img, 236, 246), above = rgb_at(img, 236, 26);
  EXPECT_LT(below[0], above[0]);
  EXPECT_LT(below[0], 200);
  for (size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 255);
}

TEST(Compose, BareLeavesTheOutsideTransparent) {
  Settings s = solid({200, 220, 240});
  s.bare = true;
  s.scale = 1;
  s.padding = 0.3f;
  s.square = true;
  const auto c = render_canvas(marked(300, 100), s, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->image.width, 300u);
  EXPECT_EQ(c->image.height, 100u);
  EXPECT_EQ(c->image.at(0, 0)[3], 0);  // cut away by the corner radius
  EXPECT_EQ(c->image.at(150, 50)[3], 255);
  // Partly covered corner pixels come out in straight alpha: the colour of
  // the shot, not darkened by coverage.
  const uint8_t* edge = c->image.at(3, 3);
  ASSERT_GT(edge[3], 0);
  ASSERT_LT(edge[3], 255);
  EXPECT_NEAR(edge[0], 250, 2);
}

TEST(Compose, FramesPlaceTheShot) {
  Settings s = solid({255, 255, 255});
  s.scale = 1;
  s.shadow_alpha = 0;
  s.frame = FrameKind::MacOs;
  auto c = render_canvas(marked(1000, 500), s, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->placement.dest, (common::RectF{90, 142, 1000, 500}));
  // The lower corners follow the window's rounding (R = 18).
  EXPECT_EQ(rgb_at(c->image, 91, 641), (Rgb{255, 255, 255}));
  EXPECT_EQ(rgb_at(c->image, 600, 641), (Rgb{30, 60, 90}));
  EXPECT_EQ(rgb_at(c->image, 91, 143), (Rgb{250, 250, 20}));  // square upper corners

  // Phone: the screen is filled with the shot's border colour around the
  // fitted shot.
  s.frame = FrameKind::Ios;
  s.phone_landscape = false;
  c = render_canvas(marked(400, 400), s, {});
  ASSERT_TRUE(c);
  const common::RectF d = c->placement.dest;
  EXPECT_FLOAT_EQ(d.width, 400);
  EXPECT_GT(d.y, 100);
  // The glass highlight brightens the top left of the screen a little, so the
  // exact checks sample the lower half.
  EXPECT_EQ(rgb_at(c->image, d.x + 200, d.y + d.height + 40), (Rgb{30, 60, 90}));  // screen fill below the shot
  EXPECT_EQ(rgb_at(c->image, d.x + 380, d.y + 380), (Rgb{30, 60, 90}));
  const Rgb marker = rgb_at(c->image, d.x + 20, d.y + 20);
  EXPECT_NEAR(marker[0], 250, 16);
  EXPECT_NEAR(marker[1], 250, 16);
  EXPECT_NEAR(marker[2], 20, 16);
}

TEST(Compose, ExportScaleAndPreviewSide) {
  Settings s = solid({0, 0, 0});
  const auto big = render_canvas(marked(1000, 500), s, {});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->image.width, 2360u);
  EXPECT_EQ(big->image.height, 1360u);
  EXPECT_FLOAT_EQ(big->placement.scale, 2);
  EXPECT_EQ(big->placement.dest, (common::RectF{180, 180, 2000, 1000}));
  const auto small = render_canvas(marked(1000, 500), s, {Mode::Preview, 590});
  EXPECT_EQ(small->image.width, 590u);
  EXPECT_EQ(small->image.height, 340u);
  // The marker survives the down-scale at its place.
  EXPECT_EQ(rgb_at(small->image, 45 + 60, 45 + 30), (Rgb{250, 250, 20}));
  s.canvas_size = CanvasSize{1080, 1350};
  const auto exact = render_canvas(marked(333, 777), s, {});
  EXPECT_EQ(exact->image.width, 1080u);
  EXPECT_EQ(exact->image.height, 1350u);
}

// Values a style may carry but no control offers: each limited where it is
// used, so that the picture is what the largest sensible value gives.
TEST(Compose, ExtremeValuesAreLimitedWhereTheyAreUsed) {
  const common::Image shot = marked(200, 120);
  const auto picture = [&](void (*edit)(Settings&)) {
    Settings s;
    s.scale = 1;
    edit(s);
    auto c = compose(shot, s, {});
    EXPECT_TRUE(c.ok()) << c.error();
    return c.ok() ? c->image : common::Image();
  };
  const struct {
    const char* name;
    void (*extreme)(Settings&);
    void (*largest)(Settings&);
  } cases[] = {
      {"shadow blur", [](Settings& s) { s.shadow_blur = 1e12f; }, [](Settings& s) { s.shadow_blur = 2000; }},
      {"shadow offset", [](Settings& s) { s.shadow_dy = 3e38f; }, [](Settings& s) { s.shadow_dy = 16000; }},
      {"shadow offset up", [](Settings& s) { s.shadow_dy = -1.1e9f; }, [](Settings& s) { s.shadow_dy = -16000; }},
      {"watermark margin", [](Settings& s) { s.wm_enabled = true, s.wm_text = "mark", s.wm_margin = -3e38f; },
       [](Settings& s) { s.wm_enabled = true, s.wm_text = "mark", s.wm_margin = -32767; }},
      {"corner radius", [](Settings& s) { s.radius = 3e38f; }, [](Settings& s) { s.radius = 1e6f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const common::Image got = picture(c.extreme);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, picture(c.largest));
  }
}

TEST(Compose, PicturesBeyondTheBudgetAreRefusedBeforePainting) {
  Settings s;
  s.canvas_size = CanvasSize{16000, 16000};
  const auto refused = compose(marked(100, 100), s, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "picture too large: 16000×16000 (at most 160 megapixels)");
}

// Stages split their rows (and the shadow's columns) across cores; every
// band is done as the single loop does it, so the bytes do not change.
TEST(Compose, TheSamePictureOnAnyNumberOfCores) {
  const common::Image shot = testing_support::random_pixels(700, 430, 5, true);
  const struct {
    const char* name;
    void (*edit)(Settings&);
  } cases[] = {
      {"gradient and shadow", [](Settings&) {}},
      {"radial, window frame", [](Settings& s) { s.bg_kind = BgKind::Radial, s.frame = FrameKind::MacOs; }},
      {"wallpaper, dimmed, phone",
       [](Settings& s) {
         s.bg_kind = BgKind::Image, s.bg_image = "wallpaper:sonoma", s.bg_dim = 0.3f, s.frame = FrameKind::Ios;
       }},
      {"big blur shadow", [](Settings& s) { s.shadow_blur = 300, s.shadow_dy = -40; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    c.edit(s);
    common::detail::set_parallelism(1);
    const auto single = compose(shot, s, {});
    common::detail::set_parallelism(3);
    const auto banded = compose(shot, s, {});
    common::detail::set_parallelism(0);
    ASSERT_TRUE(single.ok() && banded.ok());
    EXPECT_TRUE(single->image == banded->image);
  }
}

// The shot's outline and the shadow are masked in bands (top, bottom, one
// row for the alike rows between): the picture must be the one the whole
// masks make, wherever the outline's edges fall between pixels.
TEST(Compose, MasksInBandsGiveTheWholeMasksPicture) {
  const common::Image opaque = testing_support::random_pixels(700, 430, 11, false);
  const common::Image translucent = testing_support::random_pixels(330, 520, 12, true);
  const common::Image strip = testing_support::random_pixels(400, 60, 13, false);
  const struct {
    const char* name;
    const common::Image* shot;
    void (*edit)(Settings&);
    bool banded;
  } cases[] = {
      {"rounded corners at scale 1.37", &opaque, [](Settings& s) { s.scale = 1.37f, s.radius = 17.5f; }, true},
      {"window frame", &opaque, [](Settings& s) { s.frame = FrameKind::MacOs, s.scale = 1.5f; }, true},
      {"phone, shot fitted inside the screen", &opaque, [](Settings& s) { s.frame = FrameKind::Ios; }, true},
      {"square corners, translucent shot", &translucent, [](Settings& s) { s.radius = 0, s.scale = 0.77f; }, true},
      {"shadow moved up, large blur", &opaque, [](Settings& s) { s.shadow_blur = 90, s.shadow_dy = -25; }, true},
      {"too short for bands", &strip, [](Settings& s) { s.scale = 0.5f, s.radius = 20, s.shadow_blur = 0; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.frame = FrameKind::None;
    c.edit(s);
    detail::set_whole_masks(true);
    const auto whole = compose(*c.shot, s, {});
    detail::set_whole_masks(false);
    const unsigned before = detail::banded_masks();
    const auto banded = compose(*c.shot, s, {});
    ASSERT_TRUE(whole.ok() && banded.ok());
    EXPECT_EQ(detail::banded_masks() > before, c.banded);
    EXPECT_TRUE(whole->image == banded->image);
  }
}

// ---- layout, trimming and centring -----------------------------------------

struct LayoutCase {
  const char* name;
  uint32_t w, h;
  void (*edit)(Settings&);
  bool preview;
  uint32_t side;
  float cw, ch, s;
  uint32_t out_w, out_h;
};

TEST(Layout, CanvasSizeAndScale) {
  // clang-format off
  const LayoutCase cases[] = {
      {"plain", 1000, 500, [](Settings&) {}, false, 0, 1180, 680, 2, 2360, 1360},
      {"square", 1000, 500, [](Settings& s) { s.square = true; }, false, 0, 1180, 1180, 2, 2360, 2360},
      {"aspect wins over square", 1000, 500, [](Settings& s) { s.aspect = 0.8f, s.square = true; }, false, 0, 1180,
       1475, 2, 2360, 2950},
      {"padding above half", 1000, 500, [](Settings& s) { s.padding = 0.7f; }, false, 0, 2000, 1500, 2, 4000, 3000},
      {"negative padding", 1000, 500, [](Settings& s) { s.padding = -1; }, false, 0, 1000, 500, 2, 2000, 1000},
      {"bare ignores margin and ratio", 1000, 500,
       [](Settings& s) { s.bare = true, s.aspect = 1, s.canvas_size = CanvasSize{50, 50}; }, false, 0, 1000, 500, 2,
       2000, 1000},
      {"limited to 16000", 6000, 4000, [](Settings& s) { s.padding = 0, s.scale = 4; }, false, 0, 6000, 4000,
       16000.0f / 6000, 16000, 10667},
      {"scale limited to 0.5", 1000, 500, [](Settings& s) { s.padding = 0, s.scale = 0.1f; }, false, 0, 1000, 500, 0.5f,
       500, 250},
      {"preview never enlarges", 1500, 1000, [](Settings& s) { s.padding = 0; }, true, 2400, 1500, 1000, 1, 1500, 1000},
      {"preview fits the side", 3000, 1000, [](Settings& s) { s.padding = 0; }, true, 1600, 3000, 1000,
       1600.0f / 3000, 1600, 533},
      {"canvas size exact", 1000, 500, [](Settings& s) { s.canvas_size = CanvasSize{1080, 1350}; }, false, 0, 1180,
       1475, 1080.0f / 1180, 1080, 1350},
      {"canvas size with a zero side is ignored", 1000, 500, [](Settings& s) { s.canvas_size = CanvasSize{0, 1350}; },
       false, 0, 1180, 680, 2, 2360, 1360},
      {"oversized canvas size keeps only its ratio", 1000, 500,
       [](Settings& s) { s.canvas_size = CanvasSize{20000, 100}, s.scale = 0.5f; }, false, 0, 136000, 680,
       16000.0f / 136000, 16000, 80},
      {"mac_os title bar", 1000, 500, [](Settings& s) { s.frame = FrameKind::MacOs, s.padding = 0; }, false, 0, 1000,
       552, 2, 2000, 1104},
      {"windows title bar", 1000, 500, [](Settings& s) { s.frame = FrameKind::Windows, s.padding = 0; }, false, 0,
       1000, 540, 2, 2000, 1080},
  };
  // clang-format on
  for (const auto& c : cases) {
    Settings s;
    c.edit(s);
    const auto L = layout_canvas(c.w, c.h, s, c.preview ? Mode::Preview : Mode::Export, c.side);
    ASSERT_TRUE(L) << c.name;
    EXPECT_FLOAT_EQ(L->cw, c.cw) << c.name;
    EXPECT_FLOAT_EQ(L->ch, c.ch) << c.name;
    EXPECT_FLOAT_EQ(L->s, c.s) << c.name;
    EXPECT_EQ(L->out_w, c.out_w) << c.name;
    EXPECT_EQ(L->out_h, c.out_h) << c.name;
  }
}

TEST(Layout, FramesInOutputPixels) {
  Settings s;
  s.padding = 0.1f;
  s.scale = 1;
  s.frame = FrameKind::MacOs;
  auto L = layout_canvas(1000, 600, s, Mode::Export, 0);
  ASSERT_TRUE(L);
  EXPECT_FLOAT_EQ(L->frame.title, 52);
  EXPECT_FLOAT_EQ(L->frame.radius, 18);
  EXPECT_FLOAT_EQ(L->frame.x, 100);
  EXPECT_FLOAT_EQ(L->frame.content_y, L->frame.y + 52);
  EXPECT_FLOAT_EQ(L->frame.content_height, 600);

  s.frame = FrameKind::Windows;
  L = layout_canvas(1000, 600, s, Mode::Export, 0);
  EXPECT_FLOAT_EQ(L->frame.title, 40);
  EXPECT_FLOAT_EQ(L->frame.radius, 10);

  // Portrait phone fitted around a 400 x 600 shot: the screen is 1 : 2.1727
  // and covers the shot; u is its width.
  s.frame = FrameKind::Ios;
  s.padding = 0;
  L = layout_canvas(400, 600, s, Mode::Export, 0);
  ASSERT_TRUE(L);
  EXPECT_FALSE(L->frame.landscape);
  EXPECT_FLOAT_EQ(L->frame.u, 400);
  EXPECT_NEAR(L->frame.content_height, 400 * 2.1727273f, 1e-3);
  EXPECT_FLOAT_EQ(L->frame.content_x, 12 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.width, 400 + 24 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.radius, 70 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.content_radius, 58 * 400 / 440.0f);
  // Null orientation follows the shot; filling shrinks the screen into it.
  s.phone_landscape.reset();
  s.phone_fill = true;
  L = layout_canvas(900, 300, s, Mode::Export, 0);
  EXPECT_TRUE(L->frame.landscape);
  EXPECT_FLOAT_EQ(L->frame.u, 300);  // the screen fits inside the shot
}

TEST(Layout, RatioCrop) {
  struct Case {
    uint32_t w, h;
    std::optional<double> ratio;
    std::optional<common::PixelRect> want;
  };
  // clang-format off
  const Case cases[] = {
      {1000, 500, 1.0, common::PixelRect{250, 0, 500, 500}},  {1000, 500, 2.0, common::PixelRect{0, 0, 1000, 500}},
      {1000, 500, 4.0, common::PixelRect{0, 125, 1000, 250}}, {1000, 500, std::nullopt, std::nullopt},
      {1000, 500, 0.01, std::nullopt},                {0, 500, 1.0, std::nullopt},
      {3, 1000, 0.0101, common::PixelRect{0, 351, 3, 297}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ratio_crop(c.w, c.h, c.ratio), c.want) << c.w << "x" << c.h;
}

TEST(Trim, Rect) {
  struct Case {
    const char* name;
    common::Image img;
    common::PixelRect want;
  };
  common::Image plain(200, 100);
  for (size_t i = 0; i < plain.pixels.size(); ++i) plain.pixels[i] = 200;
  // clang-format off
  const Case cases[] = {
      {"uniform border", framed(200, 100, 20, 20, 20, 20), {18, 18, 164, 64}},
      {"uneven border", framed(200, 100, 40, 20, 10, 30), {38, 18, 154, 54}},
      {"too narrow", framed(31, 500, 5, 5, 5, 5), {0, 0, 31, 500}},
      {"plain colour", plain, {0, 0, 200, 100}},
      {"no border", framed(200, 100, 0, 0, 0, 0), {0, 0, 200, 100}},
      {"content too small", framed(200, 100, 90, 40, 100, 50), {0, 0, 200, 100}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(trim_rect(c.img), c.want) << c.name;
}

TEST(Trim, BorderColourIsTheMedianOfBorderSamples) {
  common::Image img = framed(300, 200, 20, 20, 20, 20);
  // A few odd border pixels do not move the median.
  for (uint32_t x = 0; x < 30; ++x) img.at(x, 0)[0] = 0;
  const BorderColour bc = border_colour(img);
  EXPECT_EQ(bc.colour, (Rgb{250, 250, 250}));
  EXPECT_GT(bc.fraction, 0.92f);
  EXPECT_LT(bc.fraction, 1.0f);
  EXPECT_EQ(border_colour(common::Image()).fraction, 0.0f);
}

TEST(Trim, CentringCutsTheWiderMargin) {
  // Margins left 40, right 10, top and bottom 20: 30 pixels go on the left.
  Settings s;
  s.center = true;
  s.padding = 0;
  s.shadow_alpha = 0;
  auto c = render_canvas(framed(300, 200, 40, 20, 10, 20), s, {});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->placement.src, (common::RectF{30, 0, 270, 200}));
  // A crop switches centring off; auto_trim takes precedence over it.
  c = render_canvas(framed(300, 200, 40, 20, 10, 20), s, {.crop = common::PixelRect{0, 0, 300, 200}});
  EXPECT_EQ(c->placement.src, (common::RectF{0, 0, 300, 200}));
  s.auto_trim = true;
  c = render_canvas(framed(300, 200, 40, 20, 10, 20), s, {});
  EXPECT_EQ(c->placement.src, (common::RectF{38, 18, 254, 164}));
}

TEST(Trim, CropIsLimitedToTheImage) {
  Settings s;
  s.padding = 0;
  const common::Image img = framed(100, 80, 0, 0, 0, 0);
  auto c = render_canvas(img, s, {.crop = common::PixelRect{150, 70, 500, 500}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->placement.src, (common::RectF{99, 70, 1, 10}));
  EXPECT_FALSE(render_canvas(common::Image(), s, {}));
}

}  // namespace
}  // namespace beautify
