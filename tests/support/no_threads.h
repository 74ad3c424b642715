#pragma once
// Runs a check in a child whose address space has no room left for another
// thread's stack, as under a tight thread or memory limit. The child's exit
// status comes back (-signal when it was killed, 101 when it threw).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace testing_support {

// The sanitizer's allocator needs fresh address space for every allocation.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ASAN = true;
#else
inline constexpr bool UNDER_ASAN = false;
#endif
#else
inline constexpr bool UNDER_ASAN = false;
#endif

// `check` returns the child's exit status; `headroom` is what small
// allocations may still take, well under a thread stack's megabytes.
template <typename Check> int in_child_without_room_for_threads(Check check, size_t headroom = size_t(512) << 10) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The C library keeps the stacks of ended threads for new ones; threads
    // that wait until the child ends take those, so every start needs fresh
    // address space.
    int never[2];
    if (::pipe(never) != 0) ::_exit(100);
    for (int i = 0; i < 16; ++i)
      std::thread([fd = never[0]] {
        char c;
        (void)!::read(fd, &c, 1);
      }).detach();
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + headroom;
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(100);
    // An exception must not carry the child on into the rest of the suite.
    try {
      ::_exit(check());
    } catch (...) {
      ::_exit(101);
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace testing_support
