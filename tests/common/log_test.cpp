#include "common/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <thread>

#include "support/data_dir.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

TEST(LogTimestamp, CivilDates) {
  // clang-format off
  const std::pair<long long, const char*> cases[] = {
      {0, "1970-01-01 00:00:00Z"},
      {-5, "1970-01-01 00:00:00Z"},
      {1767225605, "2026-01-01 00:00:05Z"},
      {951782400, "2000-02-29 00:00:00Z"},
      {4107542399, "2100-02-28 23:59:59Z"},
      {4107542400, "2100-03-01 00:00:00Z"},
      {253402300800, "10000-01-01 00:00:00Z"},
      {1741338303, "2025-03-07 09:05:03Z"},
  };
  // clang-format on
  for (const auto& [secs, text] : cases) EXPECT_EQ(common::log_timestamp(secs), text) << secs;
}

TEST(DataDir, FollowsXdgThenHomeThenFallback) {
  // Each case runs in a child so that the write-once cell starts empty.
  struct Case {
    const char* xdg;
    const char* home;
    const char* local;
    std::string expected;
  };
  testing_support::TempDir t;
  // clang-format off
  const Case cases[] = {
      {"/x/data", "/h", nullptr, "/x/data/org.morvane.Morvane"},
      {"relative", "/h", nullptr, "/h/.local/share/org.morvane.Morvane"},
      {nullptr, "/h", nullptr, "/h/.local/share/org.morvane.Morvane"},
      {nullptr, nullptr, t.path().c_str(), (t.path() / "morvane").string()},
  };
  // clang-format on
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
      c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
      c.local ? ::setenv("LOCALAPPDATA", c.local, 1) : ::unsetenv("LOCALAPPDATA");
      common::resolve_data_dir();
      std::string d = common::data_dir().string();
      (void)!::write(fds[1], d.data(), d.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    // Without HOME the user database may still know a home; only check that case's
    // result when it is the fallback or the user's own home.
    if (!c.home && got != c.expected) {
      EXPECT_NE(got.find("/.local/share/org.morvane.Morvane"), std::string::npos) << got;
      continue;
    }
    EXPECT_EQ(got, c.expected);
  }
}

class LogFile : public testing_support::DataDirTest {};

// Both sizes are checked in children, since the log cell fills once per process.
TEST_F(LogFile, RotatesOnlyAboveTwoMebibytes) {
  for (size_t size : {size_t(2097152), size_t(2097153)}) {
    fs::remove_all(dir_ / "logs");
    write_file(dir_ / "logs" / "app.log", std::string(size, 'x'));
    pid_t pid = ::fork();
    if (pid == 0) {
      common::open_log();
      common::log_line("hello");
      ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    std::string log = read_file(dir_ / "logs" / "app.log");
    if (size == 2097152) {
      EXPECT_FALSE(fs::exists(dir_ / "logs" / "app.old.log"));
      EXPECT_EQ(log.size(), size + 21 + 6);
    } else {
      EXPECT_EQ(fs::file_size(dir_ / "logs" / "app.old.log"), size);
      EXPECT_EQ(log.size(), 21u + 6u);
    }
    EXPECT_EQ(log.substr(log.size() - 7), " hello\n");
  }
}

// In a child too: the log cell it fills would send the other tests' lines
// into this test's folder.
TEST_F(LogFile, ConcurrentLinesNeverInterleave) {
  pid_t pid = ::fork();
  if (pid == 0) {
    common::open_log();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) common::log_line(std::string(100, char('a' + t)));
      });
    for (auto& th : threads) th.join();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string log = read_file(dir_ / "logs" / "app.log");
  size_t lines = 0, start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end - start);
    ASSERT_EQ(line.size(), 21u + 100u) << line;
    ASSERT_EQ(line.find_first_not_of(line[21], 21), std::string::npos) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 800u);
}

// A file name or a program's output repeated in the log cannot forge a line
// of its own: control characters are written out, in the log and on
// standard error alike.
TEST_F(LogFile, TextFromOutsideStaysOnItsLine) {
  EXPECT_EQ(common::one_line("a\nb\rc\td\x1b[31m\x7f\x01 é"), "a\\nb\\rc\\td\\x1b[31m\\x7f\\x01 é");
  pid_t pid = ::fork();
  if (pid == 0) {
    common::open_log();
    ::close(2);  // the log is what is read here
    common::report("[history] shot_1.png\n2026-01-01 00:00:00Z [screenshot] ready");
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
  const std::string log = read_file(dir_ / "logs" / "app.log");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.substr(21), "[history] shot_1.png\\n2026-01-01 00:00:00Z [screenshot] ready\n");
}

// A panic is recorded in the log, then the process dies as it would have.
TEST_F(LogFile, PanicsAreLoggedWithThreadNameAndBacktrace) {
  struct Case {
    int kind;  // 0 uncaught exception on a named thread, 1 SIGSEGV on an unnamed thread, 2 abort on main
    const char* expect;
    int signal;
  };
  // clang-format off
  const Case cases[] = {
      {0, "PANIC in thread 'capture' at <uncaught exception>: boom", SIGABRT},
      {1, "PANIC in thread '?' at <signal>: segmentation fault (SIGSEGV)", SIGSEGV},
      {2, "PANIC in thread 'main' at <signal>: abort (SIGABRT)", SIGABRT},
  };
  // clang-format on
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "logs");
    pid_t pid = ::fork();
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);  // keep the test output clean
      ::dup2(devnull, 2);
      common::open_log();
      common::install_crash_hook();
      if (c.kind == 0) {
        std::thread([] {
          common::set_thread_name("capture");
          throw std::runtime_error("boom");
        }).join();
      } else if (c.kind == 1) {
        std::thread([] { ::raise(SIGSEGV); }).join();
      } else {
        std::abort();
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.expect;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    std::string log = read_file(dir_ / "logs" / "app.log");
    EXPECT_NE(log.find(c.expect), std::string::npos) << log;
    EXPECT_EQ(log.find("PANIC", log.find("PANIC") + 1), std::string::npos) << "written once";
    EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 2) << "backtrace lines follow";
  }
}
