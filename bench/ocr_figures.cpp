// Figures of text recognition on screenshots rendered by Chromium
// (bench/ocr_figures.sh makes them): the time to read a shot (median of
// several reads with the models loaded), and the share of the words on the
// fixture pages that the text holds. Usage: ocr_figures DIR NAME...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/ocr/fixtures.h"
#include "ocr/engine.h"

namespace {

// The most memory the process has held so far.
long peak_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ocr_figures DIR NAME...\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  auto engine = ocr::Engine::open();
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const auto load_start = clock::now();
  {
    // The first read loads the models.
    common::Image blank(64, 64);
    std::fill(blank.pixels.begin(), blank.pixels.end(), uint8_t(255));
    (void)engine->recognise(blank, {});
  }
  std::printf("models rus+eng loaded in %.0f ms (peak memory %ld MB)\n",
              std::chrono::duration<double, std::milli>(clock::now() - load_start).count(), peak_mb());
  std::printf("%-14s %10s %6s %8s %12s %14s\n", "shot", "size", "scale", "lines", "median ms", "words found");
  int all = 0, all_found = 0, must = 0, must_found = 0;
  for (int i = 2; i < argc; ++i) {
    const auto f = ocr_testing::load_fixture(dir, argv[i]);
    std::vector<double> ms;
    ocr::Text text;
    for (int run = 0; run < 5; ++run) {
      const auto t0 = clock::now();
      auto r = engine->recognise(f.shot, {});
      ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
      if (!r) {
        std::fprintf(stderr, "%s: %s\n", argv[i], r.error().c_str());
        return 1;
      }
      text = std::move(*r);
    }
    std::sort(ms.begin(), ms.end());
    const auto words = ocr_testing::bare_words(text.text);
    int n = 0, found = 0;
    for (const auto& w : f.words) {
      const bool hit = std::find(words.begin(), words.end(), ocr_testing::bare(w.text)) != words.end();
      ++n;
      found += hit;
      if (w.must) {
        ++must;
        must_found += hit;
      }
    }
    all += n;
    all_found += found;
    std::printf("%-14s %5ux%-4u %6.0f %8zu %12.0f %7d of %-4d\n", argv[i], f.shot.width, f.shot.height, text.scale,
                text.lines.size(), ms[ms.size() / 2], found, n);
  }
  std::printf("words found: %d of %d (%.1f %%); the words the tests require: %d of %d\n", all_found, all,
              100.0 * all_found / std::max(all, 1), must_found, must);
  std::printf("peak memory %ld MB\n", peak_mb());
  return 0;
}
