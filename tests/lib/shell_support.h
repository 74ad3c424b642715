#pragma once
// A headless shell that also records exit and restart requests and can be
// told to refuse building windows or running scripts.
#include <chrono>
#include <string>
#include <thread>

#include "lib/app.h"
#include "lib/headless/headless_shell.h"

namespace lib_testing {

class RecordingShell : public lib::HeadlessShell {
 public:
  std::string build_error;  // non-empty: every build fails with it
  std::string eval_error;   // non-empty: every script fails with it
  int exit_code = -1;
  int restarts = 0;

  common::Status build_window(const lib::WindowSpec& desc) override {
    if (!build_error.empty()) return common::err(build_error);
    return HeadlessShell::build_window(desc);
  }
  common::Status eval_script(const std::string& label, const std::string& script) override {
    if (!eval_error.empty()) return common::err(eval_error);
    return HeadlessShell::eval_script(label, script);
  }
  void exit(int code) override { exit_code = code; }
  void restart() override { ++restarts; }
};

// Waits for a running capture job to finish.
inline bool wait_idle(lib::App& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.state().busy.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace lib_testing
