// The beautify window's working state: the image, crop and ink it holds,
// and the cache of the part of a composition that only ink and watermark
// leave unchanged.
#include "beautify/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/pictures.h"
#include "support/session_access.h"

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
  EXPECT_EQ((*again)->image, (*first)->image);
  // With nothing drawn over it the picture is the cached one, not a copy;
  // ink goes on a copy and never onto what the next picture starts from.
  EXPECT_EQ(again->get(), first->get());
  const common::Image plain = (*first)->image;
  ASSERT_TRUE(session.set_beautify_ink({{annotations::Pen{{{25, 20}}}, {255, 0, 0}, 6, {}}}));
  auto inked = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(inked) << inked.error();
  EXPECT_NE(inked->get(), first->get());
  EXPECT_NE((*inked)->image, plain);
  EXPECT_EQ((*first)->image, plain);
  ASSERT_TRUE(session.set_beautify_ink({}));
  auto cleared = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->get(), first->get());
  session.set_beautify_image(marked(100, 200));
  auto other = session.beautify_compose(s, Mode::Preview, 400);
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->image.width, (*first)->image.width);
  // The crop is part of the key.
  ASSERT_TRUE(session.set_beautify_crop(common::PixelRect{0, 0, 50, 50}).ok());
  auto cropped = session.beautify_compose(s, Mode::Preview, 400);
  EXPECT_EQ((*cropped)->placement.src, (common::RectF{0, 0, 50, 50}));

  // The pure function goes through the same stages, watermark included.
  s.wm_opacity = 255;
  auto cached = session.beautify_compose(s, Mode::Export, 0);
  ComposeInputs in;
  in.crop = common::PixelRect{0, 0, 50, 50};
  auto once = compose(marked(100, 200), s, in);
  ASSERT_TRUE(cached && once);
  EXPECT_EQ(once->image, (*cached)->image);
  EXPECT_EQ(once->placement.src, (common::RectF{0, 0, 50, 50}));
  session.close();
  EXPECT_EQ(session.beautify_compose(s, Mode::Export, 0).error(), "нет изображения для оформления");
  EXPECT_EQ(compose(common::Image(), s, in).error(), "render failed");
}

// Sliders that leave the geometry alone draw the shot from the rows kept
// from the last preview; the picture must be the one drawn afresh, and a new
// image of the same size (which may sit where the old one did) is never drawn
// from the old rows.
TEST(Session, PreviewsThatKeepTheGeometryMatchThoseDrawnAfresh) {
  const auto fresh = [](const common::Image& shot, const Settings& s) {
    ComposeInputs in;
    in.mode = Mode::Preview;
    in.max_side = 400;
    return compose(shot, s, in)->image;
  };
  const struct {
    const char* name;
    void (*edit)(Settings&);
  } steps[] = {
      {"first", [](Settings&) {}},
      {"shadow strength", [](Settings& s) { s.shadow_alpha = 200; }},
      {"shadow blur and offset", [](Settings& s) { s.shadow_blur = 5, s.shadow_dy = -7; }},
      {"background",
       [](Settings& s) {
         s.bg_kind = BgKind::Radial, s.bg_stops = {{1, 2, 3}, {200, 100, 50}};
       }},
      {"corner radius", [](Settings& s) { s.radius = 30; }},
      {"window frame", [](Settings& s) { s.frame = FrameKind::MacOs; }},
      {"padding (a new place)", [](Settings& s) { s.padding = 0.2f; }},
      {"shadow again", [](Settings& s) { s.shadow_alpha = 10; }},
  };
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque shot" : "translucent shot");
    Session session;
    const common::Image shot = testing_support::random_pixels(700, 430, 11, opaque);
    session.set_beautify_image(shot);
    Settings s;
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      step.edit(s);
      auto got = session.beautify_compose(s, Mode::Preview, 400);
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE((*got)->image == fresh(shot, s));
    }
    EXPECT_GE(detail::SessionAccess::shot_cache(session).reused, 4u) << "the kept rows were drawn";

    const common::Image other = testing_support::random_pixels(700, 430, 12, opaque);
    session.set_beautify_image(other);
    EXPECT_TRUE(detail::SessionAccess::shot_cache(session).rows.empty());
    s.shadow_alpha = 90;
    auto got = session.beautify_compose(s, Mode::Preview, 400);
    ASSERT_TRUE(got);
    EXPECT_TRUE((*got)->image == fresh(other, s)) << "drawn from the rows of the image before";
  }
}

// Another picture opened while a preview of the one before is composed: the
// next preview shows the new picture, never the old one from the cache. The
// opening lands at a different moment of the composition in each round; a
// cache filled after the image lock is let go fails about every second run.
TEST(Session, APictureOpenedDuringAPreviewIsTheOneShownNext) {
  const common::Image before = testing_support::random_pixels(300, 200, 21, true);
  const common::Image after = testing_support::random_pixels(300, 200, 22, true);
  const Settings s = solid({10, 20, 30});
  ComposeInputs in;
  in.mode = Mode::Preview;
  in.max_side = 300;
  const common::Image want = compose(after, s, in)->image;
  Session session;
  for (int round = 0; round < 150; ++round) {
    session.set_beautify_image(before);
    std::atomic<bool> started{false};
    std::thread preview([&] {
      started = true;
      (void)session.beautify_compose(s, Mode::Preview, 300);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (1 + round % 15)));
    session.set_beautify_image(after);
    preview.join();
    auto next = session.beautify_compose(s, Mode::Preview, 300);
    ASSERT_TRUE(next) << next.error();
    ASSERT_TRUE((*next)->image == want) << "round " << round << " showed the picture before";
  }
}

TEST(Session, APictureOpenedDuringAPreviewIsNeverCutByTheOldCrop) {
  // The crop is in the old picture's pixels: a preview that composes the
  // new picture must do so without it. Something holds the picture (an
  // export, say) while the new picture and then a preview wait for it.
  const common::Image red = testing_support::solid(400, 300, {255, 0, 0});
  const common::Image blue = testing_support::solid(300, 200, {0, 0, 255});
  const common::PixelRect crop{20, 20, 120, 90};
  Settings s = solid({0, 255, 0});
  s.auto_trim = false, s.center = false, s.frame = FrameKind::None, s.shadow_alpha = 0;
  Session session;
  int of_blue = 0;
  for (int round = 0; round < 5; ++round) {
    session.set_beautify_image(red);
    ASSERT_TRUE(session.set_beautify_crop(crop).ok());
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
      (void)session.with_beautify_image([&](const common::Image&) {
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    });
    while (!holding) std::this_thread::yield();
    std::thread opening([&] { session.set_beautify_image(blue); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    common::Result<std::shared_ptr<const Composition>> raced = common::err("not run");
    std::thread preview([&] { raced = session.beautify_compose(s, Mode::Preview, 300); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release = true;
    holder.join();
    opening.join();
    preview.join();
    ASSERT_TRUE(raced) << raced.error();
    const common::Image& img = (*raced)->image;
    const uint8_t* middle = img.at(img.width / 2, img.height / 2);
    if (middle[2] != 255 || middle[0] != 0) continue;  // the preview had the picture first
    ++of_blue;
    EXPECT_EQ((*raced)->placement.src.width, 300.0f) << "round " << round << ": the new picture cut by the old crop";
  }
  EXPECT_GT(of_blue, 0) << "the preview never waited behind the new picture";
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
