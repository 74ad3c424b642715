// Row-parallel work is split between the cores the program may run on.
#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Items are handed over in index order however the helpers finish, each
// once; a maker's or a taker's "stop" ends the run without waiting for the
// items after it, and the run says it was stopped.
TEST(OrderedPool, ItemsArriveInOrderAndAStopEndsTheRun) {
  struct Case {
    size_t count;
    unsigned threads;
    long fail_make, fail_take;  // the index that answers false; -1 none
    bool ok;
    size_t taken;
  };
  // clang-format off
  const Case cases[] = {
      {200, 4, -1, -1, true, 200},
      {200, 1, -1, -1, true, 200},
      {3, 8, -1, -1, true, 3},
      {0, 2, -1, -1, true, 0},
      {200, 3, 57, -1, false, 57},
      {200, 3, -1, 57, false, 58},
      {200, 3, 0, -1, false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads");
    std::atomic<size_t> made{0};
    std::vector<size_t> taken;
    const bool ok = common::ordered_pool<size_t>(
        c.count, c.threads,
        [&] {
          return [&](size_t i, size_t& out) {
            // Later items finish first now and then, so that order is the pool's doing.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            ++made;
            out = i * 10;
            return long(i) != c.fail_make;
          };
        },
        [&](size_t i, size_t&& item) {
          EXPECT_EQ(item, i * 10);
          taken.push_back(i);
          return long(i) != c.fail_take;
        });
    EXPECT_EQ(ok, c.ok);
    // A maker's stop may overtake items before it that were still being
    // made; the taker's own stop is exact.
    if (c.fail_make >= 0) {
      ASSERT_LE(taken.size(), c.taken);
    } else {
      ASSERT_EQ(taken.size(), c.taken);
    }
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
    // Helpers stay near the taker: a stop leaves most items unmade.
    if (!c.ok) {
      EXPECT_LT(made.load(), c.count);
    }
  }
}

}  // namespace
