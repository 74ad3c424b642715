#pragma once
// Tests that touch the data directory share one private HOME per process and
// start every test from an empty data directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/log.h"
#include "support/temp_dir.h"

namespace testing_support {

inline TempDir& process_home() {
  static TempDir* home = [] {
    auto* t = new TempDir();
    use_home(t->path());
    common::resolve_data_dir();
    return t;
  }();
  return *home;
}

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_home();
    dir_ = common::data_dir();
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
};

}  // namespace testing_support
