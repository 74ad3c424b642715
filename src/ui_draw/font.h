#pragma once
// The two process-wide fonts (regular and bold) and the four things the text
// drawing asks of a font: parse a file, map a character to a glyph, give a
// glyph's advance, and rasterise a glyph into a coverage bitmap.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui_draw {

// One rasterised glyph: coverage bytes (0 empty, 255 full), rows top to
// bottom, width * height bytes.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int xmin = 0;  // left edge of the bitmap relative to the pen position
  int ymin = 0;  // bottom edge relative to the baseline, positive upwards
  float advance = 0;
  std::vector<uint8_t> coverage;
};

// A font file on disk and the face to take from it.
struct FontFile {
  std::string path;
  int face = 0;
  bool operator==(const FontFile&) const = default;
};

// A parsed scalable font. Every member is safe to call from any thread:
// character map and advances are read-only tables built at load time, and
// rasterisation is serialised per font and its results are cached.
class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Reads the whole file and parses the given face. Null when the file is
  // missing, unreadable, or not a scalable font.
  static std::unique_ptr<Font> load(const FontFile& file);

  // Glyph index of a Unicode scalar value; 0 (the font's "missing" glyph)
  // when the font has none.
  uint32_t glyph_index(char32_t c) const;
  // Advance width at the em size px, unrounded, from the font's own metrics.
  float advance(uint32_t glyph, float px) const;
  // Coverage bitmap of a glyph at the em size px, outlines unhinted. Never
  // null; a glyph without ink (a space) has an empty bitmap.
  std::shared_ptr<const GlyphBitmap> rasterize(uint32_t glyph, float px) const;

  const FontFile& file() const;
  std::string style() const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The regular or the bold font, loaded on first use (once per process; later
// first users wait for that load). Null when no candidate could be loaded;
// that is reported once and text is then neither measured nor drawn.
const Font* ui_font(bool bold);

// The candidate files in the order they are tried: the fixed lists first,
// then fontconfig's best sans-serif file for the weight (preferring fonts
// that cover Russian), then DejaVu Sans. The bold list ends with regular
// faces, so a system without a bold file draws bold text in a regular face.
std::vector<FontFile> font_candidates(bool bold);

// The first candidate that loads; the others are skipped silently.
std::unique_ptr<Font> load_first(const std::vector<FontFile>& candidates);

}  // namespace ui_draw
