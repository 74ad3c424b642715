#pragma once
// Shared helpers of the history tests: a fresh data directory with the
// default configuration, pictures on disk and controlled modification times.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/image.h"
#include "config/store.h"
#include "export/export.h"
#include "history/store.h"
#include "support/data_dir.h"

namespace history_testing {

namespace fs = std::filesystem;

class HistoryTest : public testing_support::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_TRUE(config::replace(config::Config{}).ok());
    hist_ = dir_ / "history";
  }

  // In the configuration (for the commands) and in what the store is handed.
  void set_history(uint64_t max_items, bool save_text = true) {
    keep_ = {max_items, save_text};
    config::Config cfg = *config::current();
    cfg.history.max_items = max_items;
    cfg.history.save_text = save_text;
    ASSERT_TRUE(config::replace(cfg).ok());
  }

  // Any bytes will do where only names and times matter.
  fs::path put(const std::string& name, const std::string& data = "x") {
    testing_support::write_file(hist_ / name, data);
    return hist_ / name;
  }

  fs::path hist_;
  history::Keeping keep_;
};

inline void set_mtime(const fs::path& p, long sec, long nsec = 0) {
  timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

// A picture whose pixels all differ, so scaling and copying show.
inline common::Image gradient(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 5);
      p[2] = uint8_t(x + y);
      p[3] = 255;
    }
  return img;
}

inline fs::path write_png(const fs::path& p, const common::Image& img) {
  fs::create_directories(p.parent_path());
  EXPECT_TRUE(export_::save_image(img, p.string(), 90).ok());
  return p;
}

}  // namespace history_testing
