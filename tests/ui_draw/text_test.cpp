/*
 * Checks text measuring, drawing, compositing and UTF-8 decoding pixel by pixel. Most drawing
 * tests render into a small in-memory canvas and compare it with an expectation computed here,
 * either by a plain reference renderer or by spelling out the blend arithmetic. Others hold one
 * entry point against another: the sprite against drawn and converted text, and Cairo surfaces
 * against raw pixmaps. The concurrency test repeats the same renderings on several threads and
 * compares them with renderings made after the threads have ended.
 */
#include "ui_draw/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace ui_draw;

namespace {

// A premultiplied ARGB32 pixmap owning its words.
struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(w) * h, fill) {}
  // The view borrows the canvas's words, so it must not outlive the canvas or a resize of px. The
  // last member is the row stride in bytes, four per pixel.
  Pixmap view() { return Pixmap{reinterpret_cast<uint8_t*>(px.data()), w, h, w * 4}; }
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  // Equality covers the size and every pixel, so one differing channel fails a comparison.
  bool operator==(const Canvas&) const = default;
};

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t alpha(uint32_t p) { return p >> 24; }

// Valid premultiplied pixels of many alphas, so blends see varied old values.
Canvas patterned(int w, int h) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Every colour is a fraction of alpha, which keeps the pixel validly premultiplied. At x 1,
      // y 0 alpha is 37 and the colours are 27, 18 and 7.
      const uint32_t a = (x * 37 + y * 11) & 255;
      c.px[size_t(y) * w + x] = argb(a, a * 3 / 4, a / 2, a / 5);
    }
  return c;
}

// The drawing rules written out plainly: origins rounded half away from zero
// from an unrounded pen, baseline 0.78 px below y, per-pixel clipping, float
// source-over with truncation.
void reference_draw(Canvas& c, const std::u32string& text, Rgb col, bool bold, float x, float y, float px) {
  const Font& f = *ui_font(bold);
  float pen = x;
  const float base = y + 0.78f * px;
  for (char32_t ch : text) {
    const uint32_t gi = f.glyph_index(ch);
    auto g = f.rasterize(gi, px);
    const long left = std::lround(pen + float(g->xmin));
    // ymin places the bottom edge relative to the baseline, so the top is the baseline minus ymin
    // minus the height. With base 78, height 73 and ymin 0 the glyph covers rows 5 to 77.
    const long top = std::lround(base - float(g->height) - float(g->ymin));
    for (int j = 0; j < g->height; ++j)
      for (int i = 0; i < g->width; ++i) {
        const long tx = left + i, ty = top + j;
        const uint8_t cov = g->coverage[size_t(j) * g->width + i];
        if (tx < 0 || ty < 0 || tx >= c.w || ty >= c.h || cov == 0) continue;
        uint32_t& p = c.px[size_t(ty) * c.w + tx];
        const float a = cov / 255.0f;
        // The text colour is straight and gets scaled by coverage, while the old value is
        // premultiplied already and only loses the covered share. Full coverage therefore yields
        // the text colour itself.
        auto mix = [&](float s, uint32_t d) { return uint32_t(std::min(a * s + (1 - a) * float(d), 255.0f)); };
        const uint32_t na = uint32_t(std::min(255.0f * (a + (1 - a) * float(p >> 24) / 255.0f), 255.0f));
        p = argb(na, mix(col[0], (p >> 16) & 255), mix(col[1], (p >> 8) & 255), mix(col[2], p & 255));
      }
    // The advance is added unrounded; rounding happens per glyph, so errors do not build up along
    // the line.
    pen += f.advance(gi, px);
  }
}

// Any nonzero alpha counts as ink, so this only makes sense on a canvas that started transparent.
// It returns -1 when nothing was drawn.
int lowest_inked_row(const Canvas& c) {
  for (int y = c.h - 1; y >= 0; --y)
    for (int x = 0; x < c.w; ++x)
      if (alpha(c.at(x, y))) return y;
  return -1;
}

}  // namespace

TEST(TextWidth, SumsPlainAdvancesWithoutKerning) {
  const Font& f = *ui_font(false);
  auto adv = [&](char32_t c, float px) { return f.advance(f.glyph_index(c), px); };
  EXPECT_EQ(text_width("", false, 18), 0.0f);
  EXPECT_EQ(text_width("", true, 18), 0.0f);
  // The font kerns "AV"; measuring does not.
  EXPECT_FLOAT_EQ(text_width("AV", false, 30), adv(U'A', 30) + adv(U'V', 30));
  float sum = 0;
  for (char32_t c : std::u32string(U"Привет, мир")) sum += adv(c, 17.5f);
  EXPECT_FLOAT_EQ(text_width("Привет, мир", false, 17.5f), sum);
  // Width scales linearly with the size, with no rounding to whole pixels per glyph.
  EXPECT_FLOAT_EQ(text_width("Привет", false, 36), 2 * text_width("Привет", false, 18));
  EXPECT_GT(text_width("Привет", true, 18), text_width("Привет", false, 18));
  // A broken byte is measured as the replacement character.
  EXPECT_FLOAT_EQ(text_width("\xff", false, 20), adv(0xFFFD, 20));
}

TEST(DrawText, MatchesThePlainRulesIncludingClipping) {
  struct Case {
    const char* text;
    bool bold;
    float x, y, px;
    // Whether any pixel must change; without it a case where both renderers draw nothing would
    // pass unnoticed.
    bool draws;
  };
  // clang-format off
  const Case cases[] = {
      {"Привет, world!", false, 3.25f, 4.5f, 18, true},
      {"iiiiiiiiiiiiiiiiiiiiiiii", false, 0.4f, 0, 13.3f, true},  // fractional pen drifts
      {"Ёжик", true, -9.7f, -6.2f, 30, true},                       // past left and top
      {"Съешь ещё", false, 90.6f, 25.5f, 24, true},                 // past right and bottom
      {"Щ", true, -20, -30, 64, true},                              // one corner visible
      {"abc", false, 500, 0, 20, false},
      {"abc", false, -500, 0, 20, false},
      {"abc", false, 0, 200, 20, false},
      {"abc", false, 0, -200, 20, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The canvas is 120 by 40, so the cases at 500, -500, 200 and -200 fall wholly outside it.
    const Canvas before = patterned(120, 40);
    Canvas got = before, want = before;
    draw_text(got.view(), c.text, {200, 30, 40}, c.bold, c.x, c.y, c.px);
    reference_draw(want, decode_utf8(c.text), {200, 30, 40}, c.bold, c.x, c.y, c.px);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got != before, c.draws);
  }
}

TEST(DrawText, BaselineAndGlyphOriginRounding) {
  // At px 100 and y 0 the baseline is at 78: "H" ends on row 77.
  Canvas c(200, 120);
  draw_text(c.view(), "H", {0, 0, 0}, false, 5, 0, 100);
  EXPECT_EQ(lowest_inked_row(c), 77);
  Canvas low(200, 120);
  draw_text(low.view(), "H", {0, 0, 0}, false, 5, 10.4f, 100);
  // The baseline is 10.4 + 78 = 88.4. Rounding applies to the glyph's top edge, and since the
  // height is whole the last row comes out as 87.
  EXPECT_EQ(lowest_inked_row(low), 87);

  // Whole-pixel placement: x 10.5 rounds up to 11 (halves away from zero),
  // 10.49 down to 10.
  auto at_x = [](float x) {
    Canvas k(80, 40);
    draw_text(k.view(), "H", {10, 20, 30}, false, x, 3, 30);
    return k;
  };
  EXPECT_TRUE(at_x(10.5f) == at_x(11));
  EXPECT_TRUE(at_x(10.49f) == at_x(10));
  // Guards the two checks above, which would also hold if x had no effect.
  EXPECT_FALSE(at_x(10.5f) == at_x(10));
}

TEST(DrawText, EmptyTextLeavesEverythingUntouched) {
  const Canvas before = patterned(40, 20);
  Canvas c = before;
  draw_text(c.view(), "", {255, 0, 0}, false, 2, 2, 18);
  draw_text_over(c.view(), "", {255, 0, 0}, true, 2, 2, 18);
  EXPECT_TRUE(c == before);
  const auto sprite = text_bgra(40, 20, "", {255, 0, 0}, true, 2, 2, 18);
  ASSERT_EQ(sprite.size(), 40u * 20 * 4);
  EXPECT_TRUE(std::all_of(sprite.begin(), sprite.end(), [](uint8_t b) { return b == 0; }));
}

TEST(DrawText, OverlappingCoverageAccumulatesBySourceOver) {
  Canvas once(60, 50), twice(60, 50);
  for (Canvas* c : {&once, &twice}) draw_text(c->view(), "O", {0, 0, 0}, false, 3.3f, 1.7f, 48);
  draw_text(twice.view(), "O", {0, 0, 0}, false, 3.3f, 1.7f, 48);
  int half_covered = 0;
  for (size_t i = 0; i < once.px.size(); ++i) {
    const float a = alpha(once.px[i]) / 255.0f;
    // Two layers leave (1 - a) squared of the background showing. For a = 0.5 that is a quarter,
    // so alpha is near 255 * 0.75 = 191. The tolerance allows for whole-number alpha in both
    // passes.
    EXPECT_NEAR(alpha(twice.px[i]), 255 * (1 - (1 - a) * (1 - a)), 1.5) << i;
    if (alpha(once.px[i]) >= 126 && alpha(once.px[i]) <= 129) {
      ++half_covered;
      EXPECT_NEAR(alpha(twice.px[i]), 191, 3) << "50 % twice is about 75 %";
    }
  }
  // Makes sure that the half-covered branch in the loop ran at least once.
  EXPECT_GT(half_covered, 0);
}

TEST(PixmapToBgra, UnpremultipliesAndSkipsTransparentPixels) {
  Canvas c(4, 1);
  // The first pixel gives 100 * 255 / 128 = 199.2, cut to 199, and 50 gives 99. The third has
  // stray colours under zero alpha and must leave the 0xAB filler in place. The last is the
  // extreme case, where 1 at alpha 1 becomes 255.
  c.px = {argb(128, 100, 50, 0), argb(255, 10, 20, 30), argb(0, 9, 9, 9), argb(1, 1, 1, 0)};
  std::vector<uint8_t> out(16, 0xAB);
  pixmap_to_bgra(c.view(), out);
  const std::vector<uint8_t> want = {0, 99, 199, 128, 30, 20, 10, 255, 0xAB, 0xAB, 0xAB, 0xAB, 0, 255, 255, 1};
  EXPECT_EQ(out, want);

  std::vector<uint8_t> wrong(12, 7);
  pixmap_to_bgra(c.view(), wrong);
  EXPECT_EQ(wrong, std::vector<uint8_t>(12, 7)) << "a buffer of another size is left alone";
}

TEST(TextBgra, IsTheTextDrawnOnTransparencyThenConverted) {
  for (float x : {2.0f, -6.5f, 150.2f}) {
    Canvas c(160, 40);
    draw_text(c.view(), "Водяной знак", {255, 200, 0}, true, x, 2, 26);
    // The conversion skips transparent pixels, so the buffer has to start at zero to match the
    // sprite.
    std::vector<uint8_t> want(160 * 40 * 4, 0);
    pixmap_to_bgra(c.view(), want);
    EXPECT_EQ(text_bgra(160, 40, "Водяной знак", {255, 200, 0}, true, x, 2, 26), want) << x;
  }
  EXPECT_TRUE(text_bgra(0, 10, "a", {0, 0, 0}, false, 0, 0, 10).empty());
  EXPECT_TRUE(text_bgra(10, 0, "a", {0, 0, 0}, false, 0, 0, 10).empty());
}

TEST(TextBgraDeathTest, RefusesAPixmapWidthOfTwoToThe29) {
  // This style runs the death test in a freshly started copy of the test program instead of going
  // on from a bare fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 2^29 pixels of 4 bytes make a row of 2^31 bytes, one more than a 32-bit signed stride can
  // hold. The word is matched against what the dying process prints to standard error.
  EXPECT_DEATH(text_bgra(1u << 29, 1, "a", {0, 0, 0}, false, 0, 0, 10), "pixmap");
}

TEST(DrawTextOver, CompositesTheRoundedPremultipliedSprite) {
  // Opaque, translucent, transparent and malformed (colour above alpha)
  // regions under the text.
  Canvas base(160, 50);
  for (int y = 0; y < base.h; ++y)
    for (int x = 0; x < base.w; ++x) {
      uint32_t& p = base.px[size_t(y) * base.w + x];
      if (x < 50)
        p = argb(255, 40, 40, 60);
      else if (x < 90)
        p = argb(128, 60, 30, 10);
      else if (x < 110)
        p = argb(20, 200, 10, 10);
      else
        p = 0;
    }
  for (float x : {4.0f, -5.5f, 120.3f}) {
    SCOPED_TRACE(x);
    Canvas got = base, want = base;
    draw_text_over(got.view(), "Окно — Window", {245, 245, 247}, false, x, 6.5f, 28);
    const auto s = text_bgra(160, 50, "Окно — Window", {245, 245, 247}, false, x, 6.5f, 28);
    for (size_t i = 0; i < want.px.size(); ++i) {
      const uint32_t A = s[i * 4 + 3];
      if (A == 0) continue;
      auto premul = [&](uint32_t v) {
        if (A == 255) return v;
        const uint32_t t = v * A + 128;
        // Divides by 255 with rounding, in whole numbers only. For v 245 and A 128, t is 31488,
        // and (31488 + 123) / 256 gives 123, where the exact quotient is 122.98.
        return (t + t / 256) / 256;
      };
      const uint32_t old = want.px[i];
      // Unlike the premultiplication, this step truncates: an old 40 under A 128 keeps 40 * 127 /
      // 255 = 19. The cap matters for malformed pixels, whose sum could pass 255.
      auto over = [&](uint32_t sv, uint32_t dv) { return std::min(255u, sv + dv * (255 - A) / 255); };
      const uint32_t b = over(premul(s[i * 4]), old & 255), g = over(premul(s[i * 4 + 1]), (old >> 8) & 255),
                     r = over(premul(s[i * 4 + 2]), (old >> 16) & 255), a = over(A, old >> 24);
      // A result with a colour above its alpha is not a valid premultiplied pixel, so the old one
      // stays. Over the malformed strip, A 51 gives red 49 + 160 = 209 but alpha only 51 + 16 =
      // 67, and the pixel is kept.
      if (a < r || a < g || a < b) continue;
      want.px[i] = argb(a, r, g, b);
    }
    EXPECT_TRUE(got == want);
    // Shows that each position, even the clipped ones, changed at least one pixel.
    EXPECT_FALSE(got == base);
  }
  // Over an opaque dark area, a fully covered pixel takes the text colour.
  Canvas dark(60, 40, argb(255, 40, 40, 60));
  draw_text_over(dark.view(), "I", {245, 245, 247}, true, 10, 2, 30);
  EXPECT_NE(std::count(dark.px.begin(), dark.px.end(), argb(255, 245, 245, 247)), 0);
}

TEST(CairoSurfaces, DrawingGoesThroughTheImageData) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 90, 30);
  draw_text(s, "Заголовок", {20, 20, 30}, false, 1.5f, 2, 18);
  draw_text_over(s, "9:41", {255, 255, 255}, true, 60, 2, 18);
  // A new Cairo image surface starts fully transparent, as this canvas does, so the same two calls
  // must end in the same pixels.
  Canvas want(90, 30);
  draw_text(want.view(), "Заголовок", {20, 20, 30}, false, 1.5f, 2, 18);
  draw_text_over(want.view(), "9:41", {255, 255, 255}, true, 60, 2, 18);
  const Pixmap pm = pixmap_of(s);
  ASSERT_NE(pm.data, nullptr);
  Canvas got(90, 30);
  // Copied row by row because the surface chooses its own stride, while the canvas has rows of
  // exactly 90 words.
  for (int y = 0; y < 30; ++y) std::memcpy(&got.px[size_t(y) * 90], pm.data + y * pm.stride, 90 * 4);
  EXPECT_TRUE(got == want);
  cairo_surface_destroy(s);

  // A8 has one byte per pixel and no colour, so it cannot be viewed as 32-bit words.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 20, 20);
  EXPECT_EQ(pixmap_of(mask).data, nullptr);
  draw_text(mask, "x", {0, 0, 0}, false, 0, 0, 12);  // not a pixmap: ignored
  cairo_surface_destroy(mask);
}

TEST(Concurrency, ThreadsDrawingAtOnceGetTheSameResults) {
  // Sizes no other test uses, so the threads race on first rasterisation.
  struct Job {
    std::string text;
    bool bold;
    float px;
  };
  std::vector<Job> jobs;
  for (int k = 0; k < 6; ++k) {
    // Sizes run from 11.37 to 26.87 and the weight alternates. Each job uses both faces, since the
    // second drawing call inverts `bold`.
    jobs.push_back({"Съешь же ещё этих мягких французских булок", k % 2 == 1, 11.37f + 3.1f * k});
  }
  auto render = [&](const Job& j) {
    Canvas c(320, 60, argb(255, 250, 250, 250));
    draw_text(c.view(), j.text, {20, 30, 40}, j.bold, 1.3f, 2.2f, j.px);
    draw_text_over(c.view(), j.text, {200, 0, 0}, !j.bold, 0.7f, 20.5f, j.px);
    const auto sprite = text_bgra(320, 60, j.text, {0, 90, 200}, j.bold, 2, 2, j.px);
    return std::make_pair(c, sprite);
  };
  constexpr int THREADS = 8;
  // One slot per thread is made up front, so a thread only grows its own inner vector and needs no
  // lock.
  std::vector<std::vector<std::pair<Canvas, std::vector<uint8_t>>>> results(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is shared by
    // reference, which is sound only because all threads are joined in this scope.
    threads.emplace_back([&, t] {
      // Each thread walks the jobs from a different starting point.
      for (size_t k = 0; k < jobs.size(); ++k) results[t].push_back(render(jobs[(k + t) % jobs.size()]));
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < THREADS; ++t)
    for (size_t k = 0; k < jobs.size(); ++k) {
      // The expected picture is rendered after the joins, on this thread alone, with the same
      // index formula: result 0 of thread 7 belongs to job 7 % 6 = 1.
      const auto want = render(jobs[(k + t) % jobs.size()]);
      EXPECT_TRUE(results[t][k].first == want.first) << t << " " << k;
      EXPECT_EQ(results[t][k].second, want.second) << t << " " << k;
    }
}

// In these cases each rejected byte yields its own replacement character: the three-byte surrogate
// gives three, the overlong pair two. Decoding resumes after a bad byte, so the "b" following 0xFF
// survives.
TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
  // clang-format off
  const std::pair<std::string, std::u32string> cases[] = {
      {"Жё", U"Жё"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"a\xFF" "b", U"a\uFFFDb"},
      {"\xD0", U"\uFFFD"},                       // truncated
      {"\xC0\x80", U"\uFFFD\uFFFD"},             // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},   // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  // clang-format on
  for (const auto& [in, want] : cases) EXPECT_EQ(decode_utf8(in), want);
}
