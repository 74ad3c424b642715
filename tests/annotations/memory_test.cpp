// How much memory drawing ink holds at once. The allocation counter below
// replaces the global allocator of this test program only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "annotations/render.h"

namespace {

std::atomic<size_t> g_live{0}, g_peak{0};

void note_alloc(size_t n) {
  const size_t now = g_live.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Each block carries its size in front, so that delete can count it back.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  note_alloc(n);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
  g_live.fetch_sub(*p);
  std::free(p);
}
void operator delete(void* q, size_t) noexcept { operator delete(q); }

namespace {

using namespace annotations;

// Many blur regions over the whole canvas: each is cut from the canvas when
// it is drawn, so only one region's picture is held at a time, not one per
// region (250 regions over a 2000 x 1500 shot once took 3.6 GB).
TEST(InkMemory, RegionsDoNotEachKeepACopyOfTheCanvas) {
  const common::Image canvas(400, 300);
  const size_t canvas_bytes = canvas.pixels.size();
  std::vector<InkItem> items;
  for (int i = 0; i < 100; ++i) {
    InkItem item;
    item.shape = i % 2 ? InkShape{Blur{{0, 0}, {400, 300}}} : InkShape{Pixelate{{0, 0}, {400, 300}}};
    item.width = 1;
    items.push_back(item);
  }
  common::Placement identity;
  identity.src = identity.dest = {0, 0, 400, 300};
  const size_t before = g_live.load();
  g_peak.store(before);
  InkLayer layer;
  render_ink(layer, 400, 300, ink_to_canvas(items, identity, canvas));
  const size_t held = g_peak.load() - before;
  EXPECT_LT(held, 8 * canvas_bytes) << "peak " << held << " bytes for a canvas of " << canvas_bytes;
  EXPECT_NE(layer.bgra[4 * (150 * 400 + 200) + 3], 0) << "the regions were drawn";
}

}  // namespace
