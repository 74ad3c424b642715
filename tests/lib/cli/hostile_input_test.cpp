// The command line given what a careless or hostile user might give it:
// folders, devices and pipes where files belong, impossible outputs, and
// commands that hand work to the window after answering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/codec.h"
#include "export/export.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::last_line;

namespace {

class HostileInput : public ::testing::Test {
 protected:
  testing_support::TempDir home;
  fs::path input = home / "in.png";

  void SetUp() override { ASSERT_TRUE(export_::save_image(testing_support::marked(60, 40), input, 92).ok()); }

  // A pipe must never make the program wait: a hang ends in `timeout` here
  // and fails the status check instead of the whole test run.
  testing_support::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "20", MORVANE_BIN});
    return testing_support::run_process(args, "", {{"HOME", home.path().string()}});
  }
};

TEST_F(HostileInput, SpecialFilesWhereFilesBelong) {
  fs::create_directory(home / "folder");
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  const std::string out = (home / "out.png").string(), folder = (home / "folder").string();
  const std::string pipe = (home / "pipe").string();
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"beautify", folder, "-o", out}, "Не удалось открыть «folder»: not a regular file"},
      {{"beautify", pipe, "-o", out}, "Не удалось открыть «pipe»: not a regular file"},
      {{"beautify", "/dev/zero", "-o", out}, "Не удалось открыть «zero»: not a regular file"},
      {{"beautify", input, "-o", out, "--settings", "@" + folder}, "read " + folder + ": not a regular file"},
      {{"beautify", input, "-o", out, "--ink", "@" + folder}, "read " + folder + ": not a regular file"},
      {{"beautify", input, "-o", out, "--ink", "@" + pipe}, "read " + pipe + ": not a regular file"},
      {{"beautify", input, "-o", out, "--ink", "@/dev/zero"}, "read /dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(last_line(r.err), c.error);
    EXPECT_FALSE(fs::exists(out));
  }
}

// Pictures a style names that are no files are left out as missing ones are
// (the fallback colour, no watermark), with a line that names them; opening
// one never waits on a pipe or reads a device without end.
TEST_F(HostileInput, PicturesAStyleNamesThatAreNoFilesAreLeftOut) {
  fs::create_directory(home / "folder");
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  const std::string pipe = (home / "pipe").string(), folder = (home / "folder").string();
  const std::string missing = (home / "missing.png").string();
  const auto style = [](const std::string& field, const std::string& path) {
    const std::string on = field == "bg_image" ? "\"bg_kind\": \"image\"" : "\"wm_enabled\": true";
    return "{" + on + ", \"" + field + "\": \"" + path + "\"}";
  };
  const struct {
    std::string field, path, report;
  } cases[] = {
      {"bg_image", pipe, "[beautify] background image not readable: " + pipe + ": not a regular file"},
      {"bg_image", folder, "[beautify] background image not readable: " + folder + ": not a regular file"},
      {"bg_image", "/dev/zero", "[beautify] background image not readable: /dev/zero: not a regular file"},
      {"wm_image", "/dev/zero", "[beautify] watermark image not readable: /dev/zero"},
      {"wm_image", pipe, "[beautify] watermark image not readable: " + pipe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " " + c.path);
    const fs::path out = home / "out.png", without = home / "without.png";
    const auto r = run({"beautify", input.string(), "-o", out.string(), "--settings", style(c.field, c.path)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    const auto plain = run({"beautify", input.string(), "-o", without.string(), "--settings", style(c.field, missing)});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto a = common::decode_image_file(out.string()), b = common::decode_image_file(without.string());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b) << "the same picture as with a missing file";
  }
}

TEST_F(HostileInput, OutputErrorsNameTheOutputAndLongNamesWork) {
  fs::create_directory(home / "folder");
  const std::string folder = (home / "folder").string();
  const struct {
    std::string output;
    std::string error;
  } cases[] = {
      {folder, "write " + folder + ": Is a directory"},
      {(home / "noextension").string(),
       "save png: the image format could not be determined: the file name has no extension"},
      {(home / "picture.tiff").string(), "save png: the file extension .tiff is not a writable image format"},
      {(home / "missing" / "out.png").string(), "save png: No such file or directory"},
      {(home / "missing" / "out.JPG").string(), "save jpeg: No such file or directory"},
      {(home / "in.png" / "out.png").string(), "save png: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto r = run({"beautify", input.string(), "-o", c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), c.error);
  }
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".morvane-")) << "temporary file left: " << e.path();

  // As long a name as the file system takes: the temporary file must not be
  // what makes it too long.
  const fs::path longest = home / (std::string(251, 'n') + ".png");
  const auto r = run({"beautify", input.string(), "-o", longest.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(longest));
}

// Values far beyond any sensible shadow, once remembered, are what every
// later export without a style starts from: they must still draw.
TEST_F(HostileInput, ExtremeValuesRememberedDoNotStopLaterExports) {
  const auto remembered =
      run({"call", "beautify_remember", R"({"settings": {"shadow_blur": 1e12, "shadow_dy": 1.1e9}})"});
  ASSERT_EQ(remembered.status, 0) << remembered.err;
  const fs::path out = home / "out.png";
  const auto r = run({"beautify", input.string(), "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(common::decode_image_file(out.string()).ok());
}

// These answer at once and open the window afterwards; the process must
// still end cleanly when the answer was all it was asked for.
TEST_F(HostileInput, CommandsThatOpenTheWindowEndCleanly) {
  const fs::path shot = home / ".local/share/org.morvane.Morvane/history/shot_1.png";
  fs::create_directories(shot.parent_path());
  fs::copy_file(input, shot);
  for (int i = 0; i < 5; ++i) {
    auto opened = run({"call", "beautify_open_file", "{\"path\": \"" + input.string() + "\"}"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "null\n");
    auto from_history =
        run({"call", "history_open", "{\"path\": \"" + shot.string() + "\", \"action\": \"beautify\"}"});
    EXPECT_EQ(from_history.status, 0) << from_history.err;
  }
}

}  // namespace
