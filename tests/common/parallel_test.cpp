// Row-parallel work is split between the cores the program may run on.
#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support/no_threads.h"

namespace {

TEST(Parallel, CoresAreThoseTheThreadMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(common::detail::usable_cores(), unsigned(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  // Pinned to one core (as under `taskset -c N`), one part is all it takes.
  std::thread([first] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(common::detail::usable_cores(), 1u);
  }).join();
}

// With no room left for another thread's stack, the parts are still all
// done, on the calling thread, rather than the program ending.
TEST(Parallel, PartsWhoseThreadCannotStartRunOnTheCaller) {
  if (testing_support::UNDER_ASAN) GTEST_SKIP() << "the sanitizer's allocator needs fresh address space";
  common::detail::set_parallelism(8);
  std::vector<int> done(1000, 0);
  std::vector<std::thread::id> who;
  who.reserve(16);
  const int status = testing_support::in_child_without_room_for_threads([&] {
    const auto caller = std::this_thread::get_id();
    common::parallel_for(done.size(), 1, [&](size_t begin, size_t end) {
      who.push_back(std::this_thread::get_id());
      for (size_t i = begin; i < end; ++i) ++done[i];
    });
    for (int d : done)
      if (d != 1) return 1;
    if (who.size() != 8) return 1;
    return std::count(who.begin(), who.end(), caller) == 8 ? 0 : 2;
  });
  common::detail::set_parallelism(0);
  EXPECT_EQ(status, 0) << "negative: ended by that signal";
}

}  // namespace
