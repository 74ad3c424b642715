#include "annotations/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "export/export.h"

using namespace annotations;

namespace {

// Identity placement: source pixels are canvas pixels, scaled by `s`.
common::Placement scaled(float s, float w = 100, float h = 100) {
  common::Placement p;
  p.src = {0, 0, w, h};
  p.dest = {0, 0, w * s, h * s};
  return p;
}

InkItem item(InkShape shape, float width = 4, Rgb colour = {200, 30, 40}, InkStyle style = {}) {
  return InkItem{std::move(shape), colour, width, std::move(style)};
}

InkLayer render(const std::vector<InkItem>& items, int w = 160, int h = 120, float s = 1) {
  const common::Image canvas{uint32_t(w), uint32_t(h)};
  InkLayer layer;
  render_ink(layer, w, h, ink_to_canvas(items, scaled(s, float(w) / s, float(h) / s), canvas));
  return layer;
}

int alpha(const InkLayer& l, int x, int y) { return l.at(x, y)[3]; }

// Columns of row y whose alpha is at least `min`.
int run_length(const InkLayer& l, int y, int min) {
  int n = 0;
  for (int x = 0; x < l.width; ++x) n += alpha(l, x, y) >= min;
  return n;
}

TEST(InkBlend, IntegerSourceOver) {
  struct Case {
    uint8_t dst[4];
    uint8_t src[3];
    uint8_t a;
    uint8_t want[4];
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 0, 0}, {10, 20, 30}, 128, {10, 20, 30, 128}},        // onto nothing: the source as it is
      {{0, 0, 0, 0}, {10, 20, 30}, 0, {0, 0, 0, 0}},               // T = 0
      {{0, 0, 255, 255}, {255, 0, 0}, 255, {255, 0, 0, 255}},      // opaque replaces
      {{0, 0, 255, 128}, {255, 0, 0}, 128, {170, 0, 85, 192}},     // M = 32640, L = 16256, T = 48896
      {{100, 100, 100, 255}, {200, 200, 200}, 90, {135, 135, 135, 255}},
  };
  // clang-format on
  for (const Case& c : cases) {
    uint8_t px[4] = {c.dst[0], c.dst[1], c.dst[2], c.dst[3]};
    blend_over(px, c.src, c.a);
    EXPECT_EQ(std::vector<int>(px, px + 4), std::vector<int>(c.want, c.want + 4)) << int(c.a);
  }
}

TEST(InkStrokes, SinglePointPenIsARoundDotOfTheWidth) {
  const InkLayer l = render({item(Pen{{{50, 40}}}, 10)});
  EXPECT_EQ(alpha(l, 50, 40), 255);
  EXPECT_EQ(alpha(l, 54, 40), 255);  // centre 54.5 is 4.5 from 50: inside r = 5
  EXPECT_EQ(alpha(l, 56, 40), 0);    // 6.5 away: beyond r + 1.2
  EXPECT_EQ(alpha(l, 45, 40), 255);
  EXPECT_EQ(run_length(l, 40, 255), 10);
  EXPECT_EQ(l.at(50, 40)[2], 200);  // red lands in the third byte
  // The dot is round: the diagonal at the same distance is as strong.
  EXPECT_EQ(alpha(l, 47, 37), 255);
  EXPECT_EQ(alpha(l, 55, 35), 0);  // 7.1 away on the diagonal
}

TEST(InkStrokes, CrossingMarkersKeepTheirTranslucency) {
  const InkLayer l = render(
      {item(Marker{{{10, 50}, {150, 50}}}, 4, {255, 220, 0}), item(Marker{{{80, 5}, {80, 110}}}, 4, {0, 200, 255})});
  EXPECT_EQ(alpha(l, 40, 50), 90);
  EXPECT_EQ(alpha(l, 80, 50), 90);  // crossing: not darker
  EXPECT_EQ(l.at(80, 50)[2], 255);  // the first stroke was there first at full strength
  // Width 4 at scale 1 is raised to 12.
  int rows = 0;
  for (int y = 0; y < l.height; ++y) rows += alpha(l, 40, y) == 90;
  EXPECT_EQ(rows, 12);
}

TEST(InkStrokes, CrossingPensStayOpaque) {
  const InkLayer l = render({item(Pen{{{10, 50}, {150, 50}}}, 6), item(Pen{{{80, 5}, {80, 110}}}, 6, {0, 0, 255})});
  EXPECT_EQ(alpha(l, 80, 50), 255);
  EXPECT_EQ(l.at(80, 50)[0], 255);  // the later stroke on top
}

TEST(InkStrokes, SmoothedPathStaysConnected) {
  std::vector<Point> zig;
  for (int i = 0; i < 12; ++i) zig.push_back({10.0f + i * 12, i % 2 ? 30.0f : 70.0f});
  const InkLayer l = render({item(Pen{zig}, 4)});
  // Every column the stroke spans has ink: no gaps between stamps.
  for (int x = 10; x <= 140; ++x) {
    int col = 0;
    for (int y = 0; y < l.height; ++y) col = std::max(col, alpha(l, x, y));
    EXPECT_EQ(col, 255) << x;
  }
  // Interior points are control points: the path does not reach them.
  EXPECT_LT(alpha(l, 22, 30), 255);
}

TEST(InkShapes, FilledRectIsTranslucentInsideAnOpaqueOutline) {
  InkStyle st;
  st.fill = true;
  const InkLayer l = render({item(Rect{{20, 20}, {120, 90}}, 4, {10, 120, 250}, st)});
  EXPECT_EQ(alpha(l, 70, 55), 81);
  EXPECT_EQ(alpha(l, 70, 20), 255);
  EXPECT_EQ(alpha(l, 20, 55), 255);
  EXPECT_EQ(alpha(l, 70, 10), 0);
  EXPECT_NEAR(l.at(70, 55)[0], 250, 3);  // un-premultiplied back to about the item colour
}

TEST(InkShapes, DashedAndDottedOutlinesHaveGaps) {
  for (const char* border : {"dashed", "dotted"}) {
    InkStyle st;
    st.border = border;
    const InkLayer l = render({item(Line{{10, 60}, {150, 60}}, 4, {0, 0, 0}, st)});
    int on = 0, off = 0;
    for (int x = 12; x < 148; ++x) (alpha(l, x, 60) > 128 ? on : off) += 1;
    EXPECT_GT(on, 10) << border;
    EXPECT_GT(off, 10) << border;
  }
}

TEST(InkShapes, ArrowBendsThroughItsControlPoint) {
  // From (20, 30) to (120, 30) with bend 0.22 the control point is (70, 52);
  // the shaft's midpoint is a/4 + c/2 + b/4 = (70, 41).
  const InkLayer l = render({item(Arrow{{20, 30}, {120, 30}, 0.22f}, 2)});
  EXPECT_GT(alpha(l, 70, 41), 200);
  EXPECT_EQ(alpha(l, 70, 30), 0);
  EXPECT_EQ(alpha(l, 70, 50), 0);
  // A bend of 5 is clamped to 1; not-a-number is straight.
  const InkLayer clamped = render({item(Arrow{{40, 10}, {60, 10}, 5.0f}, 2)});
  const InkLayer one = render({item(Arrow{{40, 10}, {60, 10}, 1.0f}, 2)});
  EXPECT_EQ(clamped.bgra, one.bgra);
  const InkLayer nan = render({item(Arrow{{20, 30}, {120, 30}, NAN}, 2)});
  EXPECT_GT(alpha(nan, 70, 30), 100);
  EXPECT_EQ(alpha(nan, 70, 41), 0);
}

TEST(InkShapes, ShortArrowHeadIsSixTenthsOfItsLength) {
  // Length 20, width 4: the usual head would be 3.2 * 4 + 8 = 20.8 long.
  const InkLayer l = render({item(Arrow{{10, 20}, {30, 20}, 0}, 4)});
  EXPECT_GT(alpha(l, 19, 15), 200);  // inside a head 12 long, 6.6 to each side at x = 18
  EXPECT_EQ(alpha(l, 12, 14), 0);    // would be inside a head 20.8 long
  EXPECT_EQ(alpha(l, 31, 20), 0);    // nothing past the tip
}

TEST(InkShapes, ShapeLargerThanTheCanvasStillDrawsItsVisiblePart) {
  const InkLayer l = render({item(Rect{{-500, 20}, {700, 90}}, 4)});
  for (int x : {0, 80, 159}) EXPECT_EQ(alpha(l, x, 20), 255) << x;
  EXPECT_EQ(alpha(l, 80, 55), 0);
}

TEST(InkBadges, RadiusAtHalfScaleStaysEighteen) {
  // At scale 0.5 the badge radius 20 * 0.5 = 10 is raised to 18.
  const InkLayer l = render({item(Step{{80, 60}, 12}, 4, {220, 40, 40})}, 160, 120, 0.5f);
  EXPECT_EQ(alpha(l, 40 + 16, 30), 255);
  EXPECT_EQ(alpha(l, 40, 30 - 16), 255);
  EXPECT_EQ(alpha(l, 40 + 21, 30), 0);
  EXPECT_EQ(alpha(l, 40 + 14, 30 + 14), 0);  // 20.5 from the centre: past circle and outline
  int white = 0;
  for (int y = 20; y < 40; ++y)
    for (int x = 30; x < 50; ++x) white += l.at(x, y)[0] == 255 && l.at(x, y)[1] == 255;
  EXPECT_GT(white, 10);  // the number is drawn
}

TEST(InkText, SizeIsClampedBeforeScaling) {
  const auto text = [](float size) { return item(Text{{5, 5}, "Hg", size}, 2, {0, 0, 0}); };
  struct Case {
    float size, same_as;
  };
  for (const Case c : {Case{200, 96}, Case{3, 10}}) {
    const InkLayer a = render({text(c.size)}, 200, 120, 0.5f), b = render({text(c.same_as)}, 200, 120, 0.5f);
    EXPECT_EQ(a.bgra, b.bgra) << c.size;
  }
  const InkLayer big = render({text(200)}, 200, 120, 0.5f), small = render({text(40)}, 200, 120, 0.5f);
  EXPECT_NE(big.bgra, small.bgra);
  // At 48 px the "H" is far taller than at 20 px.
  int rows = 0;
  for (int y = 0; y < big.height; ++y) rows += run_length(big, y, 128) > 0;
  EXPECT_GT(rows, 30);
}

TEST(InkClipping, ItemsOffTheCanvasDrawNothingAndNeverFail) {
  const InkLayer l = render({
      item(Pen{{{-500, -500}, {-400, -450}, {-300, -500}}}, 8),
      item(Text{{5000, 5}, "far away", 20}),
      item(Step{{-100, -100}, 3}),
      item(Blur{{-50, -50}, {-10, -10}}),
      item(Line{{-1e30f, -1e30f}, {-1e29f, 1e30f}}, 4),
      item(Ellipse{{-1e30f, -1e30f}, {1e30f, 1e30f}}, 4),
      item(Pen{{{-1e30f, 20}, {1e30f, 1e30f}, {1e30f, 20}}}, 2),
      item(Text{{-1e30f, 5}, "x", 1e30f}),
      item(Rect{{-1e30f, -1e30f}, {1e30f, -1e29f}}, 4, {0, 0, 0}, InkStyle{true, "dotted", true}),
      // Near the largest float: no conversion to an integer may overflow.
      item(Pen{{{3e38f, -3e38f}, {3e38f, 3e38f}, {-3.4e38f, 3.4e38f}}}, 2),
      item(Ellipse{{-3.4e38f, -3.4e38f}, {3.4e38f, 3.4e38f}}, 4),
      item(Line{{3e38f, 10}, {3.4e38f, 10}}, 4),
  });
  EXPECT_TRUE(std::all_of(l.bgra.begin(), l.bgra.end(), [](uint8_t b) { return b == 0; }));
  // Far beyond the canvas on both sides, the part across it is drawn, by
  // the raster library (1e6) or by stamping (3e6).
  const InkLayer far = render({
      item(Line{{-3e6f, 50}, {3e6f, 50}}, 4, {0, 0, 0}),
      item(Line{{-1e6f, 80}, {1e6f, 80}}, 4, {0, 0, 0}),
      item(Pen{{{-1e6f, 20}, {80, 20}, {1e6f, 20}}}, 2),
  });
  for (int y : {50, 80, 20}) EXPECT_EQ(run_length(far, y, 128), far.width) << y;
  EXPECT_EQ(alpha(far, 80, 100), 0);
}

// Every tool and style over a shot with padding around it, written as a PNG
// for looking at when MORVANE_INK_GALLERY names a file.
TEST(InkGallery, EveryToolOverAComposedPicture) {
  common::Image canvas(900, 600);
  for (uint32_t y = 0; y < canvas.height; ++y)
    for (uint32_t x = 0; x < canvas.width; ++x) {
      uint8_t* p = canvas.at(x, y);
      const bool shot = x >= 50 && x < 850 && y >= 50 && y < 550;
      p[0] = shot ? uint8_t(x * 255 / 900) : 30;
      p[1] = shot ? uint8_t(y * 255 / 600) : 40;
      p[2] = shot ? uint8_t(((x / 20 + y / 20) % 2) * 120 + 60) : 60;
      p[3] = shot ? 255 : 0;
    }
  common::Placement pl;
  pl.src = {0, 0, 400, 250};
  pl.dest = {50, 50, 800, 500};  // scale 2
  InkStyle fill, dashed, dotted, rounded;
  fill.fill = true;
  dashed.border = "dashed";
  dotted.border = "dotted";
  rounded.rounded = true;
  rounded.fill = true;
  std::vector<Point> wave;
  for (int i = 0; i < 30; ++i) wave.push_back({10.0f + i * 4, 20 + 10 * std::sin(i * 0.5f)});
  const std::vector<InkItem> items = {
      item(Blur{{250, 140}, {330, 190}}),
      item(Pixelate{{330, 140}, {410, 190}}),  // runs past the shot's right side
      item(Pen{wave}, 3, {230, 40, 40}),
      item(Marker{{{10, 50}, {150, 50}}}, 4, {255, 220, 0}),
      item(Marker{{{80, 35}, {80, 70}}}, 4, {255, 220, 0}),
      item(Line{{170, 15}, {240, 40}}, 3, {20, 20, 20}),
      item(Line{{170, 30}, {240, 55}}, 3, {20, 20, 20}, dashed),
      item(Line{{170, 45}, {240, 70}}, 3, {20, 20, 20}, dotted),
      item(Arrow{{260, 20}, {380, 20}, 0}, 4, {30, 120, 230}),
      item(Arrow{{260, 50}, {380, 50}, 0.22f}, 4, {30, 120, 230}),
      item(Arrow{{270, 100}, {280, 80}, -0.4f}, 2, {30, 120, 230}),
      item(Rect{{10, 90}, {90, 140}}, 3, {40, 170, 70}),
      item(Rect{{100, 90}, {180, 140}}, 3, {40, 170, 70}, fill),
      item(Rect{{190, 90}, {240, 140}}, 3, {40, 170, 70}, rounded),
      item(Ellipse{{10, 160}, {110, 220}}, 3, {150, 60, 200}, dashed),
      item(Ellipse{{120, 160}, {240, 220}}, 3, {150, 60, 200}, fill),
      item(Text{{260, 200}, "Текст 12 px", 12}, 2, {20, 20, 20}),
      item(Text{{260, 220}, "Bold note", 20}, 2, {200, 30, 30}),
      item(Step{{30, 240}, 1}, 2, {230, 60, 50}),
      item(Step{{70, 240}, 12}, 2, {30, 120, 230}),
      item(Step{{395, 245}, 7}, 2, {30, 120, 230}),  // partly off the canvas
  };
  const auto prims = ink_to_canvas(items, pl, canvas);
  EXPECT_EQ(prims.size(), items.size());
  InkLayer layer;
  render_ink(layer, int(canvas.width), int(canvas.height), prims);
  common::Image out = canvas;
  composite_ink(out, layer);
  // The blur and pixelate regions are opaque over the shot.
  EXPECT_EQ(out.at(580, 380)[3], 255);
  if (const char* path = std::getenv("MORVANE_INK_GALLERY")) {
    auto png = export_::png_bytes(out);
    ASSERT_TRUE(png.ok()) << png.error();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
}

}  // namespace
