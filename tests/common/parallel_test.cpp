// Row-parallel work is split between the cores the program may run on.
#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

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

}  // namespace
