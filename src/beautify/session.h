#pragma once
// The beautify window's working state: the source image, the crop and ink
// chosen for it, the last preview picture and the caches that make a slider
// move cheap. The application holds one; each piece lives behind its own
// lock, and no code here ever holds two of them at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "annotations/model.h"
#include "beautify/compose.h"
#include "beautify/pictures.h"
#include "beautify/settings.h"
#include "common/geometry.h"
#include "common/image.h"
#include "common/result.h"
#include "common/slot.h"

namespace beautify {

namespace detail {
struct SessionAccess;  // test hook: reaches the cells to poison them
}

// The last preview picture and how many previews were made so far; the
// number names the picture's address, so that the web view never serves an
// older one from its cache.
struct PreviewPng {
  uint64_t gen = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Replaces the source image, then empties the ink list, the crop and the
  // composition cache, in that order. A poisoned image cell keeps the old
  // image; the other three are still emptied.
  void set_beautify_image(common::Image img);
  // The window closed: no image, no ink, no preview bytes (the count stays).
  void close();

  // Runs `fn` with the source image under its lock. Errors: "beautify state
  // poisoned", "нет изображения для оформления" when there is none.
  common::Status with_beautify_image(const std::function<void(const common::Image&)>& fn);

  // The crop selection; none also when its cell is poisoned.
  std::optional<common::PixelRect> beautify_crop();
  // Error: "beautify state poisoned".
  common::Status set_beautify_crop(std::optional<common::PixelRect> crop);

  // Replaces the whole ink list. Error: "beautify state poisoned".
  common::Status set_beautify_ink(std::vector<annotations::InkItem> items);
  // A copy taken under the lock, so rendering never holds it.
  // Error: "beautify state poisoned".
  common::Result<std::vector<annotations::InkItem>> beautify_ink();

  // The current image composed with `s` and the stored crop and ink. The
  // part before ink and watermark is cached for one key (style without
  // watermark, side, crop); with nothing to draw over it, the picture is
  // the cached one itself, so a slider's preview or an export copies
  // nothing. Errors: those of `with_beautify_image` and `beautify_ink`,
  // "render failed", "ink layer".
  common::Result<std::shared_ptr<const Composition>> beautify_compose(const Settings& s, Mode mode, uint32_t max_side);

  // Counts one more preview and keeps its bytes; returns the new number.
  // Error: "preview state poisoned".
  common::Result<uint64_t> store_preview(std::vector<uint8_t> png);
  // The bytes of the newest preview; empty when there is none or the cell is
  // poisoned.
  std::shared_ptr<const std::vector<uint8_t>> preview_bytes();

  Pictures& pictures() { return pictures_; }

 private:
  friend struct detail::SessionAccess;

  struct CacheKey {
    Settings settings;  // without the watermark, which is drawn after the cache
    uint32_t side = 0;
    std::optional<common::PixelRect> crop;
    bool operator==(const CacheKey&) const = default;
  };
  struct CompositionCache {
    std::mutex mu;
    std::optional<CacheKey> key;
    std::shared_ptr<const Composition> value;
  };

  void clear_composition_cache();

  common::Slot<std::optional<common::Image>> image_;
  common::Slot<std::optional<common::PixelRect>> crop_;
  common::Slot<std::vector<annotations::InkItem>> ink_;
  common::Slot<PreviewPng> preview_;
  CompositionCache cache_;
  ShotCache shot_cache_;
  Pictures pictures_;
};

}  // namespace beautify
