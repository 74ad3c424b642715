// Whole compositions checked by sampling their pixels, the cache, the
// styles, and the command-line front end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "beautify/background.h"
#include "beautify/compose.h"
#include "beautify/session.h"
#include "beautify/styles.h"
#include "common/codec.h"
#include "common/json.h"
#include "export/export.h"
#include "lib/beautify_cli.h"

namespace beautify {
namespace {

// A shot with an opaque body in a dark colour and a bright marker pixel
// block in its top-left corner.
common::Image shot(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool marker = x < w / 4 && y < h / 4;
      p[0] = marker ? 250 : 30;
      p[1] = marker ? 250 : 60;
      p[2] = marker ? 20 : 90;
      p[3] = 255;
    }
  return img;
}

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
  const auto c = render_canvas(shot(400, 200), s, {});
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
  const auto c = render_canvas(shot(300, 100), s, {});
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
  auto c = render_canvas(shot(1000, 500), s, {});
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
  c = render_canvas(shot(400, 400), s, {});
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
  const auto big = render_canvas(shot(1000, 500), s, {});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->image.width, 2360u);
  EXPECT_EQ(big->image.height, 1360u);
  EXPECT_FLOAT_EQ(big->placement.scale, 2);
  EXPECT_EQ(big->placement.dest, (common::RectF{180, 180, 2000, 1000}));
  const auto small = render_canvas(shot(1000, 500), s, {Mode::Preview, 590});
  EXPECT_EQ(small->image.width, 590u);
  EXPECT_EQ(small->image.height, 340u);
  // The marker survives the down-scale at its place.
  EXPECT_EQ(rgb_at(small->image, 45 + 60, 45 + 30), (Rgb{250, 250, 20}));
  s.canvas_size = CanvasSize{1080, 1350};
  const auto exact = render_canvas(shot(333, 777), s, {});
  EXPECT_EQ(exact->image.width, 1080u);
  EXPECT_EQ(exact->image.height, 1350u);
}

TEST(Compose, SessionErrorsAndCache) {
  Session session;
  auto none = session.beautify_compose(Settings{}, Mode::Preview, 400);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "нет изображения для оформления");

  session.set_beautify_image(shot(200, 100));
  Settings s = solid({10, 20, 30});
  auto first = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(first) << first.error();
  // The cache ignores the watermark fields; a new image empties it.
  s.wm_text = "hello";
  auto again = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->image, first->image);
  session.set_beautify_image(shot(100, 200));
  auto other = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(other);
  EXPECT_NE(other->image.width, first->image.width);
  // The crop is part of the key.
  ASSERT_TRUE(session.set_beautify_crop(common::PixelRect{0, 0, 50, 50}).ok());
  auto cropped = session.beautify_compose(s, Mode::Preview, 400);
  EXPECT_EQ(cropped->placement.src, (common::RectF{0, 0, 50, 50}));

  // The pure function goes through the same stages, watermark included.
  s.wm_opacity = 255;
  auto cached = session.beautify_compose(s, Mode::Export, 0);
  ComposeInputs in;
  in.crop = common::PixelRect{0, 0, 50, 50};
  auto once = compose(shot(100, 200), s, in);
  ASSERT_TRUE(cached && once);
  EXPECT_EQ(once->image, cached->image);
  EXPECT_EQ(once->placement.src, (common::RectF{0, 0, 50, 50}));
  session.close();
  EXPECT_EQ(session.beautify_compose(s, Mode::Export, 0).error(), "нет изображения для оформления");
  EXPECT_EQ(compose(common::Image(), s, in).error(), "render failed");
}

TEST(Styles, OverwriteExactlyTheLookFields) {
  Settings cur;
  cur.wm_text = "mark";
  cur.status_time = "12:00";
  cur.format = "jpeg";
  cur.auto_trim = true;
  cur.bare = true;
  cur.square = true;
  cur.scale = 3;
  const auto styles = styled(cur, shot(64, 64));
  ASSERT_EQ(styles.size(), 6u);
  const char* names[] = {"Воздух", "Под снимок", "Сонома", "Ночь", "Закат", "Пост 4:5"};
  for (size_t i = 0; i < 6; ++i) {
    const auto& [name, s] = styles[i];
    EXPECT_EQ(name, names[i]);
    // Everything outside the seventeen look fields is the input's.
    Settings rest = s;
    rest.bg_kind = cur.bg_kind, rest.bg_stops = cur.bg_stops, rest.bg_angle = cur.bg_angle;
    rest.bg_image = cur.bg_image, rest.bg_blur = cur.bg_blur, rest.bg_dim = cur.bg_dim;
    rest.padding = cur.padding, rest.radius = cur.radius, rest.shadow_blur = cur.shadow_blur;
    rest.shadow_alpha = cur.shadow_alpha, rest.shadow_dy = cur.shadow_dy, rest.frame = cur.frame;
    rest.frame_light = cur.frame_light, rest.bare = cur.bare, rest.square = cur.square;
    rest.aspect = cur.aspect, rest.canvas_size = cur.canvas_size;
    EXPECT_EQ(rest, cur) << name;
    EXPECT_FALSE(s.bare);
    EXPECT_FALSE(s.square);
  }
  EXPECT_EQ(styles[0].second.bg_image, "wallpaper:pastel");
  EXPECT_EQ(styles[0].second.bg_blur, 6);
  EXPECT_EQ(styles[1].second.bg_stops, auto_stops(shot(64, 64)));
  EXPECT_TRUE(styles[1].second.frame_light);
  EXPECT_EQ(styles[3].second.frame, FrameKind::Windows);
  EXPECT_EQ(styles[4].second.bg_stops.size(), 3u);
  EXPECT_EQ(styles[5].second.aspect, 0.8f);
  EXPECT_EQ(styles[5].second.canvas_size, (CanvasSize{1080, 1350}));
}

TEST(Styles, WallpaperThumbs) {
  const auto thumbs = wallpaper_thumbs(96, 64);
  ASSERT_EQ(thumbs.size(), 12u);
  EXPECT_EQ(thumbs[0].key, "sonoma");
  EXPECT_EQ(thumbs[0].name, "Сонома");
  EXPECT_EQ(thumbs[11].key, "graphite");
  for (const auto& t : thumbs) EXPECT_EQ(t.image.width * 1000 + t.image.height, 96064u) << t.key;
}

// ---- command line ----------------------------------------------------------

struct Cli : testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvane-cli-" + std::to_string(::getpid()));
  std::string input, output;
  void SetUp() override {
    std::filesystem::create_directories(dir);
    input = (dir / "in.png").string();
    output = (dir / "out.png").string();
    ASSERT_TRUE(export_::save_image(shot(120, 80), input, 92));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  int run(const std::vector<std::string>& args, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    const int rc = lib::beautify_cli(args);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return rc;
  }
};

TEST_F(Cli, UsageErrorsExitTwo) {
  // clang-format off
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in.png"}, {"in.png", "-o"}, {"in.png", "-o", "x.png", "--bogus"}, {"in.png", "-o", "x.png", "--ratio", "wide"},
      {"a.png", "b.png", "-o", "x.png"}};
  for (const auto& args : cases) EXPECT_EQ(run(args), 2) << testing::PrintToString(args);
}

TEST_F(Cli, FailuresPrintTheTextAndLeaveNoOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string error_prefix;
  };
  // clang-format on
  const std::vector<Case> cases = {
      {{(dir / "gone.png").string(), "-o", output}, "Не удалось открыть «gone.png»: "},
      {{input, "-o", output, "--settings", R"({"frame": "round"})"}, "unknown variant `round`"},
      {{input, "-o", output, "--settings", "{\"padding\": 1, \"padding\": 2}"}, ""},
      {{input, "-o", output, "--settings", "@" + (dir / "none.json").string()}, "read "},
      {{input, "-o", output, "--ink", R"([{"tool": "brush"}])"}, "ink: [0].tool: unknown variant `brush`"},
      {{input, "-o", output, "--ink", "[1,"}, "ink: EOF while parsing"},
      {{input, "-o", (dir / "no-dir" / "out.png").string()}, "save png: "},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, &err), 1) << testing::PrintToString(c.args);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    const std::string last = err.substr(0, err.size() - 1).substr(err.substr(0, err.size() - 1).rfind('\n') + 1);
    EXPECT_NE(last.find(c.error_prefix), std::string::npos) << last;
    EXPECT_FALSE(std::filesystem::exists(output)) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "temporary files left behind";
}

TEST_F(Cli, ComposesWithSettingsAndRatio) {
  std::ofstream(dir / "s.json") << R"({"bare": true, "scale": 1, "radius": 0})";
  ASSERT_EQ(run({input, "-o", output, "--settings", "@" + (dir / "s.json").string()}), 0);
  auto img = common::decode_image_file(output);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(*img, shot(120, 80));  // bare, square corners, scale 1: the shot itself

  // --ratio 1 crops the centred 80 x 80 square from x = 20: ten columns of
  // the marker remain, doubled by the scale.
  ASSERT_EQ(run({input, "-o", output, "--settings", R"({"bare": true, "scale": 2, "radius": 0})", "--ratio", "1"}), 0);
  img = common::decode_image_file(output);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 160u);
  EXPECT_EQ(img->height, 160u);
  EXPECT_EQ(rgb_at(*img, 14, 2), (Rgb{250, 250, 20}));
  EXPECT_EQ(rgb_at(*img, 26, 2), (Rgb{30, 60, 90}));

  // --ink draws over the shot in source pixels: a black outline around a
  // translucent fill.
  ASSERT_EQ(run({input, "-o", output, "--settings", R"({"bare": true, "scale": 1, "radius": 0})", "--ink",
                 R"([{"tool":"rect","a":[60,30],"b":[80,50],"color":[0,0,0],"width":2,"style":{"fill":true}}])"}),
            0);
  img = common::decode_image_file(output);
  ASSERT_TRUE(img);
  EXPECT_EQ(rgb_at(*img, 60, 40), (Rgb{0, 0, 0}));
  EXPECT_NE(rgb_at(*img, 70, 40), rgb_at(shot(120, 80), 70, 40));
  EXPECT_NE(rgb_at(*img, 70, 40), (Rgb{0, 0, 0}));
  EXPECT_EQ(rgb_at(*img, 100, 70), rgb_at(shot(120, 80), 100, 70)) << "away from the ink the shot is unchanged";

  // JPEG by extension.
  const std::string jpg = (dir / "out.jpg").string();
  ASSERT_EQ(run({input, "-o", jpg}), 0);
  img = common::decode_image_file(jpg);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 120u + 2 * 11);  // the "Sunset" preset exports at scale 1
}

}  // namespace
}  // namespace beautify
