#include "beautify/state.h"

#include <algorithm>
#include <cmath>

#include "annotations/ink_state.h"
#include "beautify/compose.h"

namespace beautify {

void set_beautify_image(common::Image img) {
  if (auto g = BEAUTIFY_IMAGE.lock()) **g = std::move(img);
  // Ink and crop are in source pixels of the old image: they must not
  // outlive it, even when the image itself could not be replaced.
  annotations::clear_beautify_ink();
  if (auto g = BEAUTIFY_CROP.lock()) (*g)->reset();
  clear_composition_cache();
}

void clear_beautify_image() {
  if (auto g = BEAUTIFY_IMAGE.lock()) (*g)->reset();
}

common::Status with_beautify_image(const std::function<void(const common::Image&)>& fn) {
  auto g = BEAUTIFY_IMAGE.lock();
  if (!g) return common::err("beautify state poisoned");
  if (!**g) return common::err("нет изображения для оформления");
  fn(***g);
  return common::ok();
}

std::optional<PixelRect> beautify_crop() {
  auto g = BEAUTIFY_CROP.lock();
  if (!g) return std::nullopt;
  return **g;
}

common::Status set_beautify_crop(std::optional<PixelRect> crop) {
  auto g = BEAUTIFY_CROP.lock();
  if (!g) return common::err("beautify state poisoned");
  **g = crop;
  return common::ok();
}

std::optional<PixelRect> ratio_crop(uint32_t w, uint32_t h, std::optional<double> ratio) {
  if (!ratio || !(*ratio > 0.01) || !w || !h) return std::nullopt;
  const double W = w, H = h, r = *ratio;
  double cw = W, ch = W / r;
  if (r < W / H) cw = r * H, ch = H;
  cw = std::clamp(cw, 1.0, W);
  ch = std::clamp(ch, 1.0, H);
  const double x = (W - cw) / 2, y = (H - ch) / 2;
  // Rounded half away from zero; all four values are non-negative.
  auto rnd = [](double v) { return uint32_t(std::round(v)); };
  return PixelRect{rnd(x), rnd(y), rnd(cw), rnd(ch)};
}

common::Result<uint64_t> store_preview(std::vector<uint8_t> png) {
  // Built before the lock: the slot is held only for the count and a swap.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(png));
  auto g = PREVIEW_PNG.lock();
  if (!g) return common::err("preview state poisoned");
  (*g)->gen += 1;
  (*g)->bytes = std::move(bytes);
  return (*g)->gen;
}

std::shared_ptr<const std::vector<uint8_t>> preview_bytes() {
  auto g = PREVIEW_PNG.lock();
  if (!g) return nullptr;
  return (*g)->bytes;
}

void release_preview() {
  std::shared_ptr<const std::vector<uint8_t>> old;
  if (auto g = PREVIEW_PNG.lock()) old = std::move((*g)->bytes);
}

}  // namespace beautify
