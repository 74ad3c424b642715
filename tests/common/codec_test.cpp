// Decoding by content: fixtures are made here with each format's own encoder
// (libpng, libjpeg, libwebp, stb_image_write) or by hand (GIF), then decoded.
#include "common/codec.h"
#include "common/color.h"
#include "support/pictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <stb_image_write.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using common::Image;
using common::Rgb;
using ::testing::HasSubstr;
using testing_support::random_pixels;
using Bytes = std::vector<uint8_t>;

// Sizes are checked first so that the loop below can't index past the shorter buffer. A failed
// ASSERT here returns from this helper alone, and the calling test carries on. Alpha counts like
// the other channels, and a tolerance of 0 demands identical pictures.
void expect_near(const Image& got, const Image& want, int tolerance) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  int worst = 0;
  // Keeps just the largest difference, so a bad decode gives one failure with a telling number
  // instead of one for each byte.
  for (size_t i = 0; i < got.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(got.pixels[i]) - int(want.pixels[i])));
  EXPECT_LE(worst, tolerance);
}

// ---- PNG fixtures: every colour type and depth, libpng as the writer --------

struct PngCase {
  const char* name;
  int color;
  int depth;
  bool interlaced;
  // Stands for two different things: with a palette, a table of alphas for the first entries; with
  // grey or RGB, one colour that is wholly transparent.
  bool trns;
  int filters = PNG_ALL_FILTERS;  // the row filters libpng may choose from
  size_t idat_bytes = 8192;       // the image data's chunks are at most this long
};

// Samples stored for each pixel. Grey and palette fall to the default, since a palette pixel is a
// single index whatever its colour has.
int channels_of(int color) {
  switch (color) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGBA: return 4;
    default: return 1;
  }
}

// Sixteen bits are rounded to the nearest, not cut to the high byte: 511 gives (130305 + 32767) /
// 65535 = 2, while its high byte is 1. At depths 1, 2, 4 and 8 the division is exact, as 255 is a
// multiple of 1, 3, 15 and 255; a 4-bit 9 becomes 153.
uint8_t to8(uint32_t v, int depth) {
  if (depth == 16) return uint8_t((v * 255 + 32767) / 65535);
  return uint8_t(v * 255 / ((1u << depth) - 1));
}

// Writes a PNG of random samples and returns it with the RGBA it stands for.
std::pair<Bytes, Image> make_png(const PngCase& c, uint32_t w, uint32_t h) {
  const int ch = channels_of(c.color);
  const uint32_t max = (1u << c.depth) - 1;
  // The seed depends on colour type and depth but not on filters or chunk size, so cases that
  // differ only in those encode the very same pixels.
  std::mt19937 rng(uint32_t(c.color * 100 + c.depth));
  std::vector<uint32_t> samples(size_t(w) * h * ch);
  // The samples stay at the file's own depth here; the expected RGBA and the packed rows are both
  // derived from them, which ties the two together.
  for (auto& s : samples) s = rng() % (max + 1);
  // With a transparent colour, make every third pixel that colour.
  if (c.trns && c.color != PNG_COLOR_TYPE_PALETTE)
    for (size_t p = 3; p < size_t(w) * h; p += 3)
      for (int k = 0; k < ch; ++k) samples[p * ch + k] = samples[k];

  // Built for all colour types, used for one. The cap at 8 keeps a 16-bit case from making 65536
  // entries.
  std::vector<png_color> palette(size_t(1) << std::min(c.depth, 8));
  for (auto& e : palette) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  // Shorter than the palette on purpose where the depth allows it: 16 entries get 9 alphas, so
  // indices 9 to 15 must come out opaque. With two entries both have an alpha.
  std::vector<uint8_t> palette_alpha(palette.size() / 2 + 1);
  for (auto& a : palette_alpha) a = uint8_t(rng());

  Image want(w, h);
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    const uint32_t* s = &samples[p * ch];
    uint8_t* o = &want.pixels[p * 4];
    if (c.color == PNG_COLOR_TYPE_PALETTE) {
      o[0] = palette[s[0]].red, o[1] = palette[s[0]].green, o[2] = palette[s[0]].blue;
      // An index past the alpha table is opaque, which is what PNG lays down for a short tRNS
      // chunk.
      o[3] = c.trns && s[0] < palette_alpha.size() ? palette_alpha[s[0]] : 255;
      continue;
    }
    const bool colour = ch >= 3;
    o[0] = to8(s[0], c.depth);
    o[1] = to8(colour ? s[1] : s[0], c.depth);
    o[2] = to8(colour ? s[2] : s[0], c.depth);
    // Alpha is the last sample, present just when there are two or four of them.
    o[3] = ch == 2 || ch == 4 ? to8(s[ch - 1], c.depth) : 255;
    // Compares raw samples with those of pixel 0, which is the key written below. Comparing after
    // the reduction to 8 bits would be wrong at depth 16, where different samples share a byte.
    // Random pixels that happen to match the key turn transparent too, as they do for a decoder.
    if (c.trns && std::equal(s, s + ch, samples.begin())) o[3] = 0;
  }

  Bytes out;
  // No error handlers and no setjmp: a mistake in the calls below makes libpng abort the test
  // program instead of returning a bad file.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands the file over in pieces; each is appended to the vector passed as the io pointer,
  // so out must outlive the writing.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        auto* v = static_cast<Bytes*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, c.depth, c.color, c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, c.filters);
  png_set_compression_buffer_size(png, c.idat_bytes);
  if (c.color == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (c.trns) png_set_tRNS(png, info, palette_alpha.data(), int(palette_alpha.size()), nullptr);
  } else if (c.trns) {
    // The key is given at the file's depth, not scaled to 8 bits. libpng takes the gray field for
    // grey files and the three colour fields for RGB.
    png_color_16 t{};
    t.gray = uint16_t(samples[0]);
    if (ch >= 3) t.red = uint16_t(samples[0]), t.green = uint16_t(samples[1]), t.blue = uint16_t(samples[2]);
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  // Known only once the header is set, and rounded up to whole bytes: 13 pixels of 1 bit take 2
  // bytes.
  const size_t row_bytes = png_get_rowbytes(png, info);
  // Must start as zeros, because samples narrower than a byte are OR-ed in.
  Bytes packed(row_bytes * h, 0);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) {
    rows[y] = &packed[y * row_bytes];
    for (uint32_t i = 0; i < w * uint32_t(ch); ++i) {
      const uint32_t v = samples[size_t(y) * w * ch + i];
      if (c.depth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        rows[y][2 * i] = uint8_t(v >> 8);
        rows[y][2 * i + 1] = uint8_t(v);
      } else if (c.depth == 8) {
        rows[y][i] = uint8_t(v);
      } else {
        // The leftmost pixel takes the highest bits. At depth 2, sample 5 goes to byte 5 / 4 = 1
        // with shift 8 - 2 * (1 + 1) = 4, that is bits 5 and 4.
        const uint32_t per_byte = 8 / c.depth, shift = 8 - c.depth * (i % per_byte + 1);
        rows[y][i / per_byte] |= uint8_t(v << shift);
      }
    }
  }
  // libpng keeps these pointers and doesn't copy the rows, so rows and packed have to live until
  // png_write_png is done. For interlaced files it picks each pass out of the full rows itself.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return {out, want};
}

// The width of 13 leaves the last byte of a row partly filled at depths 1, 2 and 4, so a decoder
// that counts whole bytes wrongly shows up. Pictures are compared exactly, with no tolerance for
// the reduction from 16 bits.
TEST(DecodePng, EveryColourTypeAndDepthBecomesRgba8) {
  // clang-format off
  const PngCase cases[] = {
      {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"gray2 interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false},
      {"gray4 tRNS", PNG_COLOR_TYPE_GRAY, 4, false, true},
      {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"gray16 tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
      {"gray+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"gray+alpha16 interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
      {"rgb8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgba8 interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false},
      {"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false},
      {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette8 tRNS interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true},
  };
  // clang-format on
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [bytes, want] = make_png(c, 13, 7);
    const auto got = common::decode_image(bytes.data(), bytes.size());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, want);
  }
}

// Decoded with and without the quick path for whole 8-bit RGB and RGBA
// files: the answers must be the same, errors included.
struct BothWays {
  // Either may hold an error; the tests compare errors as well as pictures.
  common::Result<Image> quick, libpng;
};
BothWays decode_both_ways(const Bytes& file) {
  // The first decode runs with the switch as it stands, which is on as long as each user turns it
  // back on. The "not run" error just fills the second result until it is assigned.
  BothWays out{common::decode_image(file.data(), file.size()), common::err("not run")};
  // The switch outlives this call, so it must be turned on again below, or later tests would
  // compare libpng with itself.
  common::detail::set_whole_png_decoding(false);
  out.libpng = common::decode_image(file.data(), file.size());
  common::detail::set_whole_png_decoding(true);
  return out;
}

// Both results are held against the known picture and not merely against each other, so a mistake
// common to the two ways is caught as well.
TEST(DecodePng, RowsReadInOneGoAreTheRowsLibpngReads) {
  // Every filter on its own and mixed, pixels of three and four bytes, the
  // image data in one chunk and in many.
  const struct {
    const char* name;
    int filters;
  } filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                 {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  for (const auto& f : filters)
    for (int color : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA})
      for (size_t idat : {size_t(1) << 20, size_t(64)}) {
        SCOPED_TRACE(std::string(f.name) + (color == PNG_COLOR_TYPE_RGB ? " rgb" : " rgba") + " idat " +
                     std::to_string(idat));
        // A raw RGB row is 37 * 3 + 1 = 112 bytes, 2576 in all, and random samples hardly
        // compress. The limit of 64 therefore splits the stream over dozens of chunks, with
        // borders in the middle of rows, while 1 << 20 leaves it in one.
        const auto [file, want] = make_png({"", color, 8, false, false, f.filters, idat}, 37, 23);
        const auto got = decode_both_ways(file);
        ASSERT_TRUE(got.quick.ok()) << got.quick.error();
        EXPECT_EQ(*got.quick, want);
        ASSERT_TRUE(got.libpng.ok()) << got.libpng.error();
        EXPECT_EQ(*got.libpng, want);
      }
}

// Frames data as a PNG chunk: big-endian length, four letters of type, data, checksum. The type
// must have at least four characters. An empty chunk is 12 bytes long, which the tests rely on
// when they cut off IEND.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes out;
  const uint32_t n = uint32_t(data.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers type and data but not the length, hence the start at byte 4.
  const uint32_t crc = libdeflate_crc32(0, &out[4], out.size() - 4);
  out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  return out;
}

// Declared early because rgb_file needs it before its definition further down.
Bytes zlib_of(const Bytes& raw);

// An 8-bit RGB file of these raw rows (each with its filter byte), as given.
Bytes rgb_file(uint32_t w, uint32_t h, const Bytes& raw) {
  // Nothing checks raw against the width and height, so callers can pass a wrong number of rows or
  // an invalid filter byte and still get valid framing and checksums around it.
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // After the big-endian sizes: 8 bits a sample, colour type 2 (RGB), then the standard
  // compression, filter method and no interlacing.
  const Bytes ihdr = {uint8_t(w >> 24),
                      uint8_t(w >> 16),
                      uint8_t(w >> 8),
                      uint8_t(w),
                      uint8_t(h >> 24),
                      uint8_t(h >> 16),
                      uint8_t(h >> 8),
                      uint8_t(h),
                      8,
                      2,
                      0,
                      0,
                      0};
  Bytes out = signature;
  for (const Bytes& c : {chunk("IHDR", ihdr), chunk("IDAT", zlib_of(raw)), chunk("IEND", {})})
    out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The test doesn't say which of these files should decode. It demands that both ways agree: the
// same picture, or the same error text.
TEST(DecodePng, DamagedOrUnusualFilesGetLibpngsAnswer) {
  const uint32_t w = 9, h = 6;
  Bytes rows((w * 3 + 1) * h);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 37);
  // Each row begins with its filter byte, so this overwrites the pattern there. Six rows get
  // filters 0, 1, 2, 3, 4 and 0, which covers all five types.
  for (uint32_t y = 0; y < h; ++y) rows[(w * 3 + 1) * y] = uint8_t(y % 5);
  const Bytes good = rgb_file(w, h, rows);
  // The undamaged file has to decode, or the cases below could agree merely because all of them
  // fail.
  ASSERT_TRUE(decode_both_ways(good).quick.ok());
  // 8 bytes of signature and 25 of IHDR: 4 length, 4 type, 13 data, 4 checksum.
  const size_t idat = 33;  // the IDAT chunk's length field
  // Two of the four length bytes are enough: the stream comes from 168 raw bytes and stays far
  // below 65536.
  const size_t idat_length = (size_t(good[idat + 2]) << 8) | good[idat + 3];

  Bytes bad_crc = good;
  // Length and type take 8 bytes, so this is the first byte of the checksum; the data itself stays
  // intact.
  bad_crc[idat + 8 + idat_length] ^= 1;
  Bytes bad_stream = good;  // a damaged stream under a right checksum
  bad_stream[idat + 8 + idat_length / 2] ^= 0x55;
  // Made anew over type and data, so that the chunk check passes and the fault is first met when
  // the stream is inflated or its own checksum compared.
  const uint32_t crc = libdeflate_crc32(0, &bad_stream[idat + 4], idat_length + 4);
  for (int k = 0; k < 4; ++k) bad_stream[idat + 8 + idat_length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
  Bytes bad_filter = rows;
  // Filter byte of the third row; PNG defines types 0 to 4.
  bad_filter[(w * 3 + 1) * 2] = 5;
  Bytes extra_rows = rows;
  // A seventh row, copied from the first, under a header that still says six.
  extra_rows.insert(extra_rows.end(), rows.begin(), rows.begin() + w * 3 + 1);
  const Bytes too_few(rows.begin(), rows.end() - (w * 3 + 1));
  const Bytes no_end(good.begin(), good.end() - 12);
  // Ends halfway through the compressed data, so the chunk's length promises more than the file
  // has.
  const Bytes cut(good.begin(), good.begin() + ptrdiff_t(idat + 8 + idat_length / 2));
  Bytes keyed = good;  // a transparent colour, which only libpng applies
  // The key is the first pixel. Row 0 has filter 0, so its raw bytes 1 to 3 are the colour itself;
  // each is widened to 16 bits with a zero high byte. The chunk goes in before IDAT, where PNG
  // wants it.
  const Bytes trns = chunk("tRNS", {0, rows[1], 0, rows[2], 0, rows[3]});
  keyed.insert(keyed.begin() + idat, trns.begin(), trns.end());
  Bytes critical = good;  // a critical chunk no decoder knows
  // A capital first letter is what marks a PNG chunk as critical.
  const Bytes unknown = chunk("ZZZZ", {1, 2, 3});
  critical.insert(critical.begin() + idat, unknown.begin(), unknown.end());

  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"image data checksum", bad_crc},
      {"damaged stream", bad_stream},
      {"filter type 5", rgb_file(w, h, bad_filter)},
      {"a row too many", rgb_file(w, h, extra_rows)},
      {"a row too few", rgb_file(w, h, too_few)},
      {"no IEND", no_end},
      {"cut inside the image data", cut},
      {"transparency key", keyed},
      {"unknown critical chunk", critical},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_both_ways(c.file);
    // Compared before any value or error is read, since the branches below take one result's state
    // to hold for both.
    ASSERT_EQ(got.quick.ok(), got.libpng.ok()) << (got.quick.ok() ? got.libpng.error() : got.quick.error());
    if (got.quick.ok())
      EXPECT_EQ(*got.quick, *got.libpng);
    else
      EXPECT_EQ(got.quick.error(), got.libpng.error());
  }
}

// ---- JPEG fixtures ------------------------------------------------------------

Bytes make_jpeg(const Bytes& samples, uint32_t w, uint32_t h, int components, J_COLOR_SPACE space,
                bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager must be in place before jpeg_create_compress. The standard one ends the
  // process on a fatal error, so there are no return codes to check.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // libjpeg allocates this buffer and may replace it as it grows. Pointer and size are final after
  // jpeg_finish_compress, and the buffer is ours to free, as destroying the compressor doesn't
  // release it.
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&cinfo, &mem, &mem_size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // Needs the input colour space, and fills in the settings that the next lines change, so it has
  // to come before them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // Turns chroma subsampling off. With the usual halving, a 16x16 picture of four colours would
  // have one chroma block for all of them, and colours would bleed over the borders.
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // The library advances next_scanline itself as it accepts rows.
  while (cinfo.next_scanline < h) {
    // The cast satisfies the library's non-const row type; compression just reads the samples.
    JSAMPROW row = const_cast<uint8_t*>(&samples[size_t(cinfo.next_scanline) * w * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(mem, mem + mem_size);
  free(mem);
  return out;
}

// Four flat 8x8 blocks, which JPEG at quality 100 keeps almost exactly.
Image four_blocks() {
  const uint8_t colours[4][3] = {{230, 20, 60}, {10, 180, 90}, {40, 60, 220}, {250, 250, 250}};
  Image img(16, 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      // The colours line up with JPEG's own 8x8 blocks, so no block contains an edge. Pixel (9, 3)
      // gives 0 * 2 + 1, the second colour.
      const uint8_t* c = colours[(y / 8) * 2 + x / 8];
      uint8_t* p = img.at(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return img;
}

// Drops alpha, leaving tightly packed triples as the JPEG and 24-bit BMP writers expect.
Bytes rgb_of(const Image& img) {
  Bytes rgb;
  for (size_t i = 0; i < img.pixels.size(); i += 4)
    rgb.insert(rgb.end(), img.pixels.begin() + i, img.pixels.begin() + i + 3);
  return rgb;
}

TEST(DecodeJpeg, ColourSpacesBecomeRgba) {
  const Image blocks = four_blocks();
  // Adobe CMYK (libjpeg writes the Adobe marker) stores inverted inks:
  // red = C * K / 255.
  const Bytes cmyk = [] {
    Bytes s;
    for (int i = 0; i < 64; ++i) s.insert(s.end(), {200, 100, 50, 180});
    return s;
  }();
  // clang-format off
  const struct {
    const char* name;
    Bytes jpeg;
    Image want;
  } cases[] = {
      {"rgb", make_jpeg(rgb_of(blocks), 16, 16, 3, JCS_RGB), blocks},
      {"rgb progressive", make_jpeg(rgb_of(blocks), 16, 16, 3, JCS_RGB, true), blocks},
      {"grey", make_jpeg(Bytes(16 * 8, 77), 16, 8, 1, JCS_GRAYSCALE),
       [] {
         Image g(16, 8);
         for (size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = i % 4 == 3 ? 255 : 77;
         return g;
       }()},
      {"cmyk", make_jpeg(cmyk, 8, 8, 4, JCS_CMYK),
       [] {
         Image g(8, 8);
         // From the samples above: 200 * 180 / 255 = 141.2, 100 * 180 / 255 = 70.6 and 50 * 180 /
         // 255 = 35.3, rounded to 141, 71 and 35.
         for (size_t i = 0; i < g.pixels.size(); i += 4)
           g.pixels[i] = 141, g.pixels[i + 1] = 71, g.pixels[i + 2] = 35, g.pixels[i + 3] = 255;
         return g;
       }()},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = common::decode_image(c.jpeg.data(), c.jpeg.size());
    ASSERT_TRUE(got.ok()) << got.error();
    // Even at quality 100 the colour conversion and the transform round, so a few steps of
    // difference are allowed.
    expect_near(*got, c.want, 3);
    const auto dims = common::image_dimensions(c.jpeg.data(), c.jpeg.size());
    ASSERT_TRUE(dims.ok()) << dims.error();
    // The grey picture is 16 by 8, so swapped width and height would be noticed here.
    EXPECT_EQ(*dims, std::make_pair(c.want.width, c.want.height));
  }
}

// ---- WebP, BMP, GIF fixtures ------------------------------------------------------

Bytes webp_lossless(const Image& img) {
  uint8_t* out = nullptr;
  // The stride is in bytes, four for each pixel. libwebp allocates the output, which is why it is
  // released with WebPFree after copying.
  const size_t n = WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width), int(img.height), int(img.width * 4), &out);
  Bytes bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

Bytes webp_lossy(const Image& img) {
  uint8_t* out = nullptr;
  const size_t n = WebPEncodeRGBA(img.pixels.data(), int(img.width), int(img.height), int(img.width * 4), 100, &out);
  Bytes bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

Bytes bmp(const Image& img, int components) {
  // The writer takes rows as tightly packed, so the buffer must have exactly as many channels as
  // are announced.
  Bytes src = components == 4 ? Bytes(img.pixels.begin(), img.pixels.end()) : rgb_of(img);
  Bytes out;
  stbi_write_bmp_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<Bytes*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, int(img.width), int(img.height), components, src.data());
  return out;
}

// Low byte first, as GIF stores its numbers: 300 becomes 0x2c, 0x01.
void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// A GIF89a with a 256-colour table, a transparent index and an LZW stream of
// literal 9-bit codes (a clear code every 200 codes keeps the width at 9).
Bytes make_gif(uint32_t w, uint32_t h, const Bytes& indices, const Bytes& palette, int transparent) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  put16(g, w), put16(g, h);
  g.insert(g.end(), {0xf7, 0, 0});
  // The header just announced 256 colours, so palette must hold exactly 768 bytes or all that
  // follows is misplaced.
  g.insert(g.end(), palette.begin(), palette.end());
  // The graphic control block has to come before the image it applies to; its flag of 1 says that
  // the index given is transparent.
  g.insert(g.end(), {0x21, 0xf9, 4, 1, 0, 0, uint8_t(transparent), 0});
  g.push_back(0x2c);
  put16(g, 0), put16(g, 0), put16(g, w), put16(g, h);
  g.push_back(0);
  // The smallest LZW code size. With 8, literals are 0 to 255, 256 clears the table, 257 ends the
  // stream, and codes start 9 bits wide.
  g.push_back(8);
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  // Packs codes from the lowest bit up and passes on full bytes. After 256, byte 0x00 is out and
  // one bit, a 1, remains; a following 5 makes 1 | 5 << 1 = 11, so the next byte is 0x0b and two
  // bits remain.
  auto emit = [&](uint32_t code) {
    acc |= code << bits;
    for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
  };
  emit(256);
  for (size_t i = 0; i < indices.size(); ++i) {
    // A decoder adds an entry for each code after the first, starting at 258. After 200 literals
    // its table reaches 258 + 199 = 457, short of 512, where it would begin to read 10-bit codes.
    if (i > 0 && i % 200 == 0) emit(256);
    emit(indices[i]);
  }
  emit(257);
  // Fewer than 8 bits can be left, so one more byte completes the stream.
  if (bits > 0) data.push_back(uint8_t(acc));
  // GIF data comes in blocks of at most 255 bytes, each led by its length; the zero pushed after
  // the loop ends the list.
  for (size_t pos = 0; pos < data.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, data.size() - pos);
    g.push_back(uint8_t(n));
    g.insert(g.end(), data.begin() + pos, data.begin() + pos + n);
  }
  g.push_back(0);
  g.push_back(0x3b);
  return g;
}

std::pair<Bytes, Image> gif_fixture() {
  const uint32_t w = 23, h = 19;  // over 200 pixels: the stream needs a mid-way clear code
  std::mt19937 rng(5);
  Bytes palette(768), indices(w * h);
  for (auto& b : palette) b = uint8_t(rng());
  // Eight indices out of 256, so that the transparent one turns up often, about once in eight
  // pixels.
  for (auto& i : indices) i = uint8_t(rng() % 8);
  const int transparent = 3;
  Image want(w, h);
  for (size_t p = 0; p < indices.size(); ++p) {
    uint8_t* o = &want.pixels[p * 4];
    // Relies on a new Image being all zeros: the palette's colour at this index must not show
    // through in the decoded picture.
    if (indices[p] == transparent) continue;  // (0, 0, 0, 0)
    std::memcpy(o, &palette[indices[p] * 3], 3);
    o[3] = 255;
  }
  return {make_gif(w, h, indices, palette, transparent), want};
}

// The lossy WebP case uses one flat colour and alpha, since random pixels would not survive lossy
// coding within a small tolerance. All other cases must come back exactly.
TEST(DecodeImage, WebpBmpAndGifRoundTrip) {
  const Image alpha = random_pixels(9, 7, 1);
  const Image opaque = random_pixels(9, 7, 2, true);
  Image flat(16, 16);
  for (size_t i = 0; i < flat.pixels.size(); i += 4)
    flat.pixels[i] = 200, flat.pixels[i + 1] = 120, flat.pixels[i + 2] = 40, flat.pixels[i + 3] = 90;
  const auto [gif, gif_want] = gif_fixture();
  const struct {
    const char* name;
    Bytes bytes;
    Image want;
    int tolerance;
    // clang-format off
  } cases[] = {
      {"webp lossless", webp_lossless(alpha), alpha, 0},
      {"webp lossy", webp_lossy(flat), flat, 4},
      {"bmp rgba", bmp(alpha, 4), alpha, 0},
      {"bmp rgb", bmp(opaque, 3), opaque, 0},
      {"gif", gif, gif_want, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = common::decode_image(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(got.ok()) << got.error();
    expect_near(*got, c.want, c.tolerance);
    const auto dims = common::image_dimensions(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(dims.ok()) << dims.error();
    EXPECT_EQ(*dims, std::make_pair(c.want.width, c.want.height));
  }
}

// ---- damaged and hostile input ---------------------------------------------------

Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// A PNG that is only a signature and a valid IHDR.
Bytes png_header_only(uint32_t w, uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h}) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  b.insert(b.end(), {8, 6, 0, 0, 0});
  // Covers the 4 bytes of type and 13 of data from byte 12. It has to be right, so that a refusal
  // is due to the size and not to a bad checksum.
  const uint32_t crc = libdeflate_crc32(0, &b[12], 17);
  b.insert(b.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  return b;
}

Bytes bmp_header(int32_t w, int32_t h) {
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  for (int32_t v : {w, h}) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  b.insert(b.end(), {1, 0, 24, 0});
  // Fills the rest of the header with zeros, which includes the compression field, and adds no
  // pixels.
  b.resize(54, 0);
  return b;
}

// A baseline JPEG's start, frame and scan headers with no tables and no
// data: all a reader needs for the size.
Bytes jpeg_header_only(uint16_t w, uint16_t h) {
  // clang-format off
  return {0xff, 0xd8,
          0xff, 0xc0, 0, 17, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w),
          3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
          0xff, 0xda, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3f, 0};
  // clang-format on
}

// A GIF's signature and logical screen, no colour table, no frame.
Bytes gif_header_only(uint16_t w, uint16_t h) {
  return {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 0, 0, 0x3b};
}

TEST(DecodeImage, DamagedInputIsAnErrorNotACrash) {
  const Image img = random_pixels(40, 30, 9, true);
  const Bytes png = make_png({"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, 40, 30).first;
  const Bytes jpeg = make_jpeg(rgb_of(img), 40, 30, 3, JCS_RGB);
  const Bytes webp = webp_lossless(img);
  const Bytes bitmap = bmp(img, 4);
  const Bytes gif = gif_fixture().first;
  Bytes bad_crc = png;
  // Random pixels barely compress, so the middle of the file lies in the image data, whose
  // checksum no longer fits.
  bad_crc[bad_crc.size() / 2] ^= 0x55;
  std::mt19937 rng(13);
  Bytes noise(4096);
  for (auto& b : noise) b = uint8_t(rng());
  const std::string text = "this is not a picture at all";

  const struct {
    const char* name;
    Bytes bytes;
    // clang-format off
  } cases[] = {
      {"empty", {}},
      {"text", Bytes(text.begin(), text.end())},
      {"noise", noise},
      {"png signature only", head(png, 8)},
      {"png cut in half", head(png, png.size() / 2)},
      {"png with damaged data", bad_crc},
      {"jpeg cut in half", head(jpeg, jpeg.size() / 2)},
      {"jpeg markers only", {0xff, 0xd8, 0xff, 0xe0, 0, 2}},
      {"webp cut in half", head(webp, webp.size() / 2)},
      {"bmp cut in half", head(bitmap, bitmap.size() / 2)},
      {"gif cut in half", head(gif, gif.size() / 2)},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = common::decode_image(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(got.ok());
    // An error must have a text, and one that fits on a single line.
    EXPECT_FALSE(got.error().empty());
    EXPECT_EQ(got.error().find('\n'), std::string::npos);
  }
  EXPECT_FALSE(common::image_dimensions(noise.data(), noise.size()).ok());
  // A null pointer with length zero is an ordinary error as well; it must not be read.
  EXPECT_FALSE(common::image_dimensions(nullptr, 0).ok());
}

// Formats the product does not offer never reach a decoder, whatever their
// first bytes: among them loaders known to hang or overrun on damaged input.
TEST(DecodeImage, OnlyTheOfferedFormatsAreDecoded) {
  const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"truncated radiance HDR", bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n\x02\x02")},
      {"16-bit PNM", bytes(std::string("P6\n2 2\n65535\n\0\1", 15))},
      {"PSD", bytes("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\2\0\0\0\2\0\x08\0\3")},
      {"JPEG-like start the sniffer does not call JPEG",
       Bytes{0xff, 0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F',  'I',  'F', 0,   1,
             1,    0,    0,    1,    0,    1, 0,    0,   0xff, 0xdb, 0,   0x43}},
      {"TGA", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8, 1, 2, 3, 4, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = common::decode_image(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(got.ok());
    // The exact text matters. Some of these files are cut short and would fail in a decoder too;
    // this message shows that they were turned away when the type was determined.
    EXPECT_EQ(got.error(), "unknown image type");
  }
}

// An uncompressed paletted BMP of ROWS (top row first): each row's colour
// indices packed at BPP bits and padded to four bytes, stored top-down (a
// negative height) or bottom-up, the pixels at OFFSET (by default right
// after the palette).
Bytes paletted_bmp(int bpp, const std::vector<Rgb>& palette, std::vector<std::vector<uint8_t>> rows,
                   int64_t offset = -1, bool top_down = true) {
  // The first row sets the width, so there must be at least one row and all must be equally long.
  // Each index has to fit in bpp bits, or it would spill into its neighbours.
  const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
  if (offset < 0) offset = 54 + 4 * int64_t(palette.size());
  if (!top_down) std::reverse(rows.begin(), rows.end());
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  // A negative height, in two's complement, is how BMP says that the top row is stored first.
  for (uint32_t v : {uint32_t(offset), 40u, uint32_t(w), uint32_t(top_down ? -h : h)})
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  b.insert(b.end(), {1, 0, uint8_t(bpp), 0});
  // Leaves compression and the number of colours at zero, so that a short palette can be told just
  // by where the pixels are said to start.
  b.resize(54, 0);
  // BMP palettes hold blue, green, red and an unused byte.
  for (const Rgb& c : palette) b.insert(b.end(), {c[2], c[1], c[0], 0});
  // Pads up to a larger offset but never cuts: with an offset of 0 the header merely claims an
  // early start, while palette and pixels stay where they would be.
  b.resize(std::max<size_t>(b.size(), size_t(offset)), 0);
  for (const auto& indices : rows) {
    Bytes row((w * bpp + 7) / 8);
    // The leftmost pixel takes the highest bits. At 4 bits, x = 3 goes to byte 12 / 8 = 1 with
    // shift 8 - 4 - 4 = 0, the low half.
    for (int32_t x = 0; x < w; ++x) row[x * bpp / 8] |= uint8_t(indices[x] << (8 - bpp - x * bpp % 8));
    // Rows are padded to a multiple of four: five 1-bit pixels fill one byte and take up four.
    row.resize((row.size() + 3) / 4 * 4, 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// A palette may be shorter than its bit depth allows, as long as the pixels
// keep within it; an index past it (or a palette said to end before it
// starts) is damage, which stb_image would paint with whatever its stack
// held (the same file gave different pixels from one decode to the next).
TEST(DecodeImage, PalettedBmpsKeepWithinTheirPalette) {
  const std::vector<Rgb> colours = {{200, 30, 10}, {10, 220, 40}, {30, 60, 250}, {255, 255, 255}};
  const struct {
    const char* name;
    int bpp;
    size_t palette;  // the first entries of colours
    std::vector<std::vector<uint8_t>> rows;
    int64_t offset;
    bool decodes;
  } cases[] = {
      {"1-bit, both colours", 1, 2, {{0, 1, 1, 0, 1}, {1, 0, 0, 1, 0}}, -1, true},
      {"4-bit, three of sixteen colours", 4, 3, {{0, 1, 2}, {2, 2, 0}}, -1, true},
      {"8-bit, four colours", 8, 4, {{3, 2, 1, 0, 3}}, -1, true},
      {"1-bit with one colour, a pixel on the second", 1, 1, {{0, 0, 1}}, -1, false},
      {"4-bit with three colours, a pixel on the sixth", 4, 3, {{0, 1}, {5, 2}}, -1, false},
      {"8-bit with four colours, a pixel on colour 200", 8, 4, {{0, 1, 200, 3}}, -1, false},
      {"pixels said to start inside the header", 1, 2, {{0, 1}, {1, 0}}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = paletted_bmp(c.bpp, {colours.begin(), colours.begin() + c.palette}, c.rows, c.offset);
    const auto got = common::decode_image(bytes.data(), bytes.size());
    // A pixel past the palette and an offset inside the header must give the same message, as both
    // leave pixels without a palette entry.
    if (!c.decodes) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), "BMP pixels refer past the end of its palette");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->height, c.rows.size());
    ASSERT_EQ(got->width, c.rows[0].size());
    for (uint32_t y = 0; y < got->height; ++y)
      for (uint32_t x = 0; x < got->width; ++x) {
        const uint8_t* p = got->at(x, y);
        // Looked up from the indices as listed, so this also proves that rows and packed bits are
        // read in the right order.
        EXPECT_EQ((Rgb{p[0], p[1], p[2]}), colours[c.rows[y][x]]) << x << "," << y;
        EXPECT_EQ(p[3], 255);
      }
  }
}

// A compression field with its top bit set names no kind of BMP; stb_image
// took it for uncompressed, so that a palette said to end before it starts
// was painted from its stack (two decodes of one file differed). Such files
// are refused, whatever else they say; the same file stored plainly decodes.
TEST(DecodeImage, BmpsOfAnUnknownCompressionAreRefused) {
  const std::vector<Rgb> colours = {{200, 30, 10}, {10, 220, 40}};
  const struct {
    const char* name;
    uint32_t compression;
    int64_t offset;
  } cases[] = {
      {"0x80000000", 0x80000000u, -1},
      {"0xe1e10001, pixels said to start inside the header", 0xe1e10001u, 50},
      {"0xffffffff", 0xffffffffu, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = paletted_bmp(8, colours, {{0, 1, 1, 0}, {1, 0, 0, 1}}, c.offset);
    const auto plain = common::decode_image(bytes.data(), bytes.size());
    // With compression still 0, the file with offset 50 is refused already, for its palette. After
    // the field is changed the message must be about compression, which shows that it is checked
    // before the palette.
    EXPECT_EQ(plain.ok(), c.offset < 0);
    // The compression field is at byte 30: 14 bytes of file header and 16 into the next one, low
    // byte first.
    for (int k = 0; k < 4; ++k) bytes[30 + k] = uint8_t(c.compression >> (8 * k));
    const auto got = common::decode_image(bytes.data(), bytes.size());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "BMP compression is unknown");
  }
}

// A file that ends inside its header would be read on as zeros, a palette
// length among them (the fuzzer's 29 bytes painted stb's stack): refused as
// the pixels cut short are.
TEST(DecodeImage, BmpsCutInsideTheirHeaderAreRefused) {
  const Bytes whole = paletted_bmp(8, {{200, 30, 10}, {10, 220, 40}}, {{0, 1, 1, 0}, {1, 0, 0, 1}});
  // The whole file decodes, so the two cuts made from it fail for their length alone.
  ASSERT_TRUE(common::decode_image(whole.data(), whole.size()).ok());
  const Bytes found = {0x42, 0x4d, 0x0f, 0xff, 0xff, 0xff, 0x00, 0x36, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x28,
                       0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"after the bit depth", Bytes(whole.begin(), whole.begin() + 30)},
      {"one byte before the palette", Bytes(whole.begin(), whole.begin() + 53)},
      {"the fuzzer's file", found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = common::decode_image(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "BMP data is truncated");
  }
}

// Either way up, the picture decodes upright and its header reports its size.
TEST(DecodeImage, BmpsStoredTopDownOrBottomUp) {
  const std::vector<Rgb> colours = {{200, 30, 10}, {10, 220, 40}};
  // Colour 0 appears in the top left corner alone. A picture decoded upside down would fail both
  // corner checks.
  const std::vector<std::vector<uint8_t>> rows = {{0, 1, 1}, {1, 1, 1}};
  for (const bool top_down : {true, false}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    const Bytes bytes = paletted_bmp(1, colours, rows, -1, top_down);
    const auto dims = common::image_dimensions(bytes.data(), bytes.size());
    ASSERT_TRUE(dims.ok()) << dims.error();
    // The height is stored as -2 in the top-down file and must still be reported as 2.
    EXPECT_EQ(*dims, std::make_pair(3u, 2u));
    const auto got = common::decode_image(bytes.data(), bytes.size());
    ASSERT_TRUE(got.ok()) << got.error();
    const uint8_t* top_left = got->at(0, 0);
    EXPECT_EQ((Rgb{top_left[0], top_left[1], top_left[2]}), colours[0]);
    const uint8_t* bottom_left = got->at(0, 1);
    EXPECT_EQ((Rgb{bottom_left[0], bottom_left[1], bottom_left[2]}), colours[1]);
  }
}

// The headers are well formed, so the sizes can be read, and decoding alone refuses them. None has
// pixel data: an error other than the size would mean that decoding went on too far. At four bytes
// a pixel, 16000 x 16000 would need 1,024,000,000 bytes.
TEST(DecodeImage, RefusesHugePicturesBeforeAllocating) {
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t w, h;
    // clang-format off
  } cases[] = {
      {"png wider than 65535", png_header_only(70000, 10), 70000, 10},
      {"png of 900 megapixels", png_header_only(30000, 30000), 30000, 30000},
      {"png of 16000 x 16000", png_header_only(16000, 16000), 16000, 16000},
      {"bmp of 3.6 gigapixels", bmp_header(60000, 60000), 60000, 60000},
      {"jpeg of 16000 x 16000 in 35 bytes", jpeg_header_only(16000, 16000), 16000, 16000},
      {"gif of 20000 x 20000 in 14 bytes", gif_header_only(20000, 20000), 20000, 20000},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dims = common::image_dimensions(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(dims.ok()) << dims.error();
    EXPECT_EQ(*dims, std::make_pair(c.w, c.h));
    const auto got = common::decode_image(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), HasSubstr("image too large"));
  }
}

// `png` with one chunk put in right after its header.
Bytes with_chunk(const Bytes& png, const char* type, const Bytes& data) {
  // The file must begin with signature and IHDR, 33 bytes together. Repeated calls put the newest
  // chunk first.
  const Bytes added = chunk(type, data);
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  out.insert(out.end(), added.begin(), added.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

Bytes zlib_of(const Bytes& raw) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(9);
  Bytes z(libdeflate_zlib_compress_bound(c, raw.size()));
  // The bound guarantees that the output fits. The buffer is then shrunk to the length really
  // written, which keeps its contents.
  z.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), z.size()));
  libdeflate_free_compressor(c);
  return z;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DecodePng, ChunksThatInflateToMegabytesCostNoMemory) {
  // A few kilobytes of a text chunk inflate to megabytes, which libpng would
  // keep for every chunk: eight of them made a 64 KB file take 70 MB.
  const auto [png, want] = make_png({"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false}, 6, 5);
  const Bytes big_text = zlib_of(Bytes(7'900'000, 'a'));
  // The keyword with its closing zero byte, which the three kinds of text chunk share.
  const Bytes key = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  Bytes profile(7'900'000, 0);
  // An ICC profile starts with its own length, high byte first. It is set to the true size so that
  // the profile isn't dismissed for a length that doesn't match.
  profile[0] = uint8_t(profile.size() >> 24), profile[1] = uint8_t(profile.size() >> 16);
  profile[2] = uint8_t(profile.size() >> 8), profile[3] = uint8_t(profile.size());
  const struct {
    const char* type;
    Bytes data;
  } cases[] = {
      {"zTXt", concat({key, {0}, big_text})},
      {"iTXt", concat({key, {1, 0}, {0}, {0}, big_text})},
      {"iCCP", concat({{'p', 0, 0}, zlib_of(profile)})},
      {"tEXt", concat({key, Bytes(60'000, 'b')})},
      {"eXIf", concat({{'M', 'M', 0, 42}, Bytes(60'000, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Bytes file = png;
    for (int i = 0; i < 8; ++i) file = with_chunk(file, c.type, c.data);
    // Keeps the input small: the largest cases carry eight chunks of about 60,000 bytes, some 480
    // KB.
    ASSERT_LT(file.size(), size_t(600'000));
    const auto got = decode_both_ways(file);
    ASSERT_TRUE(got.quick.ok()) << got.quick.error();
    EXPECT_EQ(*got.quick, want);
    ASSERT_TRUE(got.libpng.ok()) << got.libpng.error();
    EXPECT_EQ(*got.libpng, want);
    // Must be read after the decodes it measures. Eight zTXt chunks would inflate to 63.2 MB,
    // against a limit of 262,144 bytes, so keeping even one of them would fail. The uncompressed
    // kinds add up to more than the limit as well.
    EXPECT_LT(common::detail::png_memory_peak(), size_t(256) << 10) << "bytes";
  }
  // The chunks that make the pixels are still read: a palette's
  // transparency among them.
  const auto [paletted, paletted_want] = make_png({"palette8 trns", PNG_COLOR_TYPE_PALETTE, 8, false, true}, 7, 3);
  // The gamma chunk must not change the pixels: the expected picture is the one made without it.
  const Bytes file = with_chunk(paletted, "gAMA", {0, 0, 0x55, 0x55});
  const auto got = common::decode_image(file.data(), file.size());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, paletted_want);
}

TEST(DecodeImageFile, ReadsFilesAndReportsSystemErrors) {
  const auto [png, want] = make_png({"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false}, 5, 4);
  // The process id keeps test programs that run at the same time from using each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("morvane-codec-" + std::to_string(getpid()) + ".png")).string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  const auto got = common::decode_image_file(path);
  // Removed before the checks, so a failed one leaves no file behind; the same path then serves as
  // the missing file below.
  std::filesystem::remove(path);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, want);

  const auto missing = common::decode_image_file(path);
  ASSERT_FALSE(missing.ok());
  // The system's own text for the error, without the path, so callers that want the file named
  // have to add it.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
