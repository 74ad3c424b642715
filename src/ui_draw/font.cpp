#include "ui_draw/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <fontconfig/fontconfig.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "common/file.h"
#include "common/log.h"

namespace ui_draw {

namespace {

// Rendered glyphs are kept per (glyph, size) so that repeated titles, badges
// and watermarks do not rasterise again; past this many coverage bytes per
// font the cache starts over, which bounds memory for callers that sweep
// through many sizes.
constexpr size_t CACHE_BYTES = 16u << 20;

// Font collections can be large, but never as large as this.
constexpr uint64_t FONT_FILE_LIMIT = uint64_t(256) << 20;

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  const common::FileRead file = common::read_file(path, FONT_FILE_LIMIT);
  if (file.error || file.data.empty()) return false;
  out.assign(file.data.begin(), file.data.end());
  return true;
}

// fontconfig's choice for a sans-serif face of the weight. Russian is asked
// for because all of the product's own texts are Russian; among equally good
// families that tips the choice to one with Cyrillic.
bool fontconfig_sans(bool bold, FontFile& out) {
  // The regular and the bold font may load on two threads at once; the
  // library's first-use initialisation is not something to lean on for that.
  static std::mutex fc_mutex;
  std::lock_guard lock(fc_mutex);
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  bool found = false;
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      out = FontFile{reinterpret_cast<const char*>(file), index};
      found = true;
    }
    FcPatternDestroy(match);
  }
  return found;
}

// Said once per process even when both fonts are missing: the callers have no
// text-less path, so text silently drops out and this line is the only trace.
void report_no_font() {
  static std::once_flag once;
  std::call_once(once, [] {
    common::report("[beautify] no usable font found (system lists, fontconfig, DejaVu Sans); text is not drawn");
  });
}

}  // namespace

struct Font::Impl {
  FontFile file;
  std::vector<uint8_t> bytes;  // FreeType reads the face from this buffer
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  float units_per_em = 1000;
  std::vector<uint16_t> bmp_glyphs;                     // U+0000..U+FFFF
  std::unordered_map<char32_t, uint32_t> other_glyphs;  // the rest
  std::vector<float> advances;                          // font units per glyph

  // FreeType faces are not thread-safe: one rasteriser at a time per font.
  mutable std::mutex raster_mutex;
  mutable std::shared_mutex cache_mutex;
  mutable std::unordered_map<uint64_t, std::shared_ptr<const GlyphBitmap>> cache;
  mutable size_t cache_bytes = 0;

  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::unique_ptr<Font> Font::load(const FontFile& file) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  if (!read_whole(file.path, impl->bytes)) return nullptr;
  // A library per font keeps the two fonts' first loads independent.
  if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
  if (FT_New_Memory_Face(impl->library, impl->bytes.data(), FT_Long(impl->bytes.size()), FT_Long(file.face),
                         &impl->face) != 0) {
    impl->face = nullptr;
    return nullptr;
  }
  FT_Face face = impl->face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || face->num_glyphs <= 0) return nullptr;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return nullptr;
  impl->units_per_em = float(face->units_per_EM);

  impl->bmp_glyphs.assign(0x10000, 0);
  FT_UInt gi = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi)) {
    if (c < 0x10000 && gi <= 0xFFFF) {
      impl->bmp_glyphs[c] = uint16_t(gi);
    } else {
      impl->other_glyphs[char32_t(c)] = gi;
    }
  }

  std::vector<FT_Fixed> adv(size_t(face->num_glyphs), 0);
  if (FT_Get_Advances(face, 0, FT_UInt(face->num_glyphs), FT_LOAD_NO_SCALE, adv.data()) != 0) {
    return nullptr;
  }
  impl->advances.assign(adv.begin(), adv.end());
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

uint32_t Font::glyph_index(char32_t c) const {
  if (c < 0x10000) return impl_->bmp_glyphs[c];
  auto it = impl_->other_glyphs.find(c);
  return it == impl_->other_glyphs.end() ? 0 : it->second;
}

float Font::advance(uint32_t glyph, float px) const {
  if (glyph >= impl_->advances.size()) return 0;
  return impl_->advances[glyph] * (px / impl_->units_per_em);
}

std::shared_ptr<const GlyphBitmap> Font::rasterize(uint32_t glyph, float px) const {
  Impl& d = *impl_;
  const uint64_t key = (uint64_t(glyph) << 32) | std::bit_cast<uint32_t>(px);
  {
    std::shared_lock lock(d.cache_mutex);
    auto it = d.cache.find(key);
    if (it != d.cache.end()) return it->second;
  }

  auto g = std::make_shared<GlyphBitmap>();
  g->advance = advance(glyph, px);
  // FreeType sizes are in 1/64 pixel; below that (or for nonsense sizes)
  // nothing is visible anyway.
  const double size64 = std::isfinite(px) ? std::round(double(px) * 64.0) : 0.0;
  if (size64 >= 1.0 && size64 < double(1 << 24)) {
    std::lock_guard lock(d.raster_mutex);
    FT_Face face = d.face;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size64), 72, 72) == 0 &&
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
        g->width = int(bm.width);
        g->height = int(bm.rows);
        g->xmin = face->glyph->bitmap_left;
        g->ymin = face->glyph->bitmap_top - int(bm.rows);
        g->coverage.resize(size_t(g->width) * size_t(g->height));
        for (int y = 0; y < g->height; ++y) {
          const uint8_t* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
          std::memcpy(g->coverage.data() + size_t(y) * size_t(g->width), src, size_t(g->width));
        }
      }
    }
  }

  const size_t bytes = g->coverage.size() + sizeof(GlyphBitmap);
  std::unique_lock lock(d.cache_mutex);
  if (bytes > CACHE_BYTES / 4) return g;  // a giant glyph is not worth keeping
  if (d.cache_bytes + bytes > CACHE_BYTES) {
    d.cache.clear();
    d.cache_bytes = 0;
  }
  auto [it, inserted] = d.cache.try_emplace(key, std::move(g));
  if (inserted) d.cache_bytes += bytes;
  return it->second;
}

const FontFile& Font::file() const { return impl_->file; }

std::string Font::style() const { return impl_->face->style_name ? impl_->face->style_name : ""; }

std::vector<FontFile> font_candidates(bool bold) {
  static const char* const REGULAR[] = {
      "C:\\Windows\\Fonts\\segoeui.ttf",     "C:\\Windows\\Fonts\\arial.ttf",
      "C:\\Windows\\Fonts\\tahoma.ttf",      "/System/Library/Fonts/Supplemental/Arial.ttf",
      "/System/Library/Fonts/Helvetica.ttc",
  };
  static const char* const BOLD[] = {
      "C:\\Windows\\Fonts\\segoeuib.ttf",
      "C:\\Windows\\Fonts\\arialbd.ttf",
      "C:\\Windows\\Fonts\\segoeui.ttf",
      "C:\\Windows\\Fonts\\arial.ttf",
      "/System/Library/Fonts/Supplemental/Arial Bold.ttf",
      "/System/Library/Fonts/Supplemental/Arial.ttf",
      "/System/Library/Fonts/Helvetica.ttc",
  };
  constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  constexpr const char* DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

  std::vector<FontFile> out;
  if (bold) {
    for (const char* p : BOLD) out.push_back({p, 0});
  } else {
    for (const char* p : REGULAR) out.push_back({p, 0});
  }
  FontFile fc;
  if (bold && fontconfig_sans(true, fc)) out.push_back(fc);
  if (bold) out.push_back({DEJAVU_BOLD, 0});
  if (fontconfig_sans(false, fc)) out.push_back(fc);
  out.push_back({DEJAVU, 0});
  return out;
}

std::unique_ptr<Font> load_first(const std::vector<FontFile>& candidates) {
  for (const FontFile& f : candidates) {
    // Names that are not absolute here (the Windows entries on this system)
    // would resolve against the working directory; a font is never taken
    // from wherever the program happens to be started.
    if (!std::filesystem::path(f.path).is_absolute()) continue;
    if (auto font = Font::load(f)) return font;
  }
  return nullptr;
}

const Font* ui_font(bool bold) {
  // Function-local statics: the first caller loads, concurrent first callers
  // wait for it, and the font then lives until the process ends.
  auto load = [](bool b) -> const Font* {
    std::unique_ptr<Font> f = load_first(font_candidates(b));
    if (!f) report_no_font();
    return f.release();
  };
  if (bold) {
    static const Font* const BOLD_FONT = load(true);
    return BOLD_FONT;
  }
  static const Font* const REGULAR_FONT = load(false);
  return REGULAR_FONT;
}

}  // namespace ui_draw
