// Reading whole files: only regular files, never waiting on a pipe, never
// more than the caller's limit.
#include "common/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

TEST(ReadFile, OnlyRegularFilesWithinTheLimit) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "ok.txt", "hello");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Sparse: as large as it claims without using the disk.
  const int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(common::TEXT_FILE_LIMIT) + 1), 0);
  ::close(fd);
  const struct {
    std::filesystem::path path;
    uint64_t limit;
    int error;
    const char* text;
  } cases[] = {
      {dir / "ok.txt", 5, 0, ""},
      {dir / "ok.txt", 4, common::FILE_TOO_LARGE, "larger than 0 MB"},
      {dir / "big", common::TEXT_FILE_LIMIT, common::FILE_TOO_LARGE, "larger than 16 MB"},
      {dir / "folder", common::TEXT_FILE_LIMIT, common::NOT_A_REGULAR_FILE, "not a regular file"},
      // A pipe nobody writes to: opening it must not wait for a writer.
      {dir / "pipe", common::TEXT_FILE_LIMIT, common::NOT_A_REGULAR_FILE, "not a regular file"},
      {"/dev/zero", common::PICTURE_FILE_LIMIT, common::NOT_A_REGULAR_FILE, "not a regular file"},
      {dir / "missing", common::TEXT_FILE_LIMIT, ENOENT, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto r = common::read_file(c.path, c.limit);
    EXPECT_EQ(r.error, c.error);
    if (c.error) {
      EXPECT_EQ(r.error_text(true), c.text);
      EXPECT_TRUE(r.data.empty());
    } else {
      EXPECT_EQ(r.data, "hello");
    }
  }
  EXPECT_EQ(common::read_file(dir / "missing", 1).error_text(false), "No such file or directory");
}

TEST(WriteFile, WritesAllOrReportsTheError) {
  testing_support::TempDir dir;
  EXPECT_EQ(common::write_file(dir / "a", std::string(200000, 'x')), 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "a"), 200000u);
  EXPECT_EQ(common::write_file(dir / "no" / "a", "x"), ENOENT);
}

}  // namespace
