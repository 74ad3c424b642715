// Composition speed on a 2880 x 1800 shot: the preview must follow a slider.
#include <benchmark/benchmark.h>

#include "beautify/background.h"
#include "beautify/compose.h"
#include "shot_fixture.h"

namespace {

// Times the pieces that make up a beautified picture: canvas rendering for a preview and at scale
// 2, the whole composition, a wallpaper, automatic gradient stops and the trim rectangle. All but
// the wallpaper benchmark read one synthetic shot, which is built on first use and then shared by
// const reference.
const common::Image& shot() {
  static const common::Image img = screenshot_like(2880, 1800);
  return img;
}

beautify::Settings look() {
  beautify::Settings s;  // linear gradient, radius 12, shadow 38 / 90 / 16
  s.bg_stops = {{244, 63, 94}, {147, 51, 234}};
  s.radius = 12;
  s.shadow_blur = 38;
  s.shadow_alpha = 90;
  s.shadow_dy = 16;
  return s;
}

void BM_PreviewCompose1600(benchmark::State& st) {
  const auto s = look();
  for (auto _ : st) benchmark::DoNotOptimize(beautify::render_canvas(shot(), s, {beautify::Mode::Preview, 1600}));
}
BENCHMARK(BM_PreviewCompose1600)->Unit(benchmark::kMillisecond);

void BM_ExportComposeScale2(benchmark::State& st) {
  // Scale is the one setting changed from the shared look; the empty options leave mode and side
  // limit at their defaults, unlike the preview's 1600.
  auto s = look();
  s.scale = 2;
  for (auto _ : st) benchmark::DoNotOptimize(beautify::render_canvas(shot(), s, {}));
}
BENCHMARK(BM_ExportComposeScale2)->Unit(benchmark::kMillisecond);

// The whole picture as `morvane beautify` makes it: every stage, no cache.
void BM_ExportBeautifyCompose(benchmark::State& st) {
  auto s = look();
  for (auto _ : st) benchmark::DoNotOptimize(beautify::compose(shot(), s, {}));
}
BENCHMARK(BM_ExportBeautifyCompose)->Unit(benchmark::kMillisecond);

void BM_Wallpaper1920(benchmark::State& st) {
  // Looked up before the loop so that drawing alone is timed. The key must exist, as the result is
  // dereferenced directly.
  const auto* wp = beautify::find_wallpaper("sonoma");
  for (auto _ : st) benchmark::DoNotOptimize(beautify::wallpaper_image(*wp, 1920, 1080, 0));
}
BENCHMARK(BM_Wallpaper1920)->Unit(benchmark::kMillisecond);

void BM_AutoStops(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(beautify::auto_stops(shot()));
}
BENCHMARK(BM_AutoStops)->Unit(benchmark::kMicrosecond);

void BM_TrimRect(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(beautify::trim_rect(shot()));
}
BENCHMARK(BM_TrimRect)->Unit(benchmark::kMicrosecond);

}  // namespace
