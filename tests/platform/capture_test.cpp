/*
 * Checks which screenshot backend is chosen and how each command-line capture tool is run, without
 * needing a real display. The choice tests hand platform functions a session built from a table
 * row, while the adapter tests put shell scripts on PATH through FakeTools. They then compare the
 * reported end of the tool, the picture it wrote and the arguments it logged with what is
 * expected. FakeTools has to be created before a tool is run, because it replaces PATH and the
 * display variables of the whole process until it is destroyed.
 */
#include "platform/capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "capture_support.h"
#include "common/codec.h"

namespace fs = std::filesystem;
using capture_testing::FakeTools;
using capture_testing::ScopedEnv;
using platform::CaptureBackend;
using platform::CaptureSession;

namespace {

struct SessionCase {
  const char* name;
  bool x11, wayland, bus;
  const char* desktop;
  const char* tools;  // installed, separated by spaces
  bool portal_offers;
};

// The returned session holds callbacks that refer to `c` and to the counter, so both must outlive
// it. The loops below keep the row in their table and use the session as a temporary.
CaptureSession session_of(const SessionCase& c, int* portal_asked = nullptr) {
  return {c.x11,
          c.wayland,
          c.bus,
          c.desktop,
          [&c](const std::string& t) {
            // Padding both sides with spaces matches whole words: "grim" is looked for as " grim "
            // in " maim slurp grim ". An empty list becomes two spaces, in which no named tool is
            // found.
            return (" " + std::string(c.tools) + " ").find(" " + t + " ") != std::string::npos;
          },
          [&c, portal_asked] {
            // Counted inside the callback, so building a session adds nothing and just the queries
            // made by the code under test show up.
            if (portal_asked) ++*portal_asked;
            return c.portal_offers;
          }};
}

}  // namespace

TEST(CaptureBackendChoice, FollowsSessionToolsAndWhatThePortalOffers) {
  struct Case {
    SessionCase session;
    CaptureBackend want;
    bool portal_asked;
  };
  const char* all = "maim slurp grim";
  // clang-format off
  const std::vector<Case> cases = {
      {{"x11 with maim", true, false, true, "XFCE", all, true}, CaptureBackend::Maim, false},
      {{"x11 without maim", true, false, true, "XFCE", "slurp grim", true}, CaptureBackend::None, false},
      {{"no display at all", false, false, true, "", all, true}, CaptureBackend::None, false},
      {{"sway", true, true, true, "SWAY", all, true}, CaptureBackend::SlurpGrim, false},
      {{"sway with slurp alone: told, not switched to the portal", true, true, true, "SWAY", "maim slurp", true},
       CaptureBackend::None, false},
      {{"sway with grim alone", false, true, true, "SWAY", "grim", true}, CaptureBackend::None, false},
      {{"sway without either, a portal with Screenshot", false, true, true, "SWAY", "", true}, CaptureBackend::Portal,
       true},
      {{"sway without either, a portal without Screenshot", false, true, true, "SWAY", "", false},
       CaptureBackend::None, true},
      {{"sway without either or a bus", false, true, false, "SWAY", "", true}, CaptureBackend::None, false},
      {{"gnome wayland prefers the portal", true, true, true, "UBUNTU:GNOME", all, true}, CaptureBackend::Portal, true},
      {{"gnome wayland, a portal without Screenshot, grim", true, true, true, "GNOME", all, false},
       CaptureBackend::SlurpGrim, true},
      {{"kde wayland, a portal without Screenshot, no grim", false, true, true, "KDE", "slurp", false},
       CaptureBackend::None, true},
      {{"kde wayland without bus uses grim", false, true, false, "KDE", all, true}, CaptureBackend::SlurpGrim, false},
      {{"gnome wayland, no bus, no grim: never maim through XWayland", true, true, false, "GNOME", "maim", true},
       CaptureBackend::None, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    int asked = 0;
    EXPECT_EQ(platform::choose_backend(session_of(c.session, &asked)), c.want) << c.session.name;
    // Whether the portal was asked matters, not how often. In the "sway" row the portal would
    // offer screenshots, yet with slurp and grim installed it must not be consulted, which the
    // chosen backend alone would not show.
    EXPECT_EQ(asked > 0, c.portal_asked) << c.session.name;
  }
}

TEST(CaptureBackendChoice, OnboardingHintsNameWhatIsMissingForTheDesktop) {
  struct Case {
    SessionCase session;
    // Fragments that must each occur in the hint; the wording between them is free to change.
    std::vector<std::string> parts;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"no display", false, false, true, "", "", false}, {"ни X11, ни Wayland"}},
      {{"x11", true, false, true, "XFCE", "slurp grim", false}, {"«maim»", "sudo apt install maim"}},
      {{"sway, slurp alone", false, true, true, "SWAY", "slurp", true},
       {"Найдена только «slurp», нет «grim».", "wlroots", "sudo apt install slurp grim"}},
      {{"sway, nothing", false, true, true, "SWAY", "", false}, {"«slurp» и «grim»", "sudo apt install slurp grim"}},
      {{"gnome, no portal", false, true, true, "UBUNTU:GNOME", "", false},
       {"не предлагает снимки экрана", "sudo apt install xdg-desktop-portal xdg-desktop-portal-gnome"}},
      {{"kde, no bus", false, true, false, "KDE", "", false}, {"D-Bus", "xdg-desktop-portal-kde"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string hint = platform::capture_setup_hint(session_of(c.session));
    for (const auto& part : c.parts) EXPECT_NE(hint.find(part), std::string::npos) << c.session.name << ": " << hint;
  }
}

// For a tool ended by a signal, `status` is the signal number and its text is dropped, as "half a
// line" is here. For an exit, the last non-blank line is quoted with its spaces trimmed, so the
// grim warning before it disappears. A false last field marks an end that was no process, and the
// exit status is then left out.
TEST(CaptureFailure, NamesTheToolAndWhatHappened) {
  // clang-format off
  const std::pair<platform::CaptureEnd, std::string> cases[] = {
      {{"slurp", false, SIGSEGV, ""}, "slurp was killed by signal 11 (Segmentation fault)"},
      {{"maim", false, SIGKILL, "half a line"}, "maim was killed by signal 9 (Killed)"},
      {{"grim", true, 1, "warning: scale 2\n screencopy unsupported \n\n"},
       "grim ended with exit status 1: screencopy unsupported"},
      {{"maim", true, 2, ""}, "maim ended with exit status 2"},
      {{"grim", true, 0, "wrote nothing\n"}, "grim ended with exit status 0: wrote nothing"},
      {{"xdg-desktop-portal", true, 2, "the screenshot request ended with response 3", false},
       "xdg-desktop-portal: the screenshot request ended with response 3"},
  };
  // clang-format on
  for (const auto& [end, text] : cases) EXPECT_EQ(platform::describe_failure(end), text) << text;
}

TEST(CaptureAvailable, NeedsAReachableDisplayAndTheTools) {
  FakeTools tools;
  // PATH holds just the empty bin folder and a few linked utilities, so tools installed on the
  // machine cannot be found.
  EXPECT_FALSE(platform::capture_available()) << "slurp and grim are not installed yet";
  tools.selection_tools();
  // The socket in the folder is bound but nobody listens on it, so this result does not depend on
  // an accepted connection.
  EXPECT_TRUE(platform::capture_available());
  {
    // The tools stay installed, which leaves the display as the sole reason for the false result.
    ScopedEnv gone("WAYLAND_DISPLAY", (tools.dir() / "no-such-socket").string());
    EXPECT_FALSE(platform::capture_available());
  }
  {
    // A local X display is reached through its socket, which ":987" does not have.
    ScopedEnv no_wayland("WAYLAND_DISPLAY", "", false);
    ScopedEnv x("DISPLAY", ":987");
    // With maim present, a missing tool cannot be what makes the answer false.
    tools.tool("maim", "exit 0");
    EXPECT_FALSE(platform::capture_available());
  }
}

// Each adapter, with its stand-in tools, must honour one contract.
TEST(CaptureAdapters, SelectionCancelAndFailure) {
  FakeTools tools;
  const std::string fixture = tools.fixture().string();
  struct Case {
    const char* name;
    CaptureBackend backend;
    // Script name to body; a row installs just these tools.
    std::map<std::string, std::string> scripts;
    bool file;
    // The tool whose end is reported: slurp if the run stopped there, grim once a geometry was
    // obtained.
    std::string tool;
    bool exited;
    // The exit code if `exited` is true, otherwise the signal number.
    int status;
    // Empty for a cancel even when the tool printed a message; other text is kept unchanged,
    // including its newline.
    std::string err;
  };
  // A shell `for` without `in` walks the arguments, so `last` ends up as the final one, the output
  // path.
  const std::string copy_last = "for a; do last=$a; done; cp '" + fixture + "' \"$last\"";
  // clang-format off
  const Case cases[] = {
      {"maim selection", CaptureBackend::Maim, {{"maim", copy_last}}, true, "maim", true, 0, ""},
      {"maim cancel, as printed without -q", CaptureBackend::Maim,
       {{"maim", "echo 'Selection was cancelled by keystroke or right-click.' >&2; exit 1"}}, false, "maim", true, 1,
       ""},
      {"maim quiet cancel", CaptureBackend::Maim, {{"maim", "exit 1"}}, false, "maim", true, 1, ""},
      {"maim failure keeps its text", CaptureBackend::Maim, {{"maim", "echo 'Failed to grab X cursor.' >&2; exit 2"}},
       false, "maim", true, 2, "Failed to grab X cursor.\n"},
      {"maim killed by a signal", CaptureBackend::Maim, {{"maim", "kill -9 $$"}}, false, "maim", false, SIGKILL, ""},
      {"slurp and grim selection", CaptureBackend::SlurpGrim,
       {{"slurp", "echo '10,20 30x40'"}, {"grim", copy_last}}, true, "grim", true, 0, ""},
      {"slurp cancel never runs grim", CaptureBackend::SlurpGrim,
       {{"slurp", "echo 'selection cancelled' >&2; exit 1"}, {"grim", "touch '" + fixture + ".grim'; exit 0"}}, false,
       "slurp", true, 1, ""},
      {"slurp failure", CaptureBackend::SlurpGrim,
       {{"slurp", "echo 'compositor does not support layer-shell' >&2; exit 1"}}, false, "slurp", true, 1,
       "compositor does not support layer-shell\n"},
      {"slurp crash never runs grim", CaptureBackend::SlurpGrim,
       {{"slurp", "kill -SEGV $$"}, {"grim", "touch '" + fixture + ".grim'; exit 0"}}, false, "slurp", false, SIGSEGV,
       ""},
      {"grim failure", CaptureBackend::SlurpGrim,
       {{"slurp", "echo '1,2 3x4'"}, {"grim", "echo 'screencopy unsupported' >&2; exit 1"}}, false, "grim", true, 1,
       "screencopy unsupported\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const auto& [name, body] : c.scripts) tools.tool(name, body);
    const fs::path out = tools.dir() / "out" / "capture.png";
    fs::create_directories(out.parent_path());
    // All rows share one output path, so a picture left by a selection row would make a following
    // cancel row look as if it had written one.
    fs::remove(out);
    auto end = platform::run_capture_with(c.backend, out.string());
    // A cancel, a failing exit and a death by signal are all ok results with details inside. An
    // error is for a tool that could not be started or did not finish in time, as tested further
    // down.
    ASSERT_TRUE(end.ok()) << c.name << ": " << end.error();
    EXPECT_EQ(end->tool, c.tool) << c.name;
    EXPECT_EQ(end->exited, c.exited) << c.name;
    EXPECT_EQ(end->status, c.status) << c.name;
    EXPECT_EQ(end->err_text, c.err) << c.name;
    EXPECT_EQ(fs::exists(out), c.file) << c.name;
    if (c.file) {
      auto img = common::decode_image_file(out.string());
      ASSERT_TRUE(img.ok()) << c.name;
      // Comparing pixels rather than file existence shows that the fixture arrived whole at the
      // requested path.
      EXPECT_EQ(*img, capture_testing::small_shot()) << c.name;
    }
    // The grim scripts in the rows where slurp stops create this marker, so its absence shows that
    // grim was not started.
    EXPECT_FALSE(fs::exists(fixture + ".grim")) << c.name;
    // Without this, the "slurp failure" row would still find the grim script of the row before it.
    for (const auto& [name, body] : c.scripts) fs::remove(tools.dir() / "bin" / name);
  }
}

TEST(CaptureAdapters, ToolsGetTheirArguments) {
  FakeTools tools;
  const fs::path args = tools.dir() / "args";
  tools.tool("maim", "echo \"$@\" > '" + args.string() + "'");
  // The script writes no picture and /x is not created here, yet the result is ok: it tells how
  // the tool ended, not that a file exists.
  ASSERT_TRUE(platform::run_capture_with(CaptureBackend::Maim, "/x/capture.png").ok());
  EXPECT_EQ(testing_support::read_file(args), "-s -o -q /x/capture.png\n");

  tools.selection_tools();
  ASSERT_TRUE(platform::run_capture_with(CaptureBackend::SlurpGrim, (tools.dir() / "c.png").string()).ok());
  // echo joins the arguments with single spaces, so the space inside the geometry looks like any
  // other separator in the log.
  EXPECT_EQ(testing_support::read_file(tools.dir() / "grim.args"),
            "-t png -g 10,20 30x40 " + (tools.dir() / "c.png").string() + "\n");
}

TEST(CaptureAdapters, TheScreenUnderThePointerWithoutSelection) {
  FakeTools tools;
  const fs::path args = tools.dir() / "args";
  const fs::path slurp_ran = tools.dir() / "slurp-ran";
  tools.tool("maim", "echo \"$@\" > '" + args.string() + "'");
  // Prints a valid geometry, so a mistaken call would carry on normally and be caught by the
  // marker alone.
  tools.tool("slurp", "touch '" + slurp_ran.string() + "'; echo '1,2 3x4'");
  tools.tool("grim", "echo \"$@\" > '" + args.string() + "'");
  // Sway names the output it has focused, the one the pointer is on.
  tools.tool("swaymsg",
             "echo '[{\"name\": \"HEADLESS-1\", \"focused\": false}, "
             "{\"name\": \"HEADLESS-2\", \"focused\": true}]'");
  const platform::CaptureRequest screen{platform::CaptureMode::Screen, std::nullopt};
  // The fields are x, y, width and height; maim is expected to get them as 1280x800+1600+0.
  const platform::CaptureRequest monitor{platform::CaptureMode::Screen, platform::ScreenArea{1600, 0, 1280, 800}};
  struct Case {
    const char* name;
    CaptureBackend backend;
    platform::CaptureRequest request;
    const char* swaysock;  // null: not a Sway session
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"maim, the monitor under the pointer", CaptureBackend::Maim, monitor, nullptr, "-o -q -g 1280x800+1600+0 /x/c.png"},
      {"maim, the whole X screen", CaptureBackend::Maim, screen, nullptr, "-o -q /x/c.png"},
      {"grim, the output Sway has focused", CaptureBackend::SlurpGrim, screen, "/run/sway.sock",
       "-t png -o HEADLESS-2 /x/c.png"},
      {"grim, every output elsewhere", CaptureBackend::SlurpGrim, screen, nullptr, "-t png /x/c.png"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A null entry unsets the variable, so running the tests from inside a Sway session does not
    // change the rows meant for elsewhere.
    ScopedEnv sway("SWAYSOCK", c.swaysock ? c.swaysock : "", c.swaysock != nullptr);
    // Arguments logged by the previous row must not satisfy this one if its tool never runs.
    fs::remove(args);
    auto end = platform::run_capture_with(c.backend, "/x/c.png", c.request);
    ASSERT_TRUE(end.ok()) << c.name << ": " << end.error();
    EXPECT_EQ(testing_support::read_file(args), c.want + "\n") << c.name;
  }
  // One check after the loop covers all rows, because nothing in between removes the marker.
  EXPECT_FALSE(fs::exists(slurp_ran)) << "a full-screen shot asks for no selection";
}

TEST(CaptureAdapters, StartFailureTimeoutAndInvalidText) {
  FakeTools tools;
  // Executable, but its interpreter does not exist.
  testing_support::write_file(tools.dir() / "bin" / "maim", "#!/nonexistent/sh\n");
  // FakeTools::tool() would put its own "#!/bin/sh" line first, so the file is written directly
  // and has to be made executable here.
  fs::permissions(tools.dir() / "bin" / "maim", fs::perms::owner_all);
  auto missing = platform::run_capture_with(CaptureBackend::Maim, (tools.dir() / "c.png").string());
  ASSERT_FALSE(missing.ok());
  // The script itself exists; the system reports error 2 because the interpreter named in its
  // first line does not.
  EXPECT_EQ(missing.error(), "maim: No such file or directory (os error 2)");

  // A hanging tool (and what it started) is ended at the deadline.
  const fs::path marker = tools.dir() / "still-running";
  // The background subshell would create the marker after 2 s, while the foreground sleep keeps
  // the tool itself busy far past the deadline.
  tools.tool("maim", "(sleep 2; touch '" + marker.string() + "') & sleep 30");
  auto hung = platform::run_capture_with(CaptureBackend::Maim, (tools.dir() / "c.png").string(), {},
                                         std::chrono::milliseconds(1500));
  ASSERT_FALSE(hung.ok());
  // The 1500 ms limit is reported in whole seconds, rounded down to 1.
  EXPECT_EQ(hung.error(), "maim: no answer after 1 s");
  // The 1.5 s deadline plus this second makes 2.5 s, past the 2 s at which a surviving subshell
  // would have created the marker.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(fs::exists(marker)) << "the tool's own children outlived the timeout";

  // The shell's printf turns \377 into the byte 0xFF, which is never valid in UTF-8. Exit status 2
  // is used because maim's status 1 counts as a cancel.
  tools.tool("maim", "printf 'bad \\377 byte' >&2; exit 2");
  auto bad = platform::run_capture_with(CaptureBackend::Maim, (tools.dir() / "c.png").string());
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->err_text, "bad \xEF\xBF\xBD byte");
}

TEST(CaptureAdapters, QuittingEndsARunningTool) {
  FakeTools tools;
  const fs::path started = tools.dir() / "started";
  tools.tool("maim", "touch '" + started.string() + "'; sleep 30");
  // The capture blocks until its tool ends, so it runs on another thread. If an assertion below
  // leaves the test early, the future's destructor still waits for that thread.
  auto run = std::async(std::launch::async, [&] {
    return platform::run_capture_with(CaptureBackend::Maim, (tools.dir() / "c.png").string());
  });
  // The marker shows that the script is running before the kill is sent; the limit turns a tool
  // that never starts into a failure instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  platform::kill_capture_children();
  // The script sleeps for 30 s, so finishing within 10 s shows that it was ended and did not run
  // out by itself.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto end = run.get();
  ASSERT_TRUE(end.ok()) << end.error();
  EXPECT_FALSE(end->exited);
  // Ending the children is reported like any other death by signal, not as an error of the
  // capture.
  EXPECT_EQ(end->status, SIGTERM);
}

TEST(LossyUtf8, ReplacesInvalidSequencesOnly) {
  EXPECT_EQ(platform::lossy_utf8("ok ✓ ё"), "ok ✓ ё");
  // 0xC3 opens a two-byte sequence that the end of the string cuts short.
  EXPECT_EQ(platform::lossy_utf8("a\xC3"), "a\xEF\xBF\xBD");
  // An invalid sequence yields one replacement character as a whole, not one for each byte: two
  // bytes here, three in the surrogate below, after which the "x" is kept.
  EXPECT_EQ(platform::lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD");        // overlong "/"
  EXPECT_EQ(platform::lossy_utf8("\xED\xA0\x80x"), "\xEF\xBF\xBDx");  // surrogate
}
