#pragma once
// What the application core asks of the desktop. The GTK shell implements it
// for the tray application; the headless shell serves `morvane call` and the
// tests. Core code never reaches the desktop any other way.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "lib/accelerator.h"
#include "lib/pin_geometry.h"
#include "platform/capture.h"

namespace lib {

struct WindowSpec {
  std::string label;
  std::string page;  // relative to the packaged assets, may carry a query
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool resizable = true;
  bool visible = false;
  bool centered = false;
};

// One entry of a file dialog's type list; pages send them as JSON objects.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot

  bool operator==(const FileFilter&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("name", s.name);
    v("extensions", s.extensions);
  }
};

// A picture to pin on the screen, with the pin settings it opens with.
struct PinRequest {
  common::Image image;
  // Device pixels per logical pixel of the screen it was taken on; 0 when
  // unknown: then the scale of the screen it is shown on.
  double scale = 0;
  // Where its top-left corner was on the screen (logical pixels), when known.
  std::optional<pin::Point> origin;
  bool shadow = true;
  bool close_on_esc = true;
  pin::ZoomRange zoom;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- global shortcuts (registration happens on the main thread) ----
  virtual common::Status unregister_all_shortcuts() = 0;
  virtual bool is_shortcut_registered(const Accelerator& acc) = 0;
  virtual common::Status register_shortcut(const Accelerator& acc, std::function<void()> on_pressed) = 0;
  // False where the desktop keeps global shortcuts to itself (Wayland): there
  // the user binds a compositor shortcut to `morvane --action KEY` instead.
  virtual bool grabs_shortcuts() { return true; }

  // ---- windows, by label ----
  virtual bool window_exists(const std::string& label) = 0;
  virtual common::Status build_window(const WindowSpec& desc) = 0;
  virtual void show_window(const std::string& label) = 0;  // unminimize, show, focus
  virtual void center_window(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  virtual common::Status eval_script(const std::string& label, const std::string& script) = 0;
  virtual void on_window_destroyed(const std::string& label, std::function<void()> fn) = 0;

  // ---- dialogs (blocking; call off the main thread) ----
  virtual void message_dialog(const std::string& title, const std::string& text) = 0;
  virtual std::optional<std::string> save_dialog(const std::string& title, const std::string& proposed_name,
                                                 const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::string> open_dialog(const std::string& title, const std::vector<FileFilter>& filters) = 0;

  // ---- dragging out ----
  // Drags the file at `path` out of the window `label`, offering it as a file
  // and as PNG data, while the mouse button that started it is held; blocks
  // until the drag ends (call off the main thread). Nothing happens when the
  // button was already released. Errors: "no window labelled {}", "drag: {}",
  // "unsupported" where the shell cannot drag.
  virtual common::Status start_file_drag(const std::string& label, const std::string& path) = 0;

  // ---- pins ----
  // Shows the picture in a window of its own over all others until it is
  // closed; any thread. Errors: "pin: {}" when nothing can be shown.
  virtual common::Status pin_image(PinRequest pin) = 0;
  // Closes every pin; any thread.
  virtual void close_all_pins() = 0;

  // ---- screens ----
  // The monitor under the pointer in X11 root-window pixels; nothing where
  // the shell cannot tell (Wayland, no display).
  virtual std::optional<platform::ScreenArea> screen_under_pointer() { return std::nullopt; }

  // ---- clipboard ----
  // Errors: "clipboard: {}" when it cannot be reached, "clipboard set: {}".
  virtual common::Status set_clipboard_image(const common::Image& img) = 0;
  virtual common::Status set_clipboard_text(const std::string& text) = 0;

  // ---- the desktop around us ----
  // The class (WM_CLASS) of the window the user was working in, UTF-8; empty
  // where it cannot be known (Wayland, no window manager, no display).
  virtual std::string active_window_class() = 0;

  // ---- process ----
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Work that may block for long (a dialog the user answers, then a file
  // written), off the thread that asked. The desktop gives it a thread of its
  // own; the headless shell, whose dialogs answer at once, runs it before
  // returning, so that nothing outlives a `morvane call`.
  virtual void run_in_background(std::function<void()> fn) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace lib
