// The ready-made styles: what they change of the window's style, and the
// wallpaper thumbnails they are chosen from.
#include "beautify/styles.h"

#include <gtest/gtest.h>

#include "beautify/background.h"
#include "beautify/wallpapers.h"
#include "support/pictures.h"

namespace beautify {
namespace {

using testing_support::marked;

// Derives the ready-made styles from a current style and a picture, then checks what changed and
// what was kept. The input gets unusual values on both sides of that line: watermark text, time,
// format, trimming and scale must survive, while bare and square must be cleared. The wallpaper
// thumbnails are checked separately for order, keys and size.
TEST(Styles, OverwriteExactlyTheLookFields) {
  Settings cur;
  cur.wm_text = "mark";
  cur.status_time = "12:00";
  cur.format = "jpeg";
  cur.auto_trim = true;
  cur.bare = true;
  cur.square = true;
  cur.scale = 3;
  const auto styles = styled(cur, marked(64, 64));
  // Stops the test before the fixed indexes below could run past the end.
  ASSERT_EQ(styles.size(), 6u);
  const char* names[] = {"Воздух", "Под снимок", "Сонома", "Ночь", "Закат", "Пост 4:5"};
  for (size_t i = 0; i < 6; ++i) {
    const auto& [name, s] = styles[i];
    EXPECT_EQ(name, names[i]);
    // Everything outside the seventeen look fields is the input's.
    Settings rest = s;
    // Putting the input's look fields back leaves only unintended changes to differ from cur. A
    // style that starts to set another field fails the comparison until that field is listed here.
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
  // The stops come from the picture, so the same marked image must be passed to both calls.
  EXPECT_EQ(styles[1].second.bg_stops, auto_stops(marked(64, 64)));
  EXPECT_TRUE(styles[1].second.frame_light);
  EXPECT_EQ(styles[3].second.frame, FrameKind::Windows);
  EXPECT_EQ(styles[4].second.bg_stops.size(), 3u);
  EXPECT_EQ(styles[5].second.aspect, 0.8f);
  // 1080 / 1350 is 0.8, so the exact size and the aspect above agree.
  EXPECT_EQ(styles[5].second.canvas_size, (CanvasSize{1080, 1350}));
}

TEST(Styles, WallpaperThumbs) {
  const auto thumbs = wallpaper_thumbs(96, 64);
  ASSERT_EQ(thumbs.size(), 12u);
  EXPECT_EQ(thumbs[0].key, "sonoma");
  EXPECT_EQ(thumbs[0].name, "Сонома");
  EXPECT_EQ(thumbs[11].key, "graphite");
  // Packs both sides into one number, 96 * 1000 + 64 = 96064, so one comparison covers width and
  // height.
  for (const auto& t : thumbs) EXPECT_EQ(t.image.width * 1000 + t.image.height, 96064u) << t.key;
}

}  // namespace
}  // namespace beautify
