#pragma once
// Reaches the cells of a beautify session, so that tests can poison one the
// way a holder that failed half-way would, or see what its caches kept.
#include <stdexcept>

#include "beautify/session.h"

namespace beautify::detail {

struct SessionAccess {
  static auto& image(Session& s) { return s.image_; }
  static auto& crop(Session& s) { return s.crop_; }
  static auto& ink(Session& s) { return s.ink_; }
  static auto& preview(Session& s) { return s.preview_; }
  static auto& shot_cache(Session& s) { return s.shot_cache_; }
};

}  // namespace beautify::detail

namespace testing_support {

template <class T> void poison(common::Slot<T>& slot) {
  try {
    auto g = slot.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace testing_support
