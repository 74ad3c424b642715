#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace common {
namespace {

std::atomic<unsigned> g_forced{0};

}  // namespace

unsigned parallelism() {
  if (const unsigned n = g_forced.load()) return n;
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

void detail::set_parallelism(unsigned n) { g_forced.store(n); }

void parallel_for(size_t n, size_t min_each, const std::function<void(size_t, size_t)>& fn) {
  if (n == 0) return;
  const size_t parts = std::clamp<size_t>(n / std::max<size_t>(min_each, 1), 1, parallelism());
  if (parts == 1) return fn(0, n);
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  // A part that fails (out of memory) fails the whole call on the caller's
  // thread, as the single loop would have.
  std::vector<std::exception_ptr> failures(parts);
  const auto bound = [&](size_t k) { return n * k / parts; };
  const auto run = [&](size_t k) {
    try {
      fn(bound(k), bound(k + 1));
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  for (size_t k = 1; k < parts; ++k) helpers.emplace_back(run, k);
  run(0);
  for (auto& t : helpers) t.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace common
