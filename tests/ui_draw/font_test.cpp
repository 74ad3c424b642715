/*
 * Checks font lookup, loading and rasterising against the real DejaVu files, which must be
 * installed at the fixed paths below. The first tests ask for the shared regular and bold UI fonts
 * and inspect their glyphs and metrics; the later ones look at the candidate order and at how the
 * loader passes over unusable files. For the collection case the helpers assemble a two-face file
 * in memory from single-font files, and it is written to a temporary directory.
 */
#include "ui_draw/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/temp_dir.h"

using namespace ui_draw;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Font files store numbers with the high byte first. Each char goes through uint8_t because a
// signed char of 0x80 or more would otherwise spread its sign over the higher bits.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}
uint16_t be16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }
void put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(v >> (24 - 8 * k));
}

// A font collection made of whole single-font files: every font's table
// directory is copied and its table offsets moved to where the tables land.
std::string make_collection(const std::vector<std::string>& fonts) {
  std::string out = "ttcf";
  out += std::string("\x00\x01\x00\x00", 4);
  // Room for the font count at byte 8 and one 4-byte directory offset per font from byte 12. With
  // two fonts the header ends at 12 + 8 = 20, where the first directory lands.
  out += std::string(4 + 4 * fonts.size(), '\0');
  put32(out, 8, uint32_t(fonts.size()));
  std::vector<size_t> dirs;
  for (size_t f = 0; f < fonts.size(); ++f) {
    put32(out, 12 + 4 * f, uint32_t(out.size()));
    dirs.push_back(out.size());
    // A directory is 12 bytes plus 16 for each table, with the table count at byte 4. All
    // directories are written before any table, so their positions in `dirs` are known when the
    // offsets are patched.
    out += fonts[f].substr(0, 12 + 16 * size_t(be16(fonts[f], 4)));
  }
  for (size_t f = 0; f < fonts.size(); ++f) {
    const std::string& src = fonts[f];
    for (size_t t = 0; t < be16(src, 4); ++t) {
      const size_t rec = 12 + 16 * t;
      const uint32_t off = be32(src, rec + 8), len = be32(src, rec + 12);
      while (out.size() % 4) out.push_back('\0');
      // Offsets in a collection count from the start of the whole file, so the old value is
      // replaced by the place where the table is about to be appended. The length at rec + 12
      // stays as copied.
      put32(out, dirs[f] + rec + 8, uint32_t(out.size()));
      out += src.substr(off, len);
    }
  }
  return out;
}

}  // namespace

TEST(Fonts, BothFontsLoadOnceAndCoverRussian) {
  const Font* regular = ui_font(false);
  const Font* bold = ui_font(true);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(ui_font(false), regular) << "loaded once, then reused";
  EXPECT_EQ(ui_font(true), bold);
  // Different files show that bold did not simply fall back to the regular face.
  EXPECT_NE(regular->file(), bold->file());
  EXPECT_NE(bold->style().find("Bold"), std::string::npos) << bold->style();

  for (const Font* font : {regular, bold}) {
    for (char32_t c : std::u32string(U"АБВЁЖЩЯабвёжщя")) {
      const uint32_t g = font->glyph_index(c);
      ASSERT_NE(g, 0u) << "U+" << std::hex << uint32_t(c);
      auto bm = font->rasterize(g, 18);
      EXPECT_GT(bm->width, 0);
      EXPECT_GT(bm->height, 0);
      EXPECT_TRUE(std::any_of(bm->coverage.begin(), bm->coverage.end(), [](uint8_t v) { return v == 255; }))
          << "a glyph stem is fully covered";
      EXPECT_GT(bm->advance, 5.0f);
    }
  }
}

TEST(Fonts, GlyphMetricsFollowTheRasteriserContract) {
  const Font* font = ui_font(false);
  ASSERT_NE(font, nullptr);
  // A character the font lacks maps to glyph 0, which still has a shape and
  // an advance (the "missing" box).
  EXPECT_EQ(font->glyph_index(U'\U000E0100'), 0u);
  auto missing = font->rasterize(0, 20);
  EXPECT_GT(missing->advance, 0.0f);
  EXPECT_GT(missing->width, 0);

  // A space has no bitmap but advances.
  auto space = font->rasterize(font->glyph_index(U' '), 20);
  // The product is tested, so either side may be zero.
  EXPECT_EQ(space->width * space->height, 0);
  EXPECT_GT(space->advance, 0.0f);

  // "H" stands on the baseline (ymin 0) and its height is about the cap
  // height; advances scale linearly with the size.
  const uint32_t h = font->glyph_index(U'H');
  auto h100 = font->rasterize(h, 100);
  EXPECT_EQ(h100->ymin, 0);
  EXPECT_NEAR(h100->height, 73, 2);
  EXPECT_FLOAT_EQ(font->advance(h, 50) * 2, font->advance(h, 100));
  EXPECT_FLOAT_EQ(h100->advance, font->advance(h, 100));
  // One coverage byte per pixel with no padding between rows, so a pixel is found at row * width +
  // column.
  EXPECT_EQ(h100->coverage.size(), size_t(h100->width) * size_t(h100->height));
  // "p" hangs below the baseline.
  auto p = font->rasterize(font->glyph_index(U'p'), 100);
  // ymin is the glyph's bottom edge measured upwards from the baseline, hence negative for a
  // descender.
  EXPECT_LT(p->ymin, -15);
}

TEST(Fonts, CandidatesKeepTheFixedListsFirstAndEndWithDejaVu) {
  const auto regular = font_candidates(false);
  const auto bold = font_candidates(true);
  // The size checks stop the test before the fixed indices below could run past the end.
  ASSERT_GE(regular.size(), 6u);
  ASSERT_GE(bold.size(), 9u);
  EXPECT_EQ(regular[0].path, "C:\\Windows\\Fonts\\segoeui.ttf");
  EXPECT_EQ(regular[4].path, "/System/Library/Fonts/Helvetica.ttc");
  EXPECT_EQ(bold[4].path, "/System/Library/Fonts/Supplemental/Arial Bold.ttf");
  EXPECT_EQ(bold[6].path, "/System/Library/Fonts/Helvetica.ttc");
  EXPECT_EQ(regular.back().path, DEJAVU);
  EXPECT_EQ(bold.back().path, DEJAVU) << "the bold list ends with regular faces";
  EXPECT_NE(std::find(bold.begin(), bold.end(), FontFile{DEJAVU_BOLD, 0}), bold.end());
}

TEST(Fonts, FirstLoadableCandidateWinsAndCollectionsGiveFaceZero) {
  TempDir dir;
  write_file(dir / "not-a-font.ttf", "this is no font at all");
  write_file(dir / "empty.ttf", "");
  // Bold goes in first so that the style name tells which face was loaded: "Bold" for face 0,
  // "Book" for face 1.
  write_file(dir / "both.ttc", make_collection({read_file(DEJAVU_BOLD), read_file(DEJAVU)}));
  const std::string junk = (dir / "not-a-font.ttf").string();

  // Missing, empty, not a font, or a relative name: all skipped.
  auto font = load_first({{(dir / "missing.ttf").string(), 0},
                          {junk, 0},
                          {(dir / "empty.ttf").string(), 0},
                          {"DejaVuSans.ttf", 0},
                          {DEJAVU, 0},
                          {DEJAVU_BOLD, 0}});
  ASSERT_NE(font, nullptr);
  // The bold file after it loads as well, so this result shows that the search stops at the first
  // success.
  EXPECT_EQ(font->file().path, DEJAVU);

  auto ttc = load_first({{(dir / "both.ttc").string(), 0}});
  ASSERT_NE(ttc, nullptr);
  EXPECT_EQ(ttc->style(), "Bold") << "face 0 of the collection";
  auto second = Font::load({(dir / "both.ttc").string(), 1});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->style(), "Book");
  // Finding a glyph also needs the character map to be reachable through the relocated table
  // offsets.
  EXPECT_NE(ttc->glyph_index(U'Ж'), 0u);

  EXPECT_EQ(load_first({{junk, 0}, {(dir / "missing.ttf").string(), 0}}), nullptr);
}
