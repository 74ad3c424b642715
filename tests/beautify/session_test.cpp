// The beautify window's working state: the image, crop and ink it holds,
// and the cache of the part of a composition that only ink and watermark
// leave unchanged.
#include "beautify/session.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace beautify {
namespace {

using testing_support::marked;

Settings solid(Rgb c) {
  Settings s;
  s.bg_kind = BgKind::Solid;
  s.bg_stops = {c};
  return s;
}

TEST(Compose, SessionErrorsAndCache) {
  Session session;
  auto none = session.beautify_compose(Settings{}, Mode::Preview, 400);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "нет изображения для оформления");

  session.set_beautify_image(marked(200, 100));
  Settings s = solid({10, 20, 30});
  auto first = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(first) << first.error();
  // The cache ignores the watermark fields; a new image empties it.
  s.wm_text = "hello";
  auto again = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->image, first->image);
  session.set_beautify_image(marked(100, 200));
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
  auto once = compose(marked(100, 200), s, in);
  ASSERT_TRUE(cached && once);
  EXPECT_EQ(once->image, cached->image);
  EXPECT_EQ(once->placement.src, (common::RectF{0, 0, 50, 50}));
  session.close();
  EXPECT_EQ(session.beautify_compose(s, Mode::Export, 0).error(), "нет изображения для оформления");
  EXPECT_EQ(compose(common::Image(), s, in).error(), "render failed");
}

TEST(Session, ANewImageOrAClosedWindowDropsWhatBelongedToTheOld) {
  Session session;
  session.set_beautify_image(marked(40, 30));
  annotations::InkItem item;
  item.shape = annotations::Line{{1, 1}, {20, 20}};
  item.width = 3;
  ASSERT_TRUE(session.set_beautify_ink({item}).ok());
  ASSERT_TRUE(session.set_beautify_crop(common::PixelRect{0, 0, 10, 10}).ok());
  session.set_beautify_image(marked(50, 50));
  EXPECT_TRUE(session.beautify_ink()->empty());
  EXPECT_EQ(session.beautify_crop(), std::nullopt);

  ASSERT_TRUE(session.set_beautify_ink({item}).ok());
  ASSERT_TRUE(session.store_preview({1, 2, 3}).ok());
  session.close();
  EXPECT_TRUE(session.beautify_ink()->empty());
  EXPECT_EQ(session.preview_bytes(), nullptr);
  EXPECT_EQ(session.with_beautify_image([](const common::Image&) {}).error(), "нет изображения для оформления");
  EXPECT_EQ(*session.store_preview({4}), 2u) << "the count goes on, so no address is served twice";
}

}  // namespace
}  // namespace beautify
