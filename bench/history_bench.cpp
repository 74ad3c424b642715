// The history tab's commands as the settings page calls them: a search over
// a full history of shots with text, and one thumbnail of a Retina-size shot.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/log.h"
#include "config/store.h"
#include "export/export.h"
#include "history/store.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/headless/headless_shell.h"

namespace fs = std::filesystem;

namespace {

// Times the history search and thumbnail commands through the dispatcher, against a throwaway home
// directory. The first benchmark that runs builds a shared fixture: it points the environment at
// the temporary home, stores 500 shots with text sidecars and saves one large PNG. Later
// benchmarks reuse it, and its destructor deletes the directory. This number sets both how many
// shots are made and the configured history limit, so the history is exactly full.
constexpr int SHOTS = 500;

// Member order matters: the app is built from the shell and the dispatcher, so both must be
// declared before it and outlive it.
struct Fixture {
  std::string home;
  lib::HeadlessShell shell;
  lib::Dispatcher dispatcher;
  lib::App app{shell, dispatcher};
  std::string big_png;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "morvane-bench-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer.
    home = ::mkdtemp(tmpl.data());
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // Must come after the environment changes, so that the data directory is resolved with the
    // temporary home and not the user's own.
    common::resolve_data_dir();
    lib::register_all_commands(dispatcher);
    config::Config cfg;
    cfg.history.max_items = SHOTS;
    if (!config::replace(cfg).ok()) std::abort();

    const fs::path dir = *history::history_dir();
    std::mt19937 rng(7);
    const char* words[] = {"Счёт",    "за",     "январь", "отчёт", "Invoice", "total", "сумма",   "итого",
                           "Firefox", "window", "кнопка", "Файл",  "Правка",  "error", "warning", "ошибка"};
    for (int i = 0; i < SHOTS; ++i) {
      const fs::path shot = dir / ("shot_" + std::to_string(1700000000000LL + i) + ".png");
      // One byte stands in for the picture; the text to search is in the sidecar.
      std::ofstream(shot) << "x";
      history::Meta meta;
      meta.ts = 1700000000000ULL + i;
      meta.w = 1440;
      meta.h = 900;
      // The limit is in bytes, and a Cyrillic letter takes two in UTF-8. The text ends at the
      // first word that reaches 2000, so it may run slightly over.
      while (meta.text.size() < 2000) {
        meta.text += words[rng() % 16];
        meta.text += (rng() % 8 == 0) ? "\n" : " ";
      }
      meta.source_app = "Firefox";
      std::ofstream(history::sidecar_path(shot)) << history::encode_meta(meta);
      timespec t[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
      ::utimensat(AT_FDCWD, shot.c_str(), t, 0);
    }

    // A desktop-like picture: smooth areas with some detail.
    common::Image img(2880, 1800);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        uint8_t* p = img.at(x, y);
        // Text covers 12 of every 24 rows and 5 of every 9 columns, in one third of the 300 x 200
        // tiles.
        const bool text = (y % 24 < 12) && (x % 9 < 5) && ((x / 300 + y / 200) % 3 == 0);
        p[0] = text ? 20 : uint8_t(200 + x / 64);
        p[1] = text ? 20 : uint8_t(210 + y / 128);
        p[2] = text ? 30 : 235;
        p[3] = 255;
      }
    big_png = (fs::path(home) / "retina.png").string();
    if (!export_::save_image(img, big_png, 90).ok()) std::abort();
  }
  ~Fixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run_search(benchmark::State& state, const char* query) {
  auto& f = fixture();
  size_t found = 0;
  for (auto _ : state) {
    auto r = f.dispatcher.call(f.app, "history_search", {{"query", query}});
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    found = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["items"] = double(found);
}

// The query spells its second word with a plain е where the stored word has ё, so a match needs
// the two letters treated alike. The fuzzy query below misspells both its words.
void BM_HistorySearch_Words(benchmark::State& state) { run_search(state, "январь отчет"); }
void BM_HistorySearch_Fuzzy(benchmark::State& state) { run_search(state, "янврь фаил"); }
void BM_HistorySearch_Empty(benchmark::State& state) { run_search(state, ""); }

void BM_HistoryThumb320(benchmark::State& state) {
  auto& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = f.dispatcher.call(f.app, "history_thumb", {{"path", f.big_png}, {"maxSide", 320u}});
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    // The answer must be a JSON string; its length is read by reference, without copying it.
    bytes = r->get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["url_bytes"] = double(bytes);
}

}  // namespace

BENCHMARK(BM_HistorySearch_Words)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistorySearch_Fuzzy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistorySearch_Empty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistoryThumb320)->Unit(benchmark::kMillisecond)->UseRealTime();
