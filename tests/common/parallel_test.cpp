// Row-parallel work is split between the cores the program may run on.
#include "common/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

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
  if (UNDER_ASAN) GTEST_SKIP() << "the sanitizer's allocator needs fresh address space";
  common::detail::set_parallelism(8);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<int> done(1000, 0);
    std::vector<std::thread::id> who;
    who.reserve(16);
    const auto caller = std::this_thread::get_id();
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // A little above what is mapped now: small allocations still fit, a
    // thread's stack does not.
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (256u << 10);
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(3);
    common::parallel_for(done.size(), 1, [&](size_t begin, size_t end) {
      who.push_back(std::this_thread::get_id());
      for (size_t i = begin; i < end; ++i) ++done[i];
    });
    for (int d : done)
      if (d != 1) ::_exit(1);
    if (who.size() != 8) ::_exit(1);
    // A thread may still start on a stack an earlier one left in the C
    // library's cache; the others must have fallen back to the caller.
    if (std::count(who.begin(), who.end(), caller) < 2) ::_exit(2);
    ::_exit(0);
  }
  common::detail::set_parallelism(0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
