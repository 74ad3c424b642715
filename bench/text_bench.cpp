// Measuring and drawing one 40-character Russian line, the typical length of
// a window title or a text note.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ui_draw/text.h"

namespace {

// 40 characters.
constexpr const char* LINE = "Съешь же ещё этих мягких французских бул";

void BM_TextWidth(benchmark::State& state) {
  const float px = float(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ui_draw::text_width(LINE, false, px));
}
BENCHMARK(BM_TextWidth)->Arg(18)->Arg(48);

void BM_DrawText(benchmark::State& state) {
  const float px = float(state.range(0));
  const int w = int(std::ceil(ui_draw::text_width(LINE, false, px))) + 8;
  const int h = int(std::ceil(px * 1.3f)) + 4;
  std::vector<uint32_t> words(size_t(w) * size_t(h), 0xFFF0F0F0u);
  const ui_draw::Pixmap pm{reinterpret_cast<uint8_t*>(words.data()), w, h, w * 4};
  for (auto _ : state) {
    ui_draw::draw_text(pm, LINE, {20, 20, 30}, false, 2.5f, 2, px);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawText)->Arg(18)->Arg(48)->Unit(benchmark::kMicrosecond);

// A size never drawn before: every glyph goes through the rasteriser.
void BM_DrawTextNewSize(benchmark::State& state) {
  const float px = float(state.range(0));
  std::vector<uint32_t> words(size_t(1400) * 80, 0);
  const ui_draw::Pixmap pm{reinterpret_cast<uint8_t*>(words.data()), 1400, 80, 1400 * 4};
  int k = 0;
  for (auto _ : state) {
    ui_draw::draw_text(pm, LINE, {20, 20, 30}, false, 2.5f, 2, px + float(++k % 4096) / 8192.0f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawTextNewSize)->Arg(18)->Arg(48)->Unit(benchmark::kMicrosecond);

// The frame title path: text over an opaque canvas of a typical size.
void BM_DrawTextOver(benchmark::State& state) {
  const float px = float(state.range(0));
  std::vector<uint32_t> words(size_t(1600) * 1000, 0xFF303038u);
  const ui_draw::Pixmap pm{reinterpret_cast<uint8_t*>(words.data()), 1600, 1000, 1600 * 4};
  for (auto _ : state) {
    ui_draw::draw_text_over(pm, LINE, {245, 245, 247}, false, 55, 12, px);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawTextOver)->Arg(18)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace
