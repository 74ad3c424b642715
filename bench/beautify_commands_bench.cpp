// The beautify window's slow commands end to end through the dispatcher, on a
// 2880 x 1800 shot: what the page waits for after each change.
#include <benchmark/benchmark.h>

#include "beautify/compose.h"
#include "beautify/settings.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/headless/headless_shell.h"
#include "shot_fixture.h"

namespace {

struct Fixture {
  lib::HeadlessShell shell;
  lib::Dispatcher d;
  lib::App app{shell, d};
  Fixture() {
    lib::register_all_commands(d);
    app.beautify().set_beautify_image(screenshot_like(2880, 1800));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

lib::Value call(const std::string& name, const lib::Value& args) {
  auto& f = fixture();
  auto r = f.d.call(f.app, name, args);
  if (!r.ok()) std::abort();
  return *r;
}

lib::Value settings() { return common::json::write_json(beautify::Settings{}); }

// A new look every time (a slider being dragged): composition, PNG, store.
// Two paddings in turn miss the one-entry cache every time.
void BM_PreviewCommand(benchmark::State& st) {
  lib::Value args[2] = {{{"settings", settings()}, {"maxSide", st.range(0)}},
                        {{"settings", settings()}, {"maxSide", st.range(0)}}};
  args[1]["settings"]["padding"] = 0.1;
  int i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(call("beautify_preview", args[i++ & 1]));
}
BENCHMARK(BM_PreviewCommand)->Arg(1600)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slider that leaves the geometry alone (the shadow's strength): a new
// look every time, the shot drawn from its rows resampled for the last one.
void BM_PreviewCommandShadowSlider(benchmark::State& st) {
  lib::Value args = {{"settings", settings()}, {"maxSide", st.range(0)}};
  int i = 0;
  for (auto _ : st) {
    args["settings"]["shadow_alpha"] = 20 + (i++ % 60);
    benchmark::DoNotOptimize(call("beautify_preview", args));
  }
}
BENCHMARK(BM_PreviewCommandShadowSlider)->Arg(1600)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the ink or watermark changed: the cached base picture, then PNG.
void BM_PreviewCommandCached(benchmark::State& st) {
  const lib::Value args = {{"settings", settings()}, {"maxSide", st.range(0)}};
  call("beautify_preview", args);
  for (auto _ : st) benchmark::DoNotOptimize(call("beautify_preview", args));
}
BENCHMARK(BM_PreviewCommandCached)->Arg(1600)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StylesCommand(benchmark::State& st) {
  const lib::Value args = {{"settings", settings()}, {"side", 192}};
  for (auto _ : st) benchmark::DoNotOptimize(call("beautify_styles", args));
}
BENCHMARK(BM_StylesCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WallpapersCommand(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(call("beautify_wallpapers", lib::Value::object()));
}
BENCHMARK(BM_WallpapersCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
