// The fixture screenshots: every word a test requires is in the text, and
// a line that holds it has a box over the word's place on the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "ocr/engine.h"

using ocr_testing::bare;
using ocr_testing::bare_words;

namespace {

// The line's box reaches across the word (its ink lies a pixel or two inside
// the box the page gave it) and the word's middle lies between its top and
// bottom.
bool covers(const ocr::Line& line, const ocr_testing::Word& w) {
  const int slack = std::max(3, w.h / 4);
  const int mid = w.y + w.h / 2;
  return line.x <= w.x + slack && line.x + line.w >= w.x + w.w - slack && line.y <= mid && line.y + line.h >= mid;
}

class Fixtures : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Fixtures, RequiredWordsAreFoundWhereTheyStand) {
  const auto fixture = ocr_testing::load_fixture(ocr_testing::fixture_dir(), GetParam());
  auto engine = ocr::Engine::open();
  ASSERT_TRUE(engine) << engine.error();
  auto text = engine->recognise(fixture.shot, {});
  ASSERT_TRUE(text) << text.error();
  const auto words = bare_words(text->text);
  int required = 0;
  for (const auto& w : fixture.words) {
    if (!w.must) continue;
    ++required;
    const std::string want = bare(w.text);
    EXPECT_NE(std::find(words.begin(), words.end(), want), words.end()) << "«" << want << "» in\n" << text->text;
    bool placed = false;
    for (const auto& line : text->lines) {
      const auto in_line = bare_words(line.text);
      if (std::find(in_line.begin(), in_line.end(), want) != in_line.end() && covers(line, w)) placed = true;
    }
    EXPECT_TRUE(placed) << "no line over «" << want << "» at " << w.x << "," << w.y << " " << w.w << "x" << w.h;
  }
  EXPECT_GT(required, 10);
}

INSTANTIATE_TEST_SUITE_P(Screens, Fixtures, testing::Values("article", "terminal", "dialog"));
