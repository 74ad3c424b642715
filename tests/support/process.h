/*
 * Spawns a program with a chosen environment and input, then collects its exit status and
 * everything it wrote. One poll loop feeds standard input and drains both outputs until each
 * output reaches its end, and only then is the child reaped. A second helper picks the closing
 * line out of such output.
 */
#pragma once
// Runs the real `morvane` executable as a user would, with its own HOME.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProcessResult {
  int status = -1;  // exit code, or -signal
  std::string out;
  std::string err;
};

inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "",
                                 const std::map<std::string, std::string>& env = {}) {
  int in[2], out[2], err[2];
  (void)!::pipe(in);
  (void)!::pipe(out);
  (void)!::pipe(err);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Actions run in the order they were added, so these closes follow the three dup2 calls. A child
  // still holding in[1] would never see the end of its own input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Dropped before `env` is merged in, so a caller can still set either one on purpose.
  vars.erase("XDG_DATA_HOME");
  vars.erase("LOCALAPPDATA");
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers reach into env_strings, which must not change or go away before the spawn.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  ProcessResult r;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    r.err = "spawn failed";
    return r;
  }
  size_t written = 0;
  // With no input the child reads end of file at once instead of waiting.
  if (input.empty()) ::close(in[1]);
  bool in_open = !input.empty();
  bool out_open = true, err_open = true;
  // Both outputs are watched together: reading one to its end first could stall a child that has
  // filled the other pipe.
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    if (in_open) fds.push_back({in[1], POLLOUT, 0});
    ::poll(fds.data(), fds.size(), -1);
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in[1]) {
        ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n > 0) written += size_t(n);
        // A short write leaves the pipe open, and the next round continues at `written`.
        if (n < 0 || written == input.size()) {
          ::close(in[1]);
          in_open = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == out[0] ? out_open : err_open) = false;
        continue;
      }
      (p.fd == out[0] ? r.out : r.err).append(buf, size_t(n));
    }
  }
  if (in_open) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

inline std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  size_t nl = t.rfind('\n');
  // Trailing newlines are already gone, so "a\nb\n\n" gives "b".
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

}  // namespace testing_support
