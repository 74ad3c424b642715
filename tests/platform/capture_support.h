#pragma once
// Stand-in capture tools: small shell scripts written into a private folder
// that is put first on PATH, behaving like the real tools do on a selection,
// a cancel and a failure. The display they "reach" is a socket in the same
// folder, given as WAYLAND_DISPLAY; X11 tools are run through their adapter
// directly.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/image.h"
#include "export/export.h"
#include "support/temp_dir.h"

namespace capture_testing {

namespace fs = std::filesystem;

inline common::Image small_shot() {
  common::Image img(4, 3);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(60 * x);
      p[1] = uint8_t(80 * y);
      p[2] = 200;
      p[3] = 255;
    }
  return img;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value, bool set = true) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (set)
      ::setenv(name, value.c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A folder of stand-in tools on PATH (with the few utilities they use), a fixture PNG, and a Wayland
// socket so that a wlroots session looks reachable.
class FakeTools {
 public:
  FakeTools()
      : path_env_("PATH", (dir_.path() / "bin").string() + ":" + (dir_.path() / "sys").string()),
        wayland_("WAYLAND_DISPLAY", (dir_.path() / "wayland-test").string()),
        desktop_("XDG_CURRENT_DESKTOP", "sway"),
        display_("DISPLAY", "", false),
        bus_("DBUS_SESSION_BUS_ADDRESS", "", false),
        runtime_("XDG_RUNTIME_DIR", dir_.path().string()) {
    fs::create_directories(dir_.path() / "bin");
    // Only what the scripts use: the real capture tools must stay out of reach.
    fs::create_directories(dir_.path() / "sys");
    for (const char* util : {"sh", "cp", "touch", "sleep", "cat"})
      fs::create_symlink(fs::path("/bin") / util, dir_.path() / "sys" / util);
    auto png = export_::png_bytes(small_shot());
    testing_support::write_file(fixture(), std::string(png->begin(), png->end()));
    sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = (dir_.path() / "wayland-test").string();
    std::strncpy(addr.sun_path, p.c_str(), sizeof(addr.sun_path) - 1);
    (void)!::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~FakeTools() { ::close(sock_); }

  fs::path fixture() const { return dir_.path() / "fixture.png"; }
  const fs::path& dir() const { return dir_.path(); }

  // Writes an executable script named `name` with the given body.
  void tool(const std::string& name, const std::string& body) {
    const fs::path p = dir_.path() / "bin" / name;
    testing_support::write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
  }

  // slurp answers with a geometry; grim copies the fixture to its last argument.
  void selection_tools() {
    tool("slurp", "echo '10,20 30x40'");
    tool("grim", "for a; do last=$a; done; echo \"$@\" > '" + (dir_.path() / "grim.args").string() + "'; cp '" +
                     fixture().string() + "' \"$last\"");
  }

 private:
  testing_support::TempDir dir_;
  ScopedEnv path_env_, wayland_, desktop_, display_, bus_, runtime_;
  int sock_ = -1;
};

}  // namespace capture_testing
