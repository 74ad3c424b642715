#pragma once
// The beautify window's process-wide state: the source image, the crop chosen
// for it and the last preview picture. Each lives behind its own lock, and no
// code here ever holds two of them at once.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "beautify/placement.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

// One piece of shared state behind its own mutex. A holder that leaves by an
// exception may have left the value half-changed, so the slot is marked
// poisoned and never handed out again: callers turn that into their fixed
// error text (or skip a cache) instead of working on a broken value.
template <class T>
class Slot {
 public:
  class Guard {
   public:
    explicit Guard(Slot& slot) : slot_(&slot), lock_(slot.mu_), unwinding_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) slot_->poisoned_.store(true);
    }
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    T& operator*() { return slot_->value_; }
    T* operator->() { return &slot_->value_; }

   private:
    Slot* slot_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  constexpr Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // The value under the lock, or none when the slot is poisoned.
  std::optional<Guard> lock() {
    Guard g(*this);
    if (poisoned_.load()) return std::nullopt;
    return std::optional<Guard>(std::move(g));
  }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// The last preview picture and how many previews were made so far; the
// number names the picture's address, so that the web view never serves an
// older one from its cache.
struct PreviewPng {
  uint64_t gen = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// The cells themselves (constant-initialised, so they exist before any
// thread can reach them). Use the functions below; tests reach in to poison.
inline constinit Slot<std::optional<common::Image>> BEAUTIFY_IMAGE;
inline constinit Slot<std::optional<PixelRect>> BEAUTIFY_CROP;
inline constinit Slot<PreviewPng> PREVIEW_PNG;

// Replaces the source image, then empties the ink list, the crop and the
// composition cache, in that order. A poisoned image slot keeps the old
// image; the other three are still emptied.
void set_beautify_image(common::Image img);
// The window closed: no image any more.
void clear_beautify_image();

// Runs `fn` with the source image under its lock. Errors: "beautify state
// poisoned", "нет изображения для оформления" when there is none.
common::Status with_beautify_image(const std::function<void(const common::Image&)>& fn);

// The crop selection; none also when its slot is poisoned.
std::optional<PixelRect> beautify_crop();
// Error: "beautify state poisoned".
common::Status set_beautify_crop(std::optional<PixelRect> crop);

// The largest centred rectangle of `ratio` (width / height) in a w x h image,
// or none when the ratio is absent, not above 0.01, or a side is 0.
std::optional<PixelRect> ratio_crop(uint32_t w, uint32_t h, std::optional<double> ratio);

// Counts one more preview and keeps its bytes; returns the new number.
// Error: "preview state poisoned".
common::Result<uint64_t> store_preview(std::vector<uint8_t> png);
// The bytes of the newest preview; empty when there is none or the slot is
// poisoned.
std::shared_ptr<const std::vector<uint8_t>> preview_bytes();
// The window closed: the bytes go, the count stays.
void release_preview();

}  // namespace beautify
