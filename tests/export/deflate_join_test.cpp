// Raw deflate streams from libdeflate joined into one zlib stream, checked by
// inflating the result, and the banded PNG writer built on it.
#include "export/deflate_join.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>

#include "common/codec.h"
#include "export/png_writer.h"
#include "support/no_threads.h"
#include "support/pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses one piece on its own. The buffer starts at the library's worst-case bound for this
// input, so compression cannot run out of room, and the returned length then trims it. Even an
// empty input gives a non-empty stream, since deflate still needs a final block.
Bytes deflate_raw(const Bytes& in, int level) {
  auto* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Pieces with every kind of block libdeflate writes: stored (noise), fixed
// (short text), dynamic (long, repetitive), and the empty stream.
std::vector<Bytes> pieces(uint32_t seed) {
  std::mt19937 rng(seed);
  // 70000 bytes is more than the 65535 that one stored block can hold, so noise kept as stored
  // data spans several blocks.
  Bytes noise(70000), text, runs, mixed;
  for (auto& b : noise) b = uint8_t(rng());
  const std::string words = "Скриншот окна, отчёт за квартал; ";
  for (int i = 0; i < 3; ++i) text.insert(text.end(), words.begin(), words.end());
  // Runs of 700 equal bytes cycling through 0 to 6: i = 699 gives 0, i = 700 gives 1, and i = 4900
  // is back at 0.
  for (int i = 0; i < 400000; ++i) runs.push_back(uint8_t((i / 700) % 7));
  for (int i = 0; i < 200000; ++i) mixed.push_back(i % 3 ? uint8_t(rng() % 4) : uint8_t(i));
  // The order matters: the empty piece sits in the middle, so joining has to carry on past it, the
  // single byte closes the stream, and the damage test takes its input from index 2.
  return {noise, text, runs, {}, mixed, Bytes{42}};
}

// The size is a capacity, not an exact length: passing &got lets the decompressor succeed with
// less output, and the result is trimmed to what it wrote.
Bytes inflate_zlib(const Bytes& z, size_t size) {
  auto* d = libdeflate_alloc_decompressor();
  Bytes out(size);
  size_t got = 0;
  const auto r = libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
  out.resize(got);
  return out;
}

TEST(DeflateJoin, JoinedStreamsInflateToTheJoinedInput) {
  for (int level : {0, 1, 4, 7, 9, 12}) {
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
      const auto parts = pieces(seed);
      // The two-byte zlib header: deflate with a 32 KiB window. Read as a big-endian number,
      // 0x7801 is 30721 = 31 * 991, and zlib requires that multiple of 31.
      Bytes joined = {0x78, 0x01}, whole;
      // 1 is the Adler-32 of no data, so the first piece combines like the later ones.
      uint32_t adler = 1;
      for (size_t i = 0; i < parts.size(); ++i) {
        const Bytes stream = deflate_raw(parts[i], level);
        ASSERT_TRUE(export_::deflate::find_final_block(stream)) << "piece " << i;
        ASSERT_TRUE(export_::deflate::append_stream(joined, stream, i + 1 == parts.size()));
        // Each piece is summed from 1 independently; combining also needs the length of the piece
        // being added.
        adler = export_::deflate::adler32_combine(adler, libdeflate_adler32(1, parts[i].data(), parts[i].size()),
                                                  parts[i].size());
        whole.insert(whole.end(), parts[i].begin(), parts[i].end());
      }
      EXPECT_EQ(adler, libdeflate_adler32(1, whole.data(), whole.size()));
      // The zlib trailer stores the checksum with its high byte first: 0x11223344 goes out as 11
      // 22 33 44.
      for (int s = 24; s >= 0; s -= 8) joined.push_back(uint8_t(adler >> s));
      // The 16 spare bytes let surplus output show up as a mismatch instead of a full buffer.
      EXPECT_EQ(inflate_zlib(joined, whole.size() + 16), whole);
    }
  }
}

TEST(DeflateJoin, DamagedStreamsAreRefused) {
  const Bytes stream = deflate_raw(pieces(3)[2], 6);
  // The intact stream must pass first, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(export_::deflate::find_final_block(stream));
  for (size_t cut : {size_t(0), size_t(1), stream.size() / 2, stream.size() - 1})
    EXPECT_FALSE(export_::deflate::find_final_block(std::span(stream.data(), cut))) << "cut at " << cut;
  Bytes reserved = stream;
  // Bit 0 is the final-block flag and bits 1 and 2 hold the type, so this OR forces type 3
  // whatever the type was.
  reserved[0] |= 0x06;  // block type 3 does not exist
  EXPECT_FALSE(export_::deflate::find_final_block(reserved));
  Bytes joined;
  EXPECT_FALSE(export_::deflate::append_stream(joined, std::span(stream.data(), stream.size() / 2), false));
}

// The banded writer's file decodes to the picture, and a file to keep is the
// same bytes whatever the number of threads (a preview's bands follow the
// threads, so only its pixels are compared).
TEST(PngBands, FilesDecodeToThePictureOnAnyNumberOfThreads) {
  const struct {
    const char* name;
    common::Image img;
  } cases[] = {
      {"one pixel", testing_support::random_pixels(1, 1, 1)},
      {"one tall column of many bands", testing_support::random_pixels(1, 5000, 2)},
      {"wide noise over several bands", testing_support::random_pixels(3000, 900, 3)},
      {"flat with a frame", testing_support::framed(1500, 1400, 40, 30, 20, 10)},
  };
  using export_::png::Filtering;
  for (const auto& c : cases)
    for (const auto& [filtering, level] :
         {std::pair{Filtering::Adaptive, export_::png::FILE_LEVEL}, std::pair{Filtering::None, 1}}) {
      SCOPED_TRACE(std::string(c.name) + (filtering == Filtering::None ? ", preview" : ", to keep"));
      // Starts empty for each picture and setting, then keeps the one-thread file as the reference
      // for two and three threads.
      std::vector<uint8_t> first;
      for (unsigned threads : {1u, 2u, 3u}) {
        std::vector<uint8_t> file;
        const auto st = export_::png::write_file_banded(
            c.img, level, threads,
            [&](const uint8_t* data, size_t size) { file.insert(file.end(), data, data + size); }, filtering);
        ASSERT_TRUE(st.ok()) << st.error();
        auto back = common::decode_image(file.data(), file.size());
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, c.img) << threads << " threads";
        if (first.empty()) first = file;
        if (filtering == Filtering::Adaptive) {
          EXPECT_EQ(file, first) << threads << " threads";
        }
      }
    }
}

// With no room for its compression threads the writer still makes the
// file, on the calling thread, rather than ending the program.
TEST(PngBands, AFileIsWrittenWhenNoThreadCanStart) {
  if (testing_support::UNDER_ASAN) GTEST_SKIP() << "the sanitizer's allocator needs fresh address space";
  const common::Image img = testing_support::random_pixels(300, 200, 4);
  std::vector<uint8_t> file;
  file.reserve(size_t(1) << 20);
  using export_::png::Filtering;
  for (const Filtering filtering : {Filtering::None, Filtering::Adaptive}) {
    // Clearing keeps the capacity reserved above, so appending the next file can reuse that memory
    // while address space is short.
    file.clear();
    // The callback decodes and compares the file itself, and its result tells the cases apart: 0
    // for a match, 1 for a writer error, 2 for a file that fails to decode or differs.
    const int status = testing_support::in_child_without_room_for_threads(
        [&] {
          const auto st = export_::png::write_file_banded(
              img, 1, 3, [&](const uint8_t* data, size_t size) { file.insert(file.end(), data, data + size); },
              filtering);
          if (!st.ok()) return 1;
          auto back = common::decode_image(file.data(), file.size());
          return back.ok() && *back == img ? 0 : 2;
        },
        size_t(4) << 20);
    EXPECT_EQ(status, 0) << (filtering == Filtering::None ? "preview" : "to keep") << "; negative: that signal";
  }
}

}  // namespace
