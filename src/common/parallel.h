#pragma once
// Row-parallel work on every core: a picture's rows split into as many
// contiguous bands as there are cores, each band done exactly as the single
// loop would do it, so the result is the same bytes on any number of cores.
#include <cstddef>
#include <functional>

namespace common {

// Runs fn(begin, end) over contiguous parts of [0, n), one per core, the
// calling thread taking the first, and returns when all are done. Fewer
// than `min_each` items per part are not worth a thread: then fewer parts.
void parallel_for(size_t n, size_t min_each, const std::function<void(size_t begin, size_t end)>& fn);

// The number of parts work is split into: the cores this process may run
// on (its affinity mask), unless a test has set another number.
unsigned parallelism();

namespace detail {
// The cores the calling thread may run on, as its affinity mask says.
unsigned usable_cores();
// Test hook: work runs on `n` threads (0: the usable cores again).
void set_parallelism(unsigned n);
}  // namespace detail

}  // namespace common
