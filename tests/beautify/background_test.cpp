// Backgrounds sampled on real canvases, wallpapers, automatic colours and
// reading pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "beautify/background.h"
#include "common/resample.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace beautify {
namespace {

using testing_support::solid;

// Owns the pixels together with the canvas that points into them, so px has to be declared before
// canvas. Moving a Painted keeps the vector's buffer and the pointer stays good; a copy's canvas
// would still point at the original's pixels.
struct Painted {
  std::vector<uint32_t> px;
  Canvas canvas;
  Painted(int w, int h) : px(size_t(w) * h, 0), canvas{px.data(), w, h, w} {}
  // A pixel is one 32-bit value with alpha in the top byte, then red, green and blue; this drops
  // the alpha, which alpha() reads separately.
  Rgb at(int x, int y) const {
    const uint32_t v = px[size_t(y) * canvas.width + x];
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  }
  uint8_t alpha(int x, int y) const { return uint8_t(px[size_t(y) * canvas.width + x] >> 24); }
};

// Painted as a composition paints it: the style's picture file read first,
// and what could not be read said in `problems`.
Painted paint(int w, int h, const Settings& s, std::vector<std::string>* problems = nullptr) {
  // The buffer starts as all zeros and no hole is set, so the painter is expected to fill every
  // pixel.
  Painted p(w, h);
  std::vector<std::string> found;
  paint_background(p.canvas, s, load_background_picture(s, nullptr, found));
  if (problems) *problems = found;
  return p;
}

// Sum of the channel differences, not a per-channel limit: pure red and pure blue are 510 apart.
int distance(Rgb a, Rgb b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

const Rgb RED{255, 0, 0}, BLUE{0, 0, 255};

Settings two_stops(BgKind kind, float angle) {
  Settings s;
  s.bg_kind = kind;
  s.bg_stops = {RED, BLUE};
  s.bg_angle = angle;
  return s;
}

// The gradient's ends lie on the canvas edges or corners, so the probed pixels are nearly pure
// stops. At 90 degrees the top pixel's centre is half a pixel in, t = 0.5 / 200 = 0.0025, about
// 1.3 of the 510 between the stops and well within the tolerance of 6.
TEST(Background, GradientDirections) {
  struct Case {
    float angle;
    int x0, y0;  // where the first colour is
    int x1, y1;  // where the second is
  };
  // 400 x 200 canvas; y points down.
  const Case cases[] = {{0, 0, 100, 399, 100},
                        {90, 200, 0, 200, 199},
                        {180, 399, 100, 0, 100},
                        {135, 399, 0, 0, 199},
                        {-90, 200, 199, 200, 0}};
  for (const auto& c : cases) {
    const auto p = paint(400, 200, two_stops(BgKind::Linear, c.angle));
    EXPECT_LE(distance(p.at(c.x0, c.y0), RED), 6) << c.angle;
    EXPECT_LE(distance(p.at(c.x1, c.y1), BLUE), 6) << c.angle;
    EXPECT_EQ(p.alpha(c.x0, c.y0), 255);
  }
}

// The lookup table against the gradient evaluated per pixel in doubles.
TEST(Background, LinearGradientMatchesDirectEvaluation) {
  Settings s = two_stops(BgKind::Linear, 37);
  s.bg_stops = {{10, 200, 30}, {250, 20, 90}, {0, 0, 0}};
  const int W = 301, H = 157;
  const auto p = paint(W, H, s);
  // half is half the canvas's extent along the gradient direction, which puts t = 0 and t = 1
  // exactly at opposite corners. For 301 x 157 at 37 degrees it is about (240.4 + 94.5) / 2 =
  // 167.4.
  const double th = 37 * M_PI / 180, half = (std::fabs(std::cos(th) * W) + std::fabs(std::sin(th) * H)) / 2;
  const double x0 = W / 2.0 - std::cos(th) * half, y0 = H / 2.0 - std::sin(th) * half;
  const double gx = 2 * std::cos(th) * half, gy = 2 * std::sin(th) * half;
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Projects the pixel centre onto the gradient vector; dividing by its squared length gives 0
      // at the first stop and 1 at the last.
      double t = ((x + 0.5 - x0) * gx + (y + 0.5 - y0) * gy) / (gx * gx + gy * gy);
      // Three stops make two segments, so t is stretched to 0..2 and its whole part picks the
      // segment. For example 0.75 becomes 1.5: segment 1, halfway from the second stop to the
      // third, which is {125, 10, 45}.
      t = std::clamp(t, 0.0, 1.0) * 2;
      // At t = 2 the whole part would be 2 and k + 1 would run past the last stop; the cap keeps
      // that point at the end of segment 1.
      const int k = std::min(int(t), 1);
      Rgb want;
      for (int c = 0; c < 3; ++c)
        want[c] = uint8_t(std::lround(s.bg_stops[k][c] + (s.bg_stops[k + 1][c] - s.bg_stops[k][c]) * (t - k)));
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p.at(x, y)[c] - want[c]));
    }
  EXPECT_LE(worst, 1);
}

TEST(Background, RadialAndSolid) {
  const auto r = paint(400, 200, two_stops(BgKind::Radial, 0));
  EXPECT_LE(distance(r.at(200, 90), RED), 3);  // the centre sits at 45 % of the height
  // The corner is about 228 pixels from the centre and the last stop lies at 0.72 * 400 = 288, so
  // t is about 0.79: more blue than red, but not pure blue.
  const Rgb corner = r.at(0, 199);             // 0.72 of the longer side away is the last stop
  EXPECT_GT(corner[2], corner[0]);
  Settings s = two_stops(BgKind::Solid, 0);
  EXPECT_EQ(paint(10, 10, s).at(9, 9), RED);
  // Without stops there is no first colour to fall back on, so a fixed dark grey is expected.
  s.bg_stops.clear();
  EXPECT_EQ(paint(10, 10, s).at(0, 0), (Rgb{32, 34, 40}));
}

TEST(Background, PictureReferencesThatFallBackToTheFirstStop) {
  const char* refs[] = {"   ", "wallpaper:", "wallpaper:nope", "/no/such/file.png", ""};
  for (const char* ref : refs) {
    Settings s = two_stops(BgKind::Image, 0);
    s.bg_image = ref;
    std::vector<std::string> problems;
    const auto p = paint(50, 40, s, &problems);
    EXPECT_EQ(p.at(25, 20), RED) << ref;
    // Only an unknown wallpaper name is reported. Blank references and a path that does not exist
    // fall back silently, unlike an existing file that cannot be decoded, which the next test
    // covers. The prefix is 10 characters long, so a bare "wallpaper:" reports an empty name.
    if (std::string(ref).rfind("wallpaper:", 0) == 0)
      EXPECT_EQ(problems, std::vector<std::string>{"[beautify] unknown wallpaper: " + std::string(ref).substr(10)});
    else
      EXPECT_EQ(problems, std::vector<std::string>{}) << ref;
  }
}

// A private folder with a writer of PNG files that does not go through the
// encoder under test.
struct TempDir {
  testing_support::TempDir tmp;
  const std::filesystem::path& dir = tmp.path();
  // Returns the full path, ready to be used as bg_image or passed to load_picture.
  std::string write_png(const char* name, const common::Image& img) {
    const auto path = (dir / name).string();
    stbi_write_png(path.c_str(), int(img.width), int(img.height), 4, img.pixels.data(), int(img.width) * 4);
    return path;
  }
};
TEST(Background, PictureIsScaledToCoverAndCentred) {
  // 100 x 100: top half red, bottom half blue, a green stripe at rows 40-59.
  common::Image img(100, 100);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) {
      uint8_t* p = img.at(x, y);
      const bool stripe = y >= 40 && y < 60;
      p[0] = !stripe && y < 50 ? 255 : 0;
      p[1] = stripe ? 255 : 0;
      p[2] = !stripe && y >= 50 ? 255 : 0;
      p[3] = 255;
    }
  TempDir tmp;
  Settings s = two_stops(BgKind::Image, 0);
  // The spaces around the path are deliberate: they must be trimmed before the file is opened.
  s.bg_image = "  " + tmp.write_png("pic.png", img) + " ";
  // On 400 x 200 the picture becomes 400 x 400 and rows 100-299 show: the
  // stripe (rows 160-239 scaled) is in the middle, red above, blue below.
  auto p = paint(400, 200, s);
  // The scale is 4 with 100 rows cut off the top, so canvas row y shows picture row (y + 100) / 4:
  // row 100 gives 50 in the stripe, row 30 gives 32 in red, row 170 gives 67 in blue.
  EXPECT_EQ(p.at(200, 100), (Rgb{0, 255, 0}));
  EXPECT_EQ(p.at(10, 30), RED);
  EXPECT_EQ(p.at(390, 170), BLUE);
  // Dimming: below 0.01 nothing, 1 black.
  s.bg_dim = 0.005f;
  EXPECT_EQ(paint(400, 200, s).at(10, 30), RED);
  s.bg_dim = 1;
  EXPECT_EQ(paint(400, 200, s).at(10, 30), (Rgb{0, 0, 0}));
  s.bg_dim = 0.5f;
  EXPECT_EQ(paint(400, 200, s).at(10, 30), (Rgb{128, 0, 0}));

  // A file that is not a picture: the message, and the first stop.
  const auto bad = tmp.dir / "bad.png";
  std::FILE* f = std::fopen(bad.c_str(), "w");
  std::fputs("not a picture", f);
  std::fclose(f);
  s.bg_image = bad.string();
  s.bg_dim = 0;
  std::vector<std::string> problems;
  p = paint(40, 20, s, &problems);
  EXPECT_EQ(p.at(5, 5), RED);
  ASSERT_EQ(problems.size(), 1u);
  // Only the beginning is compared, because the text after the last colon is the reader's own
  // reason.
  EXPECT_EQ(problems[0].rfind("[beautify] background image not readable: " + bad.string() + ": ", 0), 0u)
      << problems[0];
}

TEST(Wallpaper, SmallSizesUseTheFullGrid) {
  // A copy, so turning the grain off here does not change the wallpaper that other tests look up.
  Wallpaper wp = *find_wallpaper("sonoma");
  wp.grain = 0;
  const common::Image img = wallpaper_image(wp, 96, 64, 0);
  ASSERT_EQ(img.width, 96u);
  // Pixel (10, 50) straight from the blob formula.
  float c[3] = {36, 72, 150};
  for (const auto& b : wp.blobs) {
    // Both offsets are measured in units of the longer side, 96, so a blob stays round on a canvas
    // that is not square.
    const float dx = ((10 + 0.5f) / 96 - b.x) * 96 / 96, dy = ((50 + 0.5f) / 64 - b.y) * 64 / 96;
    const float w = b.strength * std::exp(-2.2f * (dx * dx + dy * dy) / (b.radius * b.radius));
    // Each blob pulls the colour left by the blobs before it towards its own, so their order
    // affects the result. At one radius from the centre the pull is strength * exp(-2.2), about
    // 0.11 of the strength.
    for (int k = 0; k < 3; ++k) c[k] += (b.colour[k] - c[k]) * w;
  }
  // The cast cuts the fraction off; rounding here would miss by one on some channels.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(img.at(10, 50)[k], uint8_t(c[k])) << k;
}

TEST(Wallpaper, LargeSizesScaleUpA160Grid) {
  Wallpaper wp = *find_wallpaper("aurora");
  // With grain off both pictures hold just the colour field, so the equality below tests the
  // scaling alone, here 12 times from 160 x 90.
  wp.grain = 0;
  const common::Image big = wallpaper_image(wp, 1920, 1080, 0);
  const common::Image grid = wallpaper_image(wp, 160, 90, 0);
  EXPECT_EQ(big, common::resize(grid, 1920, 1080, common::Filter::Triangle));
  // A side of 0 is raised to 1 instead of giving an empty picture.
  EXPECT_EQ(wallpaper_image(wp, 0, 0, 0).width, 1u);
}

TEST(Wallpaper, GrainIsTheFixedHash) {
  const Wallpaper& wp = *find_wallpaper("midnight");  // grain 4
  Wallpaper flat = wp;
  flat.grain = 0;
  const common::Image plain = wallpaper_image(flat, 50, 40, 0), grained = wallpaper_image(wp, 50, 40, 0);
  for (auto [x, y] : {std::pair{0u, 0u}, {17u, 3u}, {49u, 39u}}) {
    // The hash depends on the pixel's position alone, so the same wallpaper has the same grain
    // each time. The products wrap around, which is well defined for unsigned integers.
    uint32_t u = (x * 668265261u) ^ (y * 374761393u);
    u ^= u >> 15;
    u *= 0x85ebca6bu;
    // Maps the low 16 bits to -1..1 and multiplies by the grain. At (0, 0) the hash is 0, so n =
    // -4. One n serves all three channels, so the noise changes brightness rather than tint.
    const float n = 4 * (float((u ^ (u >> 13)) & 0xffff) / 32767.5f - 1);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(grained.at(x, y)[k], std::clamp<long>(std::lround(n + plain.at(x, y)[k]), 0, 255)) << x << "," << y;
    EXPECT_EQ(grained.at(x, y)[3], 255);
  }
}

TEST(Wallpaper, BlurSoftensTheField) {
  const Wallpaper& wp = *find_wallpaper("ember");
  const common::Image sharp = wallpaper_image(wp, 320, 200, 0), soft = wallpaper_image(wp, 320, 200, 80);
  EXPECT_NE(sharp, soft);
  EXPECT_EQ(soft.width, 320u);
}

// Builds the expected colours independently of the code under test. i is the sixth of the colour
// circle: hue 222 falls in sixth 3, where blue is the largest channel and green gets x = 0.3 * c.
Rgb hsv(float h, float s, float v) {
  const float c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1)), m = v - c;
  float r = 0, g = 0, b = 0;
  const int i = int(h / 60) % 6;
  if (i == 0) r = c, g = x;
  if (i == 1) r = x, g = c;
  if (i == 2) g = c, b = x;
  if (i == 3) g = x, b = c;
  if (i == 4) r = x, b = c;
  if (i == 5) r = c, b = x;
  return {uint8_t(std::lround((r + m) * 255)), uint8_t(std::lround((g + m) * 255)),
          uint8_t(std::lround((b + m) * 255))};
}

float hue_of(Rgb c) {
  const float r = c[0] / 255.f, g = c[1] / 255.f, b = c[2] / 255.f;
  const float mx = std::max({r, g, b}), d = mx - std::min({r, g, b});
  if (d <= 0) return 0;
  // When red is largest and blue exceeds green the first form is negative, so a full turn is
  // added: {255, 0, 128} gives about -30, returned as 330. Greys have no hue and return 0 above.
  float h = mx == r ? 60 * std::fmod((g - b) / d, 6.f) : mx == g ? 60 * ((b - r) / d + 2) : 60 * ((r - g) / d + 4);
  return h < 0 ? h + 360 : h;
}

TEST(AutoStops, NeutralShots) {
  // Shots without colour get bluish stops at hue 222 with the opposite brightness: darker ones
  // behind white, light ones behind near-black.
  EXPECT_EQ(auto_stops(solid(300, 200, {255, 255, 255})),
            (std::vector<Rgb>{hsv(222, 0.14f, 0.5f), hsv(222, 0.18f, 0.27f)}));
  EXPECT_EQ(auto_stops(solid(300, 200, {10, 10, 10})),
            (std::vector<Rgb>{hsv(222, 0.084f, 0.93f), hsv(222, 0.14f, 0.76f)}));
  const std::vector<Rgb> fallback = {{244, 63, 94}, {147, 51, 234}};
  EXPECT_EQ(auto_stops(common::Image()), fallback);
  EXPECT_EQ(auto_stops(solid(50, 50, {255, 0, 0}, 100)), fallback);  // no sample opaque enough
}

TEST(AutoStops, ColourfulShots) {
  // All colourful pixels red: one colour and a companion 28 degrees on.
  common::Image img = solid(300, 200, {255, 255, 255});
  // Turns the top half into {255, 40, 40} and leaves the rest white; the white half must not
  // affect the hue that is chosen.
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 300; ++x) img.at(x, y)[1] = img.at(x, y)[2] = 40;
  auto stops = auto_stops(img);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_NEAR(hue_of(stops[1]) - hue_of(stops[0]), 28, 1.5);

  // Two colours far apart on the circle get a third between them.
  img = solid(300, 200, {230, 40, 40});
  // The hues are now 0 for the top half and 240 for the bottom. The gaps between them are 240 and
  // 120 degrees, so the stops start after the wider one and cross the narrower: 240, its middle
  // 300, then 360, which is 0.
  for (uint32_t y = 100; y < 200; ++y)
    for (uint32_t x = 0; x < 300; ++x) img.at(x, y)[0] = 40, img.at(x, y)[2] = 230;
  stops = auto_stops(img);
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_NEAR(hue_of(stops[0]), 240, 2);  // the widest gap comes before blue
  EXPECT_NEAR(hue_of(stops[1]), 300, 2);
  EXPECT_NEAR(hue_of(stops[2]), 0, 2);
}

TEST(LoadPicture, Messages) {
  TempDir tmp;
  auto ok = load_picture(tmp.write_png("shot.png", solid(30, 20, {1, 2, 3})));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->width, 30u);
  EXPECT_EQ(ok->at(0, 0)[2], 3);

  auto missing = load_picture((tmp.dir / "gone.png").string());
  ASSERT_FALSE(missing);
  // The message names the file without its folder, and the reason after the colon is left
  // unchecked.
  EXPECT_EQ(missing.error().rfind("Не удалось открыть «gone.png»: ", 0), 0u) << missing.error();

  // This is a valid PNG, so the refusal comes from its dimensions, and the message must give both
  // of them.
  auto wide = load_picture(tmp.write_png("wide.png", solid(20000, 10, {0, 0, 0})));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "«wide.png»: неподходящий размер 20000×10");
}

// Pixels the opaque shot will cover are left alone; everything else is
// painted exactly as without the hole.
TEST(Background, HoleIsSkippedAndTheRestUnchanged) {
  for (BgKind kind : {BgKind::Solid, BgKind::Linear, BgKind::Radial}) {
    Settings s;
    s.bg_kind = kind;
    s.bg_stops = {RED, BLUE};
    s.bg_angle = 30;
    const Painted whole = paint(61, 37, s);
    Painted holed(61, 37);
    // The upper bounds are exclusive: columns 9 to 49 and rows 5 to 29 are skipped.
    holed.canvas.hole_x0 = 9, holed.canvas.hole_y0 = 5, holed.canvas.hole_x1 = 50, holed.canvas.hole_y1 = 30;
    // Called directly because paint() makes its own canvas without a hole; none of these three
    // kinds needs a picture.
    paint_background(holed.canvas, s);
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x) {
        const bool inside = x >= 9 && x < 50 && y >= 5 && y < 30;
        // Skipped pixels keep the 0 from the constructor, a value no blend of red and blue
        // produces, so painting inside the hole would show.
        const uint32_t want = inside ? 0 : whole.px[size_t(y) * 61 + x];
        ASSERT_EQ(holed.px[size_t(y) * 61 + x], want) << to_string(kind) << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace beautify
