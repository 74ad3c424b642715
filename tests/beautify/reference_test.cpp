// Whole pictures against stored references: the three frames and one composed
// style, where sampling points would miss what a change does to the rest.
// A channel may differ by up to TOLERANCE (Cairo's anti-aliasing and the
// font's hinting may move by a step between library versions), and at most
// STRAY_SHARE of the pixels beyond it. On failure the actual picture and a
// difference picture are written beside the test binary's working folder;
// MORVANE_UPDATE_REFERENCES=1 writes new references instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "beautify/compose.h"
#include "common/codec.h"
#include "export/export.h"
#include "support/pictures.h"

namespace beautify {
namespace {

namespace fs = std::filesystem;

constexpr int TOLERANCE = 3;
constexpr double STRAY_SHARE = 0.002;
const fs::path REFERENCES = fs::path(MORVANE_SOURCE_DIR) / "tests/beautify/reference";

Settings framed(FrameKind kind) {
  Settings s;
  s.frame = kind;
  s.frame_title = "Отчёт — квартал";
  s.padding = 0.08f;
  return s;
}

Settings composed_style() {
  Settings s;  // the default gradient, radius and shadow
  s.wm_enabled = true;
  s.wm_text = "morvane";
  s.wm_opacity = 220;
  return s;
}

// The difference as a picture: black where equal, brighter where further.
common::Image difference(const common::Image& a, const common::Image& b) {
  common::Image d(a.width, a.height);
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c)
      d.pixels[i + c] = uint8_t(std::min(255, 8 * std::abs(a.pixels[i + c] - b.pixels[i + c])));
    d.pixels[i + 3] = 255;
  }
  return d;
}

void check_against_reference(const std::string& name, const common::Image& actual) {
  const fs::path ref = REFERENCES / (name + ".png");
  if (std::getenv("MORVANE_UPDATE_REFERENCES")) {
    fs::create_directories(REFERENCES);
    ASSERT_TRUE(export_::save_image(actual, ref.string(), 100).ok());
    return;
  }
  auto expected = common::decode_image_file(ref.string());
  ASSERT_TRUE(expected.ok()) << ref << ": " << expected.error();
  ASSERT_EQ(actual.width, expected->width) << name;
  ASSERT_EQ(actual.height, expected->height) << name;
  size_t stray = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.pixels.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(actual.pixels[i + c] - expected->pixels[i + c]));
    worst = std::max(worst, d);
    stray += d > TOLERANCE;
  }
  const size_t pixels = actual.pixels.size() / 4;
  if (double(stray) <= STRAY_SHARE * double(pixels)) return;
  const fs::path out = fs::current_path() / "reference-failures";
  fs::create_directories(out);
  (void)export_::save_image(actual, (out / (name + ".actual.png")).string(), 100);
  (void)export_::save_image(difference(actual, *expected), (out / (name + ".diff.png")).string(), 100);
  ADD_FAILURE() << name << ": " << stray << " of " << pixels << " pixels differ by more than " << TOLERANCE
                << " (worst " << worst << "); see " << out;
}

TEST(References, FramesAndAComposedStyle) {
  const common::Image shot = testing_support::framed(360, 220, 12, 10, 30, 14);
  const struct {
    const char* name;
    Settings settings;
  } cases[] = {
      {"frame-mac", framed(FrameKind::MacOs)},
      {"frame-windows", framed(FrameKind::Windows)},
      {"frame-phone", framed(FrameKind::Ios)},
      {"style-default-watermark", composed_style()},
  };
  for (const auto& c : cases) {
    auto picture = compose(shot, c.settings, {Mode::Preview, 320});
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error();
    check_against_reference(c.name, picture->image);
  }
}

}  // namespace
}  // namespace beautify
