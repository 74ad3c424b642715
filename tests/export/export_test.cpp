// PNG and JPEG export: files are read back with independent decoders
// (libpng's simplified reader, stb_image) rather than with our own.
#include "export/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "export/png_writer.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using common::Image;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::random_pixels;
using testing_support::solid;
using testing_support::TempDir;

// A path that cannot be opened gives an empty vector and no failure here, so callers see it
// through their own size or content checks.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Flat panels, a gradient and a little noise: close to what users export.
Image screenshot_like(uint32_t w, uint32_t h) {
  Image img(w, h);
  // The fixed seed gives the same noise on every call, so a picture of the same size can be built
  // again and compared instead of being kept.
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool panel = x < w / 3;
      // Dividing by w keeps the ramp below 255: at w = 33 the last column gets 32 * 255 / 33 =
      // 247.
      p[0] = panel ? 240 : uint8_t(x * 255 / w);
      p[1] = panel ? 240 : uint8_t(y * 255 / h);
      p[2] = (y % 6 < 2 && x % 9 < 6) ? 20 : uint8_t(128 + rng() % 8);
      // Alpha runs from 255 down to 56 and then starts over, so it varies from pixel to pixel
      // without reaching 0.
      p[3] = uint8_t(255 - (x + y) % 200);
    }
  return img;
}

// libpng's simplified reader, kept apart from the decoder under test elsewhere.
Image libpng_decode(const std::vector<uint8_t>& bytes) {
  png_image pi{};
  // libpng checks the version before it reads anything, so it has to be set on the zeroed struct
  // ahead of the begin call.
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "libpng: " << pi.message;
    return {};
  }
  // The format is chosen between the two calls: begin fills in the size and the file's own format,
  // and finish converts to the one set here, four bytes a pixel as Image holds them.
  pi.format = PNG_FORMAT_RGBA;
  Image img(pi.width, pi.height);
  // A row stride of 0 means tightly packed rows. The call releases the reader's state whether it
  // succeeds or fails, so no png_image_free follows.
  if (!png_image_finish_read(&pi, nullptr, img.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "libpng: " << pi.message;
    return {};
  }
  return img;
}

// One chunk as png_chunks splits it off: the length is implied by data, and the CRC is checked
// during the split and not kept.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// PNG stores its integers with the high byte first. The casts come before the shifts because a
// byte of 128 or more, promoted to int, would not fit after moving up by 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::vector<Chunk> png_chunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  // The first 8 bytes are the PNG signature. Each chunk adds 12 bytes to its data: length, type
  // and CRC, 4 each. IHDR at 8 with 13 bytes of data puts the next chunk at 8 + 12 + 13 = 33.
  for (size_t pos = 8; pos + 12 <= bytes.size();) {
    const uint32_t len = be32(&bytes[pos]);
    Chunk c{std::string(bytes.begin() + pos + 4, bytes.begin() + pos + 8),
            {bytes.begin() + pos + 8, bytes.begin() + pos + 8 + len}};
    // (libdeflate_crc32 of a null buffer restarts at 0, hence the guard)
    uint32_t crc = libdeflate_crc32(0, &bytes[pos + 4], 4);
    if (len > 0) crc = libdeflate_crc32(crc, c.data.data(), len);
    // The CRC covers the type and the data but not the length. The check has to precede the move
    // below, which empties c.
    EXPECT_EQ(be32(&bytes[pos + 8 + len]), crc) << c.type;
    chunks.push_back(std::move(c));
    pos += 12 + len;
  }
  return chunks;
}

// The filter type byte of every row, read from the inflated image data.
std::vector<uint8_t> row_filters(const std::vector<uint8_t>& png, uint32_t w, uint32_t h) {
  std::vector<uint8_t> z;
  // The zlib stream may be cut anywhere between IDAT chunks, so their data is joined in file order
  // before inflating.
  for (const Chunk& c : png_chunks(png))
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  // Every row starts with its filter byte, followed by 4 bytes a pixel: 149 bytes at a width of
  // 37.
  const size_t stride = size_t(w) * 4 + 1;
  std::vector<uint8_t> raw(stride * h);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  // With no place given for the actual size, libdeflate reports success only if the output fills
  // the buffer exactly, so this also checks that there are h rows of the expected length.
  const auto result = libdeflate_zlib_decompress(d, z.data(), z.size(), raw.data(), raw.size(), nullptr);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  std::vector<uint8_t> filters;
  for (uint32_t y = 0; y < h; ++y) filters.push_back(raw[y * stride]);
  return filters;
}

// Rows built so that one filter predicts them perfectly, each below a row of
// noise: the adaptive choice must then be exactly that filter.
Image filter_exerciser(uint32_t w) {
  // Rows 0, 2, 4 and 8 keep their noise; the others are overwritten below, in rising order because
  // row 7 is derived from the finished row 6.
  Image img = random_pixels(w, 10, 3);
  const size_t n = size_t(w) * 4;
  auto build = [&](uint32_t y, auto&& predict) {
    uint8_t* cur = img.row(y);
    const uint8_t* up = img.row(y - 1);
    for (size_t i = 0; i < n; ++i) {
      // Neighbours are one pixel, so 4 bytes, away, and count as 0 left of the row, as PNG defines
      // them. Writing in place from left to right makes a the value already built, which the
      // average row depends on.
      const int a = i >= 4 ? cur[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
      cur[i] = uint8_t(predict(a, b, c, i));
    }
  };
  // Each channel keeps one value along the row, 200 to 203, so after the first pixel the
  // difference to the left is 0.
  build(1, [](int, int, int, size_t i) { return 200 + int(i % 4); });  // sub
  build(3, [](int, int b, int, size_t) { return b; });                 // up
  build(5, [](int a, int b, int, size_t) { return (a + b) >> 1; });    // average
  // Paeth: over a falling ramp, the ramp shifted one pixel right is predicted
  // exactly from the upper-left neighbour; the other filters miss by 1 or more.
  build(6, [](int, int, int, size_t i) { return 200 - int(i / 4); });
  // At pixel 10, row 6 holds 190 with 191 to its upper left, and the left neighbour in this row is
  // 192. Paeth estimates 192 + 190 - 191 = 191, picks the upper-left 191, and the value here is
  // 190 + 1 = 191, leaving 0.
  build(7, [](int, int b, int, size_t) { return b + 1; });
  // Sub leaves nothing but zeros here as well, so the expected type 0 also fixes how a tie is
  // settled: the unfiltered row wins.
  build(9, [](int, int, int, size_t) { return 0; });  // none
  return img;
}

// ---- saving by extension -----------------------------------------------------

TEST(SaveImage, ChoosesFormatByExtension) {
  const struct {
    const char* name;
    std::string magic;  // empty: the save must fail with "save png: "
    // clang-format off
  } cases[] = {
      {"shot.JPG", "\xff\xd8\xff"}, {"shot.jpeg", "\xff\xd8\xff"}, {"shot.JpEg", "\xff\xd8\xff"},
      {"shot.png", "\x89PNG"},      {"shot.PNG", "\x89PNG"},      {"a.jpg.png", "\x89PNG"},
      {"shot.bmp", "BM"},           {"shot", ""},                 {".png", ""},
      {"shot.", ""},                {"shot.txt", ""},             {"shot.gif", ""},
  };
  // clang-format on
  TempDir dir;
  const Image img = screenshot_like(9, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    const auto st = export_::save_image(img, path, 90);
    // A refused name must give a reason after the prefix, hence the size check. Names with no
    // usable extension and unknown ones are both reported under the PNG prefix.
    if (c.magic.empty()) {
      ASSERT_FALSE(st.ok());
      EXPECT_THAT(st.error(), StartsWith("save png: "));
      EXPECT_GT(st.error().size(), std::string("save png: ").size());
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error();
    const auto bytes = read_file(path);
    // Guards the range below, which would run past the end of a file shorter than its magic.
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + c.magic.size()), c.magic);
  }
}

TEST(SaveImage, OverwritesAndReportsSystemErrors) {
  TempDir dir;
  const std::string path = (dir / "shot.png").string();
  // The temporary stream is closed at the end of this statement, so all 100000 bytes are in the
  // file before the save replaces them.
  std::ofstream(path) << std::string(100000, 'x');
  ASSERT_TRUE(export_::save_image(screenshot_like(4, 4), path, 90).ok());
  EXPECT_EQ(libpng_decode(read_file(path)), screenshot_like(4, 4));  // truncated, not appended

  // Names linked to /dev/full open fine and then fail on every write: the
  // JPEG encoder must come back from the middle of its work with the text.
  fs::create_symlink("/dev/full", (dir / "full.png").string());
  fs::create_symlink("/dev/full", (dir / "full.jpg").string());
  const Image big = random_pixels(300, 200, 5);  // more than one 8 KiB buffer of output
  const struct {
    const char* name;
    std::string error;
    // clang-format off
  } cases[] = {
      {"missing/shot.png", "save png: No such file or directory"},
      {"missing/shot.jpg", "save jpeg: No such file or directory"},
      {"full.png", "save png: No space left on device"},
      {"full.jpg", "save jpeg: No space left on device"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The missing folder fails when the file is opened and the full device when it is written;
    // both must end in the same form, the format's prefix and the system's text.
    const auto st = export_::save_image(big, (dir / c.name).string(), 90);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error(), c.error);
  }
}

TEST(SaveImage, RejectsPixelBuffersOfTheWrongSize) {
  TempDir dir;
  Image img(3, 2);
  // 3 x 2 pixels need 24 bytes; this leaves 23, the numbers the message must name.
  img.pixels.pop_back();
  const struct {
    const char* name;
    const char* prefix;
  } cases[] = {{"a.png", "save png: "}, {"a.jpg", "save jpeg: "}, {"a.bmp", "save png: "}};
  for (const auto& c : cases) {
    const auto st = export_::save_image(img, (dir / c.name).string(), 90);
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error(), StartsWith(c.prefix));
    EXPECT_THAT(st.error(), HasSubstr("23 bytes, expected 24"));
  }
}

// ---- JPEG ----------------------------------------------------------------------

Image stb_decode(const std::vector<uint8_t>& bytes) {
  int w = 0, h = 0, comp = 0;
  // The final 4 asks for RGBA whatever the file holds. A JPEG has no alpha, so stb_image fills in
  // 255.
  stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
  if (!px) {
    ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
    return {};
  }
  Image img{uint32_t(w), uint32_t(h)};
  std::memcpy(img.pixels.data(), px, img.pixels.size());
  // The pixels belong to stb_image until released, which can only happen after the copy.
  stbi_image_free(px);
  return img;
}

TEST(SaveJpeg, FlattensOntoWhiteWithTruncatingDivision) {
  // Grey values survive a quality-100 JPEG of a flat picture exactly, so the
  // integer formula shows through: 1 at a = 200 is 55.78 before truncation.
  const struct {
    std::array<uint8_t, 3> rgb;
    // The formula is (value * alpha + 255 * (255 - alpha)) / 255. For 1 at 200 that is (200 +
    // 14025) / 255, giving 55 where rounding would give 56; for 200 at 64 it is 61505 / 255,
    // giving 241.
    uint8_t alpha, grey;
    // clang-format off
  } cases[] = {
      {{0, 0, 0}, 0, 255},   {{17, 99, 200}, 0, 255},  {{0, 0, 0}, 128, 127},       {{0, 0, 0}, 1, 254},
      {{1, 1, 1}, 200, 55},  {{200, 200, 200}, 64, 241}, {{100, 100, 100}, 255, 100},
  };
  // clang-format on
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rgb) + " alpha " + std::to_string(c.alpha));
    const std::string path = (dir / "flat.jpg").string();
    ASSERT_TRUE(export_::save_image(solid(16, 16, c.rgb, c.alpha), path, 100).ok());
    const Image out = stb_decode(read_file(path));
    // The decoder returns an empty picture on failure, so the size is asserted before pixels are
    // indexed. One pixel is enough for a flat picture.
    ASSERT_EQ(out.width, 16u);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out.pixels[ch], c.grey) << "channel " << ch;
    EXPECT_EQ(out.pixels[3], 255);
  }
}

TEST(SaveJpeg, KeepsColoursInPlace) {
  TempDir dir;
  const std::string path = (dir / "red.jpg").string();
  // Three distant channel values expose a swap of red and blue, and unequal sides expose a swap of
  // width and height; the tolerance of 3 leaves room for JPEG's losses.
  ASSERT_TRUE(export_::save_image(solid(16, 8, {230, 20, 60}), path, 95).ok());
  const Image out = stb_decode(read_file(path));
  ASSERT_EQ(out.width, 16u);
  ASSERT_EQ(out.height, 8u);
  EXPECT_NEAR(out.pixels[0], 230, 3);
  EXPECT_NEAR(out.pixels[1], 20, 3);
  EXPECT_NEAR(out.pixels[2], 60, 3);
}

TEST(SaveJpeg, ClampsQualityToOneToHundred) {
  TempDir dir;
  const Image img = screenshot_like(64, 48);
  auto encode = [&](uint8_t q) {
    const std::string path = (dir / ("q" + std::to_string(q) + ".jpg")).string();
    // A failed save is recorded here, since two unreadable files would otherwise compare as equal.
    // ASSERT cannot be used in a lambda that returns a value.
    EXPECT_TRUE(export_::save_image(img, path, q).ok());
    return read_file(path);
  };
  EXPECT_EQ(encode(0), encode(1));
  EXPECT_EQ(encode(255), encode(100));
  EXPECT_EQ(encode(101), encode(100));
  // Without this the equalities above would also hold for an encoder that ignored its quality.
  EXPECT_NE(encode(1), encode(100));
  EXPECT_LT(encode(1).size(), encode(100).size());
}

TEST(SaveJpeg, EncoderErrorsComeBackAsText) {
  TempDir dir;
  // The buffer matches the declared size, so the refusal tested is the one for a width above
  // 65500, not the one for a wrong byte count.
  const auto st = export_::save_image(Image(65536, 1), (dir / "wide.jpg").string(), 90);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "save jpeg: Maximum supported image dimension is 65500 pixels");
}

// ---- PNG -----------------------------------------------------------------------

TEST(Png, BothEncodersRoundTripPixelExact) {
  const Image images[] = {
      solid(1, 1, {12, 34, 56}, 78), random_pixels(7, 5, 1),     screenshot_like(33, 17), random_pixels(5, 1, 2),
      filter_exerciser(37),          random_pixels(600, 700, 4),  // compresses to more than one IDAT chunk
  };
  TempDir dir;
  for (const Image& img : images) {
    SCOPED_TRACE(std::to_string(img.width) + "x" + std::to_string(img.height));
    const auto bytes = export_::png_bytes(img);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(libpng_decode(*bytes), img);

    const std::string path = (dir / "out.png").string();
    // Quality 0 must not matter to a PNG: the file still has to decode to the exact pixels.
    ASSERT_TRUE(export_::save_image(img, path, 0).ok());
    const auto file = read_file(path);
    EXPECT_EQ(libpng_decode(file), img);

    for (const auto* png : {&*bytes, &file}) {
      const auto chunks = png_chunks(*png);
      ASSERT_GE(chunks.size(), 3u);
      EXPECT_EQ(chunks.front().type, "IHDR");
      EXPECT_EQ(chunks.back().type, "IEND");
      for (const Chunk& c : chunks) EXPECT_THAT(c.type, ::testing::AnyOf("IHDR", "IDAT", "IEND"));
      // IHDR holds 13 bytes: width and height take the first 8, then come bit depth, colour type,
      // compression, filter method and interlacing.
      const std::vector<uint8_t> ihdr_tail(chunks.front().data.begin() + 8, chunks.front().data.end());
      EXPECT_EQ(ihdr_tail, (std::vector<uint8_t>{8, 6, 0, 0, 0}));  // RGBA8, not interlaced
    }
  }
}

TEST(Png, InMemoryBytesAreUnfilteredAndFilesAdaptive) {
  const Image img = filter_exerciser(37);
  const auto bytes = export_::png_bytes(img);
  ASSERT_TRUE(bytes.ok());
  // One filter byte a row, all of them 0.
  EXPECT_EQ(row_filters(*bytes, img.width, img.height), std::vector<uint8_t>(img.height, 0));

  TempDir dir;
  ASSERT_TRUE(export_::save_image(img, (dir / "f.png").string(), 90).ok());
  const auto filters = row_filters(read_file((dir / "f.png").string()), img.width, img.height);
  // PNG numbers its filters 1 for sub, 2 for up, 3 for average, 4 for Paeth and 0 for none. The
  // noise rows have no certain winner and are not checked.
  EXPECT_EQ(filters[1], 1);
  EXPECT_EQ(filters[3], 2);
  EXPECT_EQ(filters[5], 3);
  EXPECT_EQ(filters[7], 4);
  EXPECT_EQ(filters[9], 0);
}

TEST(Png, BytesRejectImagesThatAreNotWidthByHeightPixels) {
  Image short_buffer(4, 4);
  short_buffer.pixels.resize(60);
  Image long_buffer(1, 1);
  long_buffer.pixels.resize(8);
  // Too short (60 of 64 bytes) and too long (8 for 4) are both refused, and so are pictures with
  // no pixels, although an empty buffer fits their size.
  for (const Image& img : {short_buffer, long_buffer, Image(0, 3), Image()}) {
    const auto r = export_::png_bytes(img);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("png: "));
  }
}

TEST(PngFilters, VectorPathsMatchThePlainOne) {
  using export_::png::Simd;
  std::mt19937 rng(11);
  for (Simd simd : {Simd::Sse2, Simd::Avx2}) {
    // Relies on the enumerators rising with capability. A level this machine lacks is skipped, so
    // it goes untested there.
    if (simd > export_::png::best_simd()) continue;
    // In bytes these are 4, 8, 32, 36, 64, 148 and 4012: shorter than a 16-byte register, exact
    // multiples of 32, and lengths that leave a remainder for the tail code.
    for (size_t pixels : {1, 2, 8, 9, 16, 37, 1003}) {
      const size_t n = pixels * 4;
      // A narrow value range makes Paeth ties common; a wide one overflows
      // naive 8-bit arithmetic.
      for (uint32_t range : {4u, 256u}) {
        std::vector<uint8_t> prev(n), cur(n);
        for (auto& b : prev) b = uint8_t(rng() % range);
        for (auto& b : cur) b = uint8_t(rng() % range);
        // A null row above stands for the first row of a picture, which has no upper neighbours.
        for (const uint8_t* above : std::initializer_list<const uint8_t*>{prev.data(), nullptr}) {
          SCOPED_TRACE(testing::Message() << "simd " << int(simd) << ", " << pixels << " px, range " << range
                                          << (above ? "" : ", first row"));
          // Left uninitialised: each call has to fill in all five costs, one for each filter type.
          uint64_t fast[5], plain[5];
          export_::png::filter_costs_with(simd, cur.data(), above, n, fast);
          export_::png::filter_costs_with(Simd::Plain, cur.data(), above, n, plain);
          EXPECT_EQ(std::vector<uint64_t>(fast, fast + 5), std::vector<uint64_t>(plain, plain + 5));
          for (uint8_t type = 0; type < 5; ++type) {
            // The output is n bytes, the filtered row without its leading type byte.
            std::vector<uint8_t> a(n), b(n);
            export_::png::apply_filter_with(simd, type, cur.data(), above, n, a.data());
            export_::png::apply_filter_with(Simd::Plain, type, cur.data(), above, n, b.data());
            EXPECT_EQ(a, b) << "filter " << int(type);
          }
        }
      }
    }
  }
}

}  // namespace
