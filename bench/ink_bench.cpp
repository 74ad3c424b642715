// The ink step of a preview: a busy annotation list mapped, drawn and
// composited over a 1600-pixel canvas.
#include <benchmark/benchmark.h>

#include <cmath>

#include "annotations/render.h"

using namespace annotations;

namespace {

// Times the ink step of a preview from start to end: a fixed list of annotations in source
// coordinates is mapped to the canvas, drawn into a layer and composited over the picture. The
// list, the placement and the clean canvas are made once before the loop, and the layer is reused
// between iterations.
common::Image preview_canvas() {
  common::Image img(1600, 1000);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  return img;
}

// Source 1800 x 1125 shown at 0.8 inside padding.
common::Placement preview_placement() {
  common::Placement pl;
  // Both axes give the same factor, 1440 / 1800 = 900 / 1125 = 0.8, and the margins of 80 and 50
  // complete the 1600 x 1000 canvas.
  pl.src = {0, 0, 1800, 1125};
  pl.dest = {80, 50, 1440, 900};
  return pl;
}

std::vector<InkItem> busy_list() {
  std::vector<InkItem> items;
  uint32_t seed = 7;
  const auto rnd = [&](float lo, float hi) {
    // Unsigned overflow wraps, which this generator relies on. The top 24 bits are then divided by
    // 2^24, giving a fraction from 0 to just below 1 that a float holds exactly.
    seed = seed * 1664525 + 1013904223;
    return lo + (hi - lo) * float(seed >> 8) / float(1 << 24);
  };
  for (int s = 0; s < 200; ++s) {
    std::vector<Point> pts;
    Point p{rnd(0, 1800), rnd(0, 1125)};
    for (int i = 0; i < 50; ++i) {
      p.x += rnd(-12, 12), p.y += rnd(-12, 12);
      pts.push_back(p);
    }
    const float w = rnd(2, 8);
    if (s % 5 == 0)
      items.push_back({Marker{pts}, {255, 220, 0}, w, {}});
    else
      items.push_back({Pen{pts}, {220, 40, 40}, w, {}});
  }
  for (int i = 0; i < 20; ++i) {
    // The offsets are positive, so b lies below and to the right of a.
    const Point a{rnd(0, 1600), rnd(0, 1000)}, b{a.x + rnd(40, 300), a.y + rnd(30, 200)};
    InkStyle st;
    st.fill = i % 3 == 0;
    // Tied to the shape through the same remainder: arrows are dashed, rectangles dotted, and
    // lines and ellipses keep an empty border style.
    st.border = i % 4 == 1 ? "dashed" : i % 4 == 2 ? "dotted" : "";
    st.rounded = i % 2 == 0;
    InkShape shape;
    switch (i % 4) {
      case 0: shape = Line{a, b}; break;
      case 1: shape = Arrow{a, b, i % 8 == 1 ? 0.25f : 0.0f}; break;
      case 2: shape = Rect{a, b}; break;
      default: shape = Ellipse{a, b}; break;
    }
    items.push_back({shape, {30, 120, 230}, rnd(2, 8), st});
  }
  for (int i = 0; i < 5; ++i)
    items.push_back(
        {Text{{rnd(0, 1500), rnd(0, 1000)}, "Заметка номер " + std::to_string(i), rnd(14, 40)}, {20, 20, 20}, 2, {}});
  for (int i = 0; i < 5; ++i)
    items.push_back({Step{{rnd(0, 1800), rnd(0, 1125)}, uint32_t(i * 4 + 1)}, {230, 60, 50}, 2, {}});
  items.push_back({Blur{{100, 100}, {700, 400}}, {0, 0, 0}, 2, {}});
  items.push_back({Pixelate{{800, 500}, {1200, 800}}, {0, 0, 0}, 2, {}});
  items.push_back({Blur{{1300, 100}, {1500, 200}}, {0, 0, 0}, 2, {}});
  return items;
}

void BM_InkStage(benchmark::State& state) {
  const common::Image canvas = preview_canvas();
  const auto pl = preview_placement();
  const auto items = busy_list();
  InkLayer layer;
  for (auto _ : state) {
    // Compositing writes into the picture, so each iteration starts from a fresh copy, and the
    // time includes that copy.
    common::Image img = canvas;
    const auto prims = ink_to_canvas(items, pl, img);
    render_ink(layer, int(img.width), int(img.height), prims);
    composite_ink(img, layer);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_InkStage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
