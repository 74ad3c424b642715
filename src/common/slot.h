#pragma once
// Shared state that outlives a broken update: a value behind its own mutex
// that refuses to hand itself out again once a holder left by an exception.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace common {

// One piece of shared state behind its own mutex. A holder that leaves by an
// exception may have left the value half-changed, so the slot is marked
// poisoned and never handed out again: callers turn that into their fixed
// error text (or skip a cache) instead of working on a broken value.
template <class T> class Slot {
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

}  // namespace common
