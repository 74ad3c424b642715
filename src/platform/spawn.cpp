#include "platform/spawn.h"

#include "common/file.h"
#include "common/parallel.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

common::Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return common::err("no program");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return common::err(common::os_error(rc));
  // The program runs either way; without a thread to wait for it (the
  // process's thread limit) it stays a zombie until this process ends.
  (void)common::try_detached([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return common::ok();
}

}  // namespace platform
