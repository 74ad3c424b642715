#include "beautify/session.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"

namespace beautify {

void Session::set_beautify_image(common::Image img) {
  // Ink and crop are in source pixels of the old image: they must not
  // outlive it, even when the image itself could not be replaced.
  const auto forget_old = [&] {
    (void)set_beautify_ink({});
    if (auto g = crop_.lock()) (*g)->reset();
  };
  // Under the image lock (when it could be had), which a composition holds
  // while it reads the crop and ink, composes and caches its picture: none
  // pairs the new image with the old crop, and nothing made of the old
  // image can be cached after this.
  auto g = image_.lock();
  if (g) **g = std::move(img);
  forget_old();
  clear_composition_cache();
}

void Session::close() {
  if (auto g = image_.lock()) {
    (*g)->reset();
    // Nothing can hit the cache without an image; its canvas is freed now.
    clear_composition_cache();
  }
  (void)set_beautify_ink({});
  std::shared_ptr<const std::vector<uint8_t>> old;
  if (auto g = preview_.lock()) old = std::move((*g)->bytes);
}

common::Status Session::with_beautify_image(const std::function<void(const common::Image&)>& fn) {
  auto g = image_.lock();
  if (!g) return common::err("beautify state poisoned");
  if (!**g) return common::err("нет изображения для оформления");
  fn(***g);
  return common::ok();
}

std::optional<common::PixelRect> Session::beautify_crop() {
  auto g = crop_.lock();
  if (!g) return std::nullopt;
  return **g;
}

common::Status Session::set_beautify_crop(std::optional<common::PixelRect> crop) {
  auto g = crop_.lock();
  if (!g) return common::err("beautify state poisoned");
  **g = crop;
  return common::ok();
}

common::Status Session::set_beautify_ink(std::vector<annotations::InkItem> items) {
  {
    auto g = ink_.lock();
    if (!g) return common::err("beautify state poisoned");
    (*g)->swap(items);
  }
  // The old list is freed here, outside the lock, with `items`.
  return common::ok();
}

common::Result<std::vector<annotations::InkItem>> Session::beautify_ink() {
  auto g = ink_.lock();
  if (!g) return common::err("beautify state poisoned");
  return **g;
}

void Session::clear_composition_cache() {
  std::shared_ptr<const Composition> old;
  std::lock_guard lock(cache_.mu);
  cache_.key.reset();
  old = std::move(cache_.value);
  shot_cache_.clear();
}

common::Result<std::shared_ptr<const Composition>> Session::beautify_compose(const Settings& s, Mode mode,
                                                                             uint32_t max_side) {
  ComposeInputs in;
  in.mode = mode;
  in.max_side = max_side;
  in.crop = beautify_crop();
  in.picture_cache = &pictures_;
  in.shot_cache = &shot_cache_;
  std::vector<std::string> problems;
  const auto report_problems = [&] {
    for (const auto& p : problems) common::report(p);
    problems.clear();
  };
  CacheKey key{without_watermark(s), mode == Mode::Preview ? max_side : 0, in.crop};
  std::shared_ptr<const Composition> base;
  std::optional<std::vector<annotations::InkItem>> ink;
  std::string failure = "render failed";
  {
    std::lock_guard lock(cache_.mu);
    if (cache_.key && *cache_.key == key) base = cache_.value;
  }
  if (!base) {
    in.pictures.background = load_background_picture(s, &pictures_, problems);
    report_problems();
    auto st = with_beautify_image([&](const common::Image& img) {
      // Read again with the image held: a new image may have come (and
      // taken the crop and ink of the old one with it) since.
      in.crop = beautify_crop();
      key.crop = in.crop;
      if (auto items = beautify_ink()) ink = std::move(*items);
      auto made = render_canvas(img, s, in);
      if (!made) {
        failure = made.error();
        return;
      }
      // Cached while the image is held, so that a new image, which empties
      // the cache under the same lock, never finds this picture there. Key
      // and picture then change together with moves that cannot fail, so
      // the cache never pairs a key with another picture. An exception here
      // would poison the image.
      try {
        base = std::make_shared<const Composition>(std::move(*made));
      } catch (const std::bad_alloc&) {
        return;
      }
      std::lock_guard lock(cache_.mu);
      cache_.key = std::move(key);
      cache_.value = base;
    });
    if (!st) return common::err(st.error());
    if (!base) return common::err(failure);
  }
  if (!ink) {
    auto items = beautify_ink();
    if (!items) return common::err(items.error());
    ink = std::move(*items);
  }
  if (!draws_over(s, *ink)) return base;
  // The cached part stays as it is for the next picture; ink and watermark
  // go on a copy.
  auto out = std::make_shared<Composition>(copy_composition(*base));
  in.ink = *ink;
  in.pictures.watermark = load_watermark_picture(s, &pictures_, problems);
  report_problems();
  if (auto st = finish_composition(*out, s, in); !st) return common::err(st.error());
  return std::shared_ptr<const Composition>(std::move(out));
}

common::Result<uint64_t> Session::store_preview(std::vector<uint8_t> png) {
  // Built before the lock: the cell is held only for the count and a swap.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(png));
  auto g = preview_.lock();
  if (!g) return common::err("preview state poisoned");
  (*g)->gen += 1;
  (*g)->bytes = std::move(bytes);
  return (*g)->gen;
}

std::shared_ptr<const std::vector<uint8_t>> Session::preview_bytes() {
  auto g = preview_.lock();
  if (!g) return nullptr;
  return (*g)->bytes;
}

}  // namespace beautify
