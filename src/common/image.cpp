#include "common/image.h"

#include <sys/mman.h>

#include <cstdlib>

namespace common {

namespace {
constexpr size_t HUGE_PAGE = size_t(2) << 20;
}

void* allocate_block(size_t bytes) {
  if (bytes < HUGE_BLOCK_FROM) return ::operator new(bytes);
  // Whole huge pages, aligned to one, so that every page of the block can be
  // one; the kernel falls back to small pages when it has no huge one free.
  const size_t size = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  void* p = std::aligned_alloc(HUGE_PAGE, size);
  if (!p) throw std::bad_alloc();
  ::madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void free_block(void* p, size_t bytes) noexcept {
  if (bytes < HUGE_BLOCK_FROM)
    ::operator delete(p);
  else
    std::free(p);
}

}  // namespace common
