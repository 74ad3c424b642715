// Geometry of a composition: canvas size and scale, frames, crops, trimming,
// centring, and the shadow's box blur against its plain definition.
#include <gtest/gtest.h>

#include <random>

#include "beautify/compose.h"
#include "beautify/shadow.h"
#include "support/pictures.h"

namespace beautify {
namespace {

using testing_support::framed;

// Checks geometry at several levels: a table of settings goes through layout_canvas for canvas
// sizes, frames are read field by field, and crops and trims are compared as rectangles in the
// shot's own pixels. Rendered cases read the chosen rectangle back from placement.src, so
// trimming, centring and explicit crops are judged by the same value. The shadow's blur is
// compared byte for byte with a slow loop. Each test builds its own settings and pictures, so none
// depends on another having run.
struct LayoutCase {
  const char* name;
  uint32_t w, h;
  // Captureless lambdas convert to this plain function pointer, so a row states only what differs
  // from the default Settings.
  void (*edit)(Settings&);
  bool preview;
  uint32_t side;
  // Canvas size before scaling, then the scale; the output size is their product rounded to whole
  // pixels, so 3000 x 1000 at 1600/3000 gives 1600 x 533.
  float cw, ch, s;
  uint32_t out_w, out_h;
};

// The default margin adds 90 on each side, so 1000 x 500 becomes 1180 x 680. A ratio only grows
// the canvas: 0.8 keeps the width and raises the height to 1180 / 0.8 = 1475, while 20000:100
// keeps the height and widens to 680 * 200 = 136000. The 16000 limit on the output side outranks
// the 0.5 minimum scale: that last canvas is drawn at about 0.12.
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
    // A fresh Settings for each row keeps one row's edits out of the next.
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
  // With 1000 pixels of width this gives the margin of 100 expected in frame.x; at scale 1 output
  // and shot pixels coincide.
  s.padding = 0.1f;
  s.scale = 1;
  s.frame = FrameKind::MacOs;
  auto L = layout_canvas(1000, 600, s, Mode::Export, 0);
  ASSERT_TRUE(L);
  EXPECT_FLOAT_EQ(L->frame.title, 52);
  EXPECT_FLOAT_EQ(L->frame.radius, 18);
  EXPECT_FLOAT_EQ(L->frame.x, 100);
  EXPECT_FLOAT_EQ(L->frame.content_y, L->frame.y + 52);
  // The title bar is added above the shot and takes nothing from it, so the content keeps all 600
  // rows.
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
  // Covering needs the larger of two widths: 400 from the shot's width, or 600 / 2.1727 = 276 from
  // its height. The screen then stands about 869 high.
  EXPECT_FLOAT_EQ(L->frame.u, 400);
  EXPECT_NEAR(L->frame.content_height, 400 * 2.1727273f, 1e-3);
  // Phone measures scale by u / 440, so a rim of 12 becomes about 10.9 here and counts twice in
  // the frame's width. The two radii differ by the same 12, which keeps the outer and inner
  // corners concentric.
  EXPECT_FLOAT_EQ(L->frame.content_x, 12 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.width, 400 + 24 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.radius, 70 * 400 / 440.0f);
  EXPECT_FLOAT_EQ(L->frame.content_radius, 58 * 400 / 440.0f);
  // Null orientation follows the shot; filling shrinks the screen into it.
  s.phone_landscape.reset();
  // Filling needs the smaller candidate instead: 300 from the height against 900 / 2.1727 = 414
  // from the width. The long side is then about 652 and stays within 900.
  s.phone_fill = true;
  L = layout_canvas(900, 300, s, Mode::Export, 0);
  EXPECT_TRUE(L->frame.landscape);
  EXPECT_FLOAT_EQ(L->frame.u, 300);  // the screen fits inside the shot
}

// The crop is centred and keeps one side whole: ratio 4 on 1000 x 500 gives a height of 250
// starting at 125. A missing ratio, a zero side or a ratio of 0.01 gives no crop, while 0.0101 is
// still accepted: 3 / 0.0101 rounds to 297 rows, and the odd remainder of 703 puts the top at 351.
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

// The margins passed to framed are left, top, right, bottom. Trimming leaves 2 pixels of border on
// each side: margins 40, 20, 10, 30 leave content of 150 x 50 at (40, 20), so the result is 154 x
// 54 at (38, 18). Where trimming doesn't apply, the whole image comes back rather than an empty
// rectangle.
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
  // The altered pixels lower the matching fraction below 1 without changing the colour, so both
  // results are checked from one picture.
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
  // Centring is still on here, yet the result has 2-pixel borders on all four sides: 300 - 40 - 10
  // + 4 = 254 wide and 200 - 20 - 20 + 4 = 164 high.
  c = render_canvas(framed(300, 200, 40, 20, 10, 20), s, {});
  EXPECT_EQ(c->placement.src, (common::RectF{38, 18, 254, 164}));
}

TEST(Trim, CropIsLimitedToTheImage) {
  Settings s;
  s.padding = 0;
  const common::Image img = framed(100, 80, 0, 0, 0, 0);
  // The origin is pulled back to the last column, 99, so at least one pixel remains; the size is
  // then cut to what is left, 1 x 10.
  auto c = render_canvas(img, s, {.crop = common::PixelRect{150, 70, 500, 500}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->placement.src, (common::RectF{99, 70, 1, 10}));
  EXPECT_FALSE(render_canvas(common::Image(), s, {}));
}

// The shadow's blur exactly as its definition reads, one pixel at a time.
void reference_box_blur(std::vector<uint8_t>& m, int w, int h, float sigma) {
  // Each direction reads one buffer and writes the other; in place, later windows would sum pixels
  // already blurred.
  std::vector<uint8_t> tmp(m.size());
  for (int n : box_widths(sigma)) {
    const int r = (n - 1) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t sum = 0;
        // Positions beyond an edge repeat the edge pixel, so the window always holds n samples and
        // dividing by n is right at the borders too.
        for (int k = x - r; k <= x + r; ++k) sum += m[y * w + std::clamp(k, 0, w - 1)];
        tmp[y * w + x] = uint8_t(sum / n);
      }
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        uint32_t sum = 0;
        for (int k = y - r; k <= y + r; ++k) sum += tmp[std::clamp(k, 0, h - 1) * w + x];
        // Division truncates after each direction of each pass, so the order of passes affects the
        // bytes and an exact comparison depends on it.
        m[y * w + x] = uint8_t(sum / n);
      }
  }
}

TEST(Shadow, BoxWidths) {
  EXPECT_EQ(box_widths(19), (std::array<int, 3>{37, 37, 39}));
  EXPECT_EQ(box_widths(0.5f), (std::array<int, 3>{1, 1, 1}));
  // The widths are odd so that each box has a centre pixel. A width of 1 changes nothing, so sigma
  // 1 blurs in a single pass.
  EXPECT_EQ(box_widths(1), (std::array<int, 3>{1, 1, 3}));
}

TEST(Shadow, BoxBlurMatchesItsDefinition) {
  std::mt19937 rng(7);
  struct Case {
    int w, h;
    float sigma;
    bool random;
  };
  // The 9 x 7 mask is far smaller than its boxes, which makes windows run over both edges at once.
  const Case cases[] = {
      {64, 48, 3.2f, true}, {120, 90, 19, false}, {40, 300, 7.5f, false}, {9, 7, 30, true}, {200, 150, 0.7f, false}};
  for (const auto& c : cases) {
    std::vector<uint8_t> m(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        m[y * c.w + x] = c.random                                                         ? uint8_t(rng())
                         : (x > c.w / 4 && x < 3 * c.w / 4 && y > c.h / 5 && y < c.h - 9) ? 255
                                                                                          : 0;
    // Copied before the call below, which blurs m in place.
    std::vector<uint8_t> ref = m;
    reference_box_blur(ref, c.w, c.h, c.sigma);
    box_blur_mask(m.data(), c.w, c.h, c.w, c.sigma);
    EXPECT_EQ(m, ref) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

}  // namespace
}  // namespace beautify
