#pragma once
// A headless shell that also records exit and restart requests and open
// dialogs, answers those with a path it is given, and can be told to refuse
// building windows or running scripts.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/app.h"
#include "lib/headless/headless_shell.h"

namespace lib_testing {

class RecordingShell : public lib::HeadlessShell {
 public:
  std::string build_error;  // non-empty: every build fails with it
  std::string eval_error;   // non-empty: every script fails with it
  int exit_code = -1;
  int restarts = 0;
  struct OpenAsk {
    std::string title;
    std::vector<lib::FileFilter> filters;
  };
  std::vector<OpenAsk> open_asks;
  std::optional<std::string> open_answer;  // what every open dialog answers

  common::Status build_window(const lib::WindowSpec& desc) override {
    if (!build_error.empty()) return common::err(build_error);
    return HeadlessShell::build_window(desc);
  }
  common::Status eval_script(const std::string& label, const std::string& script) override {
    if (!eval_error.empty()) return common::err(eval_error);
    return HeadlessShell::eval_script(label, script);
  }
  std::optional<std::string> open_dialog(const std::string& title,
                                         const std::vector<lib::FileFilter>& filters) override {
    open_asks.push_back({title, filters});
    return open_answer;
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
