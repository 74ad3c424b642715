// Export encoders on a screenshot-sized picture, with libpng's default
// writer for comparison. Run with --benchmark_filter to pick one.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/codec.h"
#include "export/export.h"

namespace {

using common::Image;

// Flat UI panels with borders, rows of text-like strokes, a gradient banner,
// a photo-like noisy area and a soft alpha edge: what a beautified shot is.
Image screenshot_like(uint32_t w, uint32_t h) {
  Image img(w, h);
  // The fixed seed gives the same noise on each run, so encoded sizes and times can be compared
  // between runs.
  std::mt19937 rng(42);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      // The tests below run in order and a later one overwrites the colour of an earlier one, so
      // the title bar covers the sidebar and the borders cover both.
      uint8_t r = 246, g = 246, b = 248;                     // window background
      if (x < w / 5) r = 232, g = 234, b = 238;              // sidebar
      if (y < h / 18) r = 40, g = 44, b = 52;                // title bar
      if (x % (w / 5) == 0 || y == h / 18) r = g = b = 200;  // panel borders
      // Even bands of 22 rows hold text, in rows 6 to 16 of the band. At a height of 1800 the text
      // lies between y = 200 and y = 1200.
      const bool text_band = (y / 22) % 2 == 0 && y > h / 9 && y < h * 2 / 3;
      if (text_band && x > w / 4 && (y % 22) > 5 && (y % 22) < 17) {
        // Values run from 0 to 10 and the lowest three are drawn, as greys 30, 70 and 110, so 3 of
        // every 11 columns are dark. The band number shifts the pattern from one line to the next.
        const uint32_t glyph = (x * 7 + (y / 22) * 13) % 11;  // strokes and word gaps
        if (glyph < 3 && (x / 60) % 7 != 6) r = g = b = uint8_t(30 + (glyph * 40));
      }
      if (y > h * 2 / 3 && y < h * 5 / 6) {  // gradient banner
        r = uint8_t(x * 255 / w), g = uint8_t(80 + y % 100), b = uint8_t(255 - x * 200 / w);
      }
      if (y >= h * 5 / 6 && x > w / 2) {  // photo-like area
        // One draw serves all three channels, four separate bits for each. The largest sums are
        // 194, 164 and 174, so no channel wraps.
        const uint32_t n = rng();
        r = uint8_t(120 + (x / 8 + y / 5) % 60 + (n & 15));
        g = uint8_t(100 + (x / 11) % 50 + ((n >> 4) & 15));
        b = uint8_t(90 + (y / 7) % 70 + ((n >> 8) & 15));
      }
      p[0] = r, p[1] = g, p[2] = b;
      const uint32_t edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      // Alpha climbs by 10 per pixel from 0 at the border to 230 at distance 23, then is 255.
      p[3] = edge < 24 ? uint8_t(edge * 10) : 255;  // shadow-like margin
    }
  }
  return img;
}

// Index 0 is the medium shot and other values give the large one. Each is built when first asked
// for, so a filtered run need not make both.
const Image& shot(int which) {
  if (which == 0) {
    static const Image medium = screenshot_like(2880, 1800);
    return medium;
  }
  static const Image large = screenshot_like(6000, 3800);
  return large;
}

// The process id keeps two runs at the same time from writing to one file.
std::string temp_file(const char* name) {
  return (std::filesystem::temp_directory_path() / ("morvane-bench-" + std::to_string(getpid()) + "-" + name)).string();
}

void label(benchmark::State& state, const Image& img, size_t bytes) {
  state.SetLabel(std::to_string(img.width) + "x" + std::to_string(img.height) + ", " + std::to_string(bytes / 1024) +
                 " KiB");
  // Throughput counts the raw pixels, not the encoded bytes, so encoders with different
  // compression are measured against the same input.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.pixels.size()));
}

void BM_PngBytes(benchmark::State& state) {
  const Image& img = shot(int(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = export_::png_bytes(img);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  label(state, img, size);
}

void save(benchmark::State& state, const char* name, uint8_t quality) {
  const Image& img = shot(int(state.range(0)));
  const std::string path = temp_file(name);
  for (auto _ : state) {
    auto st = export_::save_image(img, path, quality);
    if (!st.ok()) state.SkipWithError(st.error().c_str());
  }
  // The size comes from the file the last iteration left, so it must be read before the removal
  // below.
  label(state, img, std::filesystem::file_size(path));
  std::filesystem::remove(path);
}

void BM_SaveImagePng(benchmark::State& state) { save(state, "shot.png", 92); }
void BM_SaveImageJpeg92(benchmark::State& state) { save(state, "shot.jpg", 92); }
void BM_SaveImageJpeg80(benchmark::State& state) { save(state, "shot.jpg", 80); }

// libpng's writer with its defaults (zlib level 6, every filter tried), and
// at level 1 for a like-for-like compression setting.
void libpng_write(benchmark::State& state, int level) {
  const Image& img = shot(int(state.range(0)));
  const std::string path = temp_file("libpng.png");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // A negative level leaves libpng's own default in place.
    if (level >= 0) png_set_compression_level(png, level);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < img.height; ++y) png_write_row(png, img.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  label(state, img, std::filesystem::file_size(path));
  std::filesystem::remove(path);
}

void BM_LibpngDefault(benchmark::State& state) { libpng_write(state, -1); }
void BM_LibpngLevel1(benchmark::State& state) { libpng_write(state, 1); }

void BM_DecodePng(benchmark::State& state) {
  const Image& img = shot(int(state.range(0)));
  // Encoded once outside the loop, so the figure covers decoding alone.
  const auto bytes = export_::png_bytes(img);
  for (auto _ : state) benchmark::DoNotOptimize(common::decode_image(bytes->data(), bytes->size()));
  label(state, img, bytes->size());
}

// There is no closing semicolon, so a use can chain a further Arg(1) and also run on the large
// shot.
#define EXPORT_BENCH(fn) \
  BENCHMARK(fn)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

EXPORT_BENCH(BM_PngBytes)->Arg(1);
EXPORT_BENCH(BM_SaveImagePng)->Arg(1);
EXPORT_BENCH(BM_SaveImageJpeg92);
EXPORT_BENCH(BM_SaveImageJpeg80);
EXPORT_BENCH(BM_LibpngDefault);
EXPORT_BENCH(BM_LibpngLevel1);
EXPORT_BENCH(BM_DecodePng);

}  // namespace
