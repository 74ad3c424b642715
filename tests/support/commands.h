#pragma once
// Command tests: a fresh data directory, the loaded configuration and the
// whole command table behind a headless shell.
#include "config/store.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/headless/headless_shell.h"
#include "support/data_dir.h"

namespace testing_support {

template <class ShellT = lib::HeadlessShell> class CommandTest : public DataDirTest {
 protected:
  ShellT shell;
  lib::Dispatcher d;
  lib::App app{shell, d};

  void SetUp() override {
    DataDirTest::SetUp();
    lib::register_all_commands(d);
    // Start-up reports are not what these tests look at.
    testing::internal::CaptureStderr();
    config::load();
  }
  void TearDown() override { testing::internal::GetCapturedStderr(); }

  common::Result<lib::Value> call(const std::string& name, lib::Value args = lib::Value::object()) {
    return d.call(app, name, args);
  }
};

}  // namespace testing_support
