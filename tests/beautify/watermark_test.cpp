// The watermark: sizes and anchors of text and picture, the blend, the
// picture cache and fallbacks, and its place after the composition cache.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "beautify/compose.h"
#include "beautify/session.h"
#include "beautify/watermark.h"
#include "export/export.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "ui_draw/text.h"

namespace beautify {
namespace {

using testing_support::solid;

// The box of pixels that differ between two images of the same size.
struct Box {
  long x0 = 1L << 30, y0 = 1L << 30, x1 = -1, y1 = -1;  // inclusive ends
  bool empty() const { return x1 < x0; }
  long width() const { return x1 - x0 + 1; }
  long height() const { return y1 - y0 + 1; }
};
Box changed(const common::Image& a, const common::Image& b) {
  Box box;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (std::memcmp(a.at(x, y), b.at(x, y), 4) != 0)
        box.x0 = std::min<long>(box.x0, x), box.y0 = std::min<long>(box.y0, y), box.x1 = std::max<long>(box.x1, x),
        box.y1 = std::max<long>(box.y1, y);
  return box;
}

Settings text_mark(const std::string& text, WatermarkPosition pos) {
  Settings s;
  s.wm_enabled = true;
  s.wm_text = text;
  s.wm_position = pos;
  s.wm_opacity = 255;
  s.wm_color = {255, 255, 255};
  return s;
}

TEST(TextWatermark, SizeFollowsTheHeightWithinLimits) {
  struct Case {
    uint32_t w, h;
    float scale, px;
  };
  // clang-format off
  const Case cases[] = {
      {2000, 1000, 1, 32},
      {400, 100, 1, 9},      // 3.2 px raised to the lower limit
      {2000, 1000, 0.05f, 9},  // the scale counts as 0.2: 6.4 px, raised
      {4000, 4000, 4, 200},  // 512 px lowered to the upper limit
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale);
    const common::Image before = solid(c.w, c.h, {0, 0, 0});
    common::Image img = before;
    Settings s = text_mark("HHHH", WatermarkPosition::Center);
    s.wm_scale = c.scale;
    apply_watermark(img, s, 1);
    const Box box = changed(before, img);
    ASSERT_FALSE(box.empty());
    // Capital H spans its advance minus side bearings, and its cap height is
    // about 0.7 of the em.
    const float width = ui_draw::text_width("HHHH", true, c.px);
    EXPECT_NEAR(box.width(), width, 0.15 * width + 2);
    EXPECT_NEAR(box.height(), 0.72 * c.px, 0.12 * c.px + 2);
    // Centred on the canvas (margin ignored): the line box is 1.2 px high.
    EXPECT_NEAR((box.x0 + box.x1 + 1) / 2.0, c.w / 2.0, 0.1 * width + 2);
  }
}

TEST(TextWatermark, AnchorsKeepTheScaledMargin) {
  const common::Image before = solid(1000, 600, {0, 0, 0});
  struct Case {
    WatermarkPosition pos;
    float margin, scale;
  };
  for (const Case& c : {Case{WatermarkPosition::BottomRight, 24, 2}, Case{WatermarkPosition::TopLeft, 10, 1},
                        Case{WatermarkPosition::MiddleRight, 30, 1}, Case{WatermarkPosition::BottomCenter, 5, 1}}) {
    SCOPED_TRACE(to_string(c.pos));
    common::Image img = before;
    Settings s = text_mark("HHH", c.pos);
    s.wm_margin = c.margin;
    apply_watermark(img, s, c.scale);
    const Box box = changed(before, img);
    ASSERT_FALSE(box.empty());
    const double m = c.margin * c.scale, px = 600 * 0.032, line = 1.2 * px;
    const double baseline_from_top = 0.78 * px;
    const int i = static_cast<int>(c.pos), col = i % 3, row = i / 3;
    const double left = col == 0 ? m : col == 1 ? 500 - (box.x1 + 1 - box.x0) / 2.0 : 1000 - m - (box.x1 + 1 - box.x0);
    EXPECT_NEAR(box.x0, left, 3);
    const double top = row == 0 ? m : row == 1 ? (600 - line) / 2 : 600 - line - m;
    EXPECT_NEAR(box.y1 + 1, top + baseline_from_top, 2);  // H stands on the baseline
  }
}

TEST(TextWatermark, OpacityBlankTextAndClipping) {
  const common::Image before = solid(300, 200, {10, 20, 30});
  common::Image img = before;
  Settings s = text_mark("Morvane", WatermarkPosition::Center);
  s.wm_opacity = 0;
  apply_watermark(img, s, 1);
  EXPECT_EQ(img, before);
  s.wm_opacity = 255;
  s.wm_text = "  \t";
  apply_watermark(img, s, 1);
  EXPECT_EQ(img, before);
  s.wm_text = "Morvane";
  s.wm_enabled = false;
  apply_watermark(img, s, 1);
  EXPECT_EQ(img, before);

  // Huge, at top_left with a negative margin: cut at the image's edges.
  s.wm_enabled = true;
  s.wm_scale = 4;
  s.wm_margin = -10;
  s.wm_position = WatermarkPosition::TopLeft;
  s.wm_text = std::string(2000, 'W');
  apply_watermark(img, s, 1);
  const Box box = changed(before, img);
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.x0, 0);
  EXPECT_GT(box.x1, 280);  // the next glyph may leave a gap at the edge
  EXPECT_EQ(box.y0, 0);
}

class PictureWatermark : public ::testing::Test {
 protected:
  std::string picture(const std::string& name, uint32_t w, uint32_t h, Rgb c) {
    const auto path = (dir_ / name).string();
    EXPECT_TRUE(export_::save_image(solid(w, h, c), path, 92));
    return path;
  }
  Settings mark(const std::string& path, WatermarkPosition pos) {
    Settings s = text_mark("", pos);
    s.wm_image = path;
    return s;
  }
  // As a composition draws it: the picture file read first (through `cache`
  // when given), what could not be read said in `problems`.
  void apply(common::Image& img, const Settings& s, float scale, Pictures* cache = nullptr) {
    problems.clear();
    const LoadedPicture picture = load_watermark_picture(s, cache, problems);
    apply_watermark(img, s, scale, picture.image.get());
  }
  std::vector<std::string> problems;
  testing_support::TempDir dir_;
};

TEST_F(PictureWatermark, SizeAndPosition) {
  struct Case {
    uint32_t pw, ph;
    WatermarkPosition pos;
    float margin, scale;
    long x0, y0, w, h;
  };
  // clang-format off
  const Case cases[] = {
      // 0.18 of 2000 px is 360 px wide; 48 px of margin at s = 2.
      {100, 50, WatermarkPosition::BottomRight, 24, 2, 2000 - 360 - 48, 1000 - 180 - 48, 360, 180},
      // A 10 px picture grows at most four times.
      {10, 10, WatermarkPosition::TopLeft, 24, 1, 24, 24, 40, 40},
      // The centre ignores the margin.
      {200, 100, WatermarkPosition::Center, 24, 1, 820, 410, 360, 180},
      // A large picture is shrunk to the same share of the width.
      {1000, 500, WatermarkPosition::TopRight, 0, 1, 1640, 0, 360, 180},
  };
  // clang-format on
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = picture("p" + std::to_string(n++) + ".png", c.pw, c.ph, {255, 0, 0});
    const common::Image before = solid(2000, 1000, {0, 0, 255});
    common::Image img = before;
    Settings s = mark(path, c.pos);
    s.wm_margin = c.margin;
    apply(img, s, c.scale);
    const Box box = changed(before, img);
    EXPECT_EQ(box.x0, c.x0);
    EXPECT_EQ(box.y0, c.y0);
    EXPECT_EQ(box.width(), c.w);
    EXPECT_EQ(box.height(), c.h);
    EXPECT_EQ(std::vector<uint8_t>(img.at(box.x0 + c.w / 2, box.y0 + c.h / 2),
                                   img.at(box.x0 + c.w / 2, box.y0 + c.h / 2) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
  }
}

TEST_F(PictureWatermark, BlendsByOpacityOverOpaqueAndTransparentTargets) {
  const std::string path = picture("red.png", 100, 100, {255, 0, 0});
  Settings s = mark(path, WatermarkPosition::TopLeft);
  s.wm_margin = 0;
  s.wm_opacity = 128;
  common::Image grey = solid(1000, 1000, {100, 100, 100});
  apply(grey, s, 1);
  // v = 128 / 255: red 0.502 * 255 + 0.498 * 100, green 0.498 * 100.
  const uint8_t* p = grey.at(50, 50);
  EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{178, 50, 50, 255}));
  common::Image clear = solid(1000, 1000, {0, 0, 0}, 0);
  apply(clear, s, 1);
  p = clear.at(50, 50);
  EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{255, 0, 0, 128}));
  const common::Image before = solid(1000, 1000, {100, 100, 100});
  common::Image untouched = before;
  s.wm_opacity = 0;
  apply(untouched, s, 1);
  EXPECT_EQ(untouched, before);
}

TEST_F(PictureWatermark, PictureWinsOverTextAndFallsBackToIt) {
  const std::string path = picture("small.png", 10, 10, {255, 0, 0});
  const common::Image before = solid(2000, 1000, {0, 0, 0});
  Settings s = mark(path, WatermarkPosition::BottomRight);
  s.wm_text = "A long watermark text that reaches far to the left";
  s.wm_margin = 0;
  common::Image img = before;
  apply(img, s, 1);
  const Box only_picture = changed(before, img);
  EXPECT_EQ(only_picture.x0, 2000 - 40);
  EXPECT_EQ(only_picture.y0, 1000 - 40);

  s.wm_image = "  " + (dir_ / "missing.png").string();
  img = before;
  apply(img, s, 1);
  EXPECT_EQ(problems, std::vector<std::string>{"[beautify] watermark image not readable: " + s.wm_image});
  const Box text = changed(before, img);
  ASSERT_FALSE(text.empty());
  EXPECT_LT(text.x0, 2000 - 400);

  // Not a picture at all: the same fallback; without a text nothing is drawn.
  testing_support::write_file(dir_ / "junk.png", "not a picture");
  s.wm_image = (dir_ / "junk.png").string();
  s.wm_text = "";
  img = before;
  apply(img, s, 1);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("not readable"), std::string::npos);
  EXPECT_EQ(img, before);
}

TEST_F(PictureWatermark, CacheFollowsTheModificationTime) {
  const std::string path = picture("mark.png", 100, 100, {255, 0, 0});
  const auto t0 = std::filesystem::last_write_time(path);
  Settings s = mark(path, WatermarkPosition::Center);
  common::Image img = solid(1000, 1000, {0, 0, 0});
  Pictures pictures;
  apply(img, s, 1, &pictures);
  EXPECT_EQ(img.at(500, 500)[0], 255);
  // Replaced by a green picture: a new time means a new decode.
  picture("mark.png", 100, 100, {0, 255, 0});
  std::filesystem::last_write_time(path, t0 + std::chrono::seconds(5));
  img = solid(1000, 1000, {0, 0, 0});
  apply(img, s, 1, &pictures);
  EXPECT_EQ(img.at(500, 500)[1], 255);
  // The same path and time are taken from the cache, whatever the file holds.
  picture("mark.png", 100, 100, {0, 0, 255});
  std::filesystem::last_write_time(path, t0 + std::chrono::seconds(5));
  img = solid(1000, 1000, {0, 0, 0});
  apply(img, s, 1, &pictures);
  EXPECT_EQ(img.at(500, 500)[1], 255);
  // Without a cache every composition reads the file as it is.
  img = solid(1000, 1000, {0, 0, 0});
  apply(img, s, 1);
  EXPECT_EQ(img.at(500, 500)[2], 255);
}

TEST(WatermarkStage, RunsAfterTheCachedBaseAndAtTheOutputScale) {
  Session session;
  session.set_beautify_image(solid(400, 300, {40, 40, 40}));
  Settings s;
  s.bg_kind = BgKind::Solid;
  s.bg_stops = {{0, 0, 0}};
  s.shadow_alpha = 0;
  s.scale = 2;
  const auto base = session.beautify_compose(s, Mode::Export, 0);
  ASSERT_TRUE(base);
  Settings marked = s;
  marked.wm_enabled = true;
  marked.wm_text = "HHH";
  marked.wm_opacity = 255;
  marked.wm_margin = 10;
  const auto with_mark = session.beautify_compose(marked, Mode::Export, 0);
  ASSERT_TRUE(with_mark);
  const Box box = changed((*base)->image, (*with_mark)->image);
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR(box.x1 + 1, (*base)->image.width - 20, 3);  // margin 10 at s = 2
  // The cached base picture never carries the watermark.
  const auto again = session.beautify_compose(s, Mode::Export, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->image, (*base)->image);
}

}  // namespace
}  // namespace beautify
