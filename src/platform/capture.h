#pragma once
// Screen capture on Linux: an interactive region, or the whole screen under
// the pointer. Every adapter keeps one contract: the PNG is written to the
// given path only when the user made a selection (or the screen was taken),
// and a plain cancel ends with status 0 or 1 and nothing on standard error.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace platform {

enum class CaptureBackend {
  None,       // no display reachable, or its tools are missing
  Maim,       // X11: `maim -s` selects and grabs in one go
  SlurpGrim,  // wlroots Wayland: `slurp` selects, `grim -g` grabs
  Portal,     // GNOME/KDE Wayland: the desktop portal's interactive screenshot
};

// What the running session offers, as far as choosing an adapter goes.
struct CaptureSession {
  bool x11 = false;                                  // an X display is reachable
  bool wayland = false;                              // a Wayland compositor socket is reachable
  bool session_bus = false;                          // a D-Bus session bus address is known
  std::string desktop;                               // XDG_CURRENT_DESKTOP, upper case
  std::function<bool(const std::string&)> has_tool;  // an executable of that name is in PATH
  // A desktop portal on the session bus offers the Screenshot interface.
  // Asked only when the portal could be chosen: it is a call over the bus.
  std::function<bool()> portal_screenshot;
};

// Reads the environment (DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE,
// XDG_CURRENT_DESKTOP, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, PATH).
CaptureSession probe_session();
// X11: maim. GNOME and KDE on Wayland: the portal, else slurp and grim.
// Other Wayland desktops (wlroots): slurp and grim, else the portal; one of
// slurp and grim without the other chooses nothing, so that the user learns
// what is missing instead of getting another kind of capture.
CaptureBackend choose_backend(const CaptureSession& session);

// How the log names a backend: "maim", "slurp and grim", "the desktop portal
// (xdg-desktop-portal)", "none".
std::string backend_name(CaptureBackend backend);

// For a session where no backend is usable: what was found and what to
// install, in the words of the onboarding page.
std::string capture_setup_hint(const CaptureSession& session);

// True when a capture backend is usable right now: a display is reachable and
// the backend's tools are installed. Never shows anything; cheap enough to ask
// before every capture.
bool capture_available();

// How the capture tool ended, after the adapter has mapped its own way of
// cancelling onto "status 0 or 1, nothing on standard error".
struct CaptureEnd {
  std::string tool;      // e.g. "maim"
  bool exited = false;   // ended by itself rather than by a signal
  int status = 0;        // exit status when `exited`, else the signal number
  std::string err_text;  // standard error output (UTF-8, invalid sequences replaced)
  bool process = true;   // false for the portal, which answers rather than exits
};

// What happened to a tool that left no picture, naming it: "slurp was killed
// by signal 11 (Segmentation fault)", "grim ended with exit status 1:
// {the last line of its standard error}", for the portal "{tool}: {answer}".
std::string describe_failure(const CaptureEnd& end);

enum class CaptureMode {
  Region,  // the user drags a rectangle
  Screen,  // the screen under the pointer, without interaction
};

// A screen of the X display, in root-window pixels.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenArea&) const = default;
};

struct CaptureRequest {
  CaptureMode mode = CaptureMode::Region;
  // Screen mode on X11: the monitor under the pointer, as the desktop shell
  // sees it. Without it maim takes the whole X screen. On Wayland no program
  // learns where the pointer is: grim takes the output the compositor has
  // focused (Sway tells it through swaymsg), else every output.
  std::optional<ScreenArea> screen;
};

inline constexpr std::chrono::milliseconds CAPTURE_TIMEOUT = std::chrono::minutes(10);

// Runs the session's adapter into `path` and waits for it. Errors:
// "{tool}: {system error}" when the tool cannot be started, "{tool}: no
// answer after {} s" when it is still running after `timeout` (it is killed
// then).
common::Result<CaptureEnd> run_capture(const std::string& path, const CaptureRequest& request = {},
                                       std::chrono::milliseconds timeout = CAPTURE_TIMEOUT);
common::Result<CaptureEnd> run_capture_with(CaptureBackend backend, const std::string& path,
                                            const CaptureRequest& request = {},
                                            std::chrono::milliseconds timeout = CAPTURE_TIMEOUT);

// Ends every capture tool that is still running (and abandons a pending portal
// request). The shell calls it when the program quits; from then on
// `capture_quitting` is true, so that a tool ended this way reads as no
// failure of the user's.
void kill_capture_children();
bool capture_quitting();

// Exposed for tests: UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes);

}  // namespace platform
