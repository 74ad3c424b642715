// What window and phone chrome and the watermark add to a preview
// composition of a 2880 x 1800 shot at the 1600 px preview side.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "beautify/compose.h"
#include "beautify/watermark.h"
#include "shot_fixture.h"

namespace {

const common::Image& shot() {
  static const common::Image img = screenshot_like(2880, 1800);
  return img;
}

void preview(benchmark::State& st, const beautify::Settings& s) {
  for (auto _ : st) benchmark::DoNotOptimize(beautify::render_canvas(shot(), s, {beautify::Mode::Preview, 1600}));
}

void BM_PreviewPlain1600(benchmark::State& st) { preview(st, beautify::Settings{}); }
BENCHMARK(BM_PreviewPlain1600)->Unit(benchmark::kMillisecond);

// The two framed looks measured both whole and as chrome alone.
beautify::Settings windows_with_title() {
  beautify::Settings s;
  s.frame = beautify::FrameKind::Windows;
  s.frame_title = "Отчёт за квартал — Morvane";
  return s;
}

beautify::Settings phone_with_status_bar() {
  beautify::Settings s;
  s.frame = beautify::FrameKind::Ios;
  s.status_bar = true;
  s.status_carrier = "Tele2";
  s.status_dark.reset();  // the automatic colour samples the canvas
  return s;
}

void BM_PreviewWindowsTitle1600(benchmark::State& st) { preview(st, windows_with_title()); }
BENCHMARK(BM_PreviewWindowsTitle1600)->Unit(benchmark::kMillisecond);

void BM_PreviewPhoneStatusBar1600(benchmark::State& st) { preview(st, phone_with_status_bar()); }
BENCHMARK(BM_PreviewPhoneStatusBar1600)->Unit(benchmark::kMillisecond);

// The phone without its chrome stages' status bar, to split the cost.
void BM_PreviewPhoneNoStatusBar1600(benchmark::State& st) {
  beautify::Settings s;
  s.frame = beautify::FrameKind::Ios;
  s.status_bar = false;
  preview(st, s);
}
BENCHMARK(BM_PreviewPhoneNoStatusBar1600)->Unit(benchmark::kMillisecond);

// The two chrome stages alone, on a canvas laid out as the preview lays it
// out: the part of the figures above that the frames add.
void chrome_only(benchmark::State& st, const beautify::Settings& s) {
  const auto L = beautify::layout_canvas(shot().width, shot().height, s, beautify::Mode::Preview, 1600);
  common::Image canvas(L->out_w, L->out_h);
  std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t(255));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 int(L->out_w), int(L->out_h), int(L->out_w) * 4);
  for (auto _ : st) {
    cairo_t* cr = cairo_create(surface);
    beautify::frame_under(cr, s, L->frame);
    beautify::frame_over(cr, s, L->frame);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(surface);
}

void BM_ChromeWindowsTitle1600(benchmark::State& st) { chrome_only(st, windows_with_title()); }
BENCHMARK(BM_ChromeWindowsTitle1600)->Unit(benchmark::kMillisecond);

void BM_ChromePhoneStatusBar1600(benchmark::State& st) { chrome_only(st, phone_with_status_bar()); }
BENCHMARK(BM_ChromePhoneStatusBar1600)->Unit(benchmark::kMillisecond);

void BM_TextWatermark1600(benchmark::State& st) {
  const auto base = beautify::render_canvas(shot(), beautify::Settings{}, {beautify::Mode::Preview, 1600});
  beautify::Settings s;
  s.wm_enabled = true;
  s.wm_text = "© Morvane";
  for (auto _ : st) {
    common::Image img = base->image;
    beautify::apply_watermark(img, s, base->placement.scale);
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_TextWatermark1600)->Unit(benchmark::kMillisecond);

void BM_CopyPreviewImage1600(benchmark::State& st) {  // the copy inside the watermark figure
  const auto base = beautify::render_canvas(shot(), beautify::Settings{}, {beautify::Mode::Preview, 1600});
  for (auto _ : st) {
    common::Image img = base->image;
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_CopyPreviewImage1600)->Unit(benchmark::kMillisecond);

}  // namespace
