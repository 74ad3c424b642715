#pragma once
// Process-wide application state and the handle every command receives.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "beautify/session.h"
#include "common/image.h"
#include "common/json.h"
#include "lib/drag_out.h"
#include "lib/recognition.h"

namespace lib {

class Shell;
class Dispatcher;

struct HotkeyError {
  std::string action;
  std::string accelerator;
  std::string reason;

  bool operator==(const HotkeyError&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("action", s.action);
    v("accelerator", s.accelerator);
    v("reason", s.reason);
  }
};

struct AppState {
  std::mutex hotkey_errors_mutex;
  std::vector<HotkeyError> hotkey_errors;
  std::atomic<bool> busy{false};

  void set_hotkey_errors(std::vector<HotkeyError> errors);
  std::vector<HotkeyError> get_hotkey_errors();
};

// The application handle: the shell, the state and the command table.
class App {
 public:
  App(Shell& shell, Dispatcher& dispatcher) : shell_(shell), dispatcher_(dispatcher) {}
  Shell& shell() { return shell_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  AppState& state() { return state_; }
  // The beautify window's working state, as long as the program runs.
  beautify::Session& beautify() { return beautify_; }
  // The file the beautify window offers when its picture is dragged out.
  DragFiles& drag_files() { return drag_files_; }
  // The text of stored shots, read in the background.
  Recognition& recognition() { return recognition_; }

  // What a pressed shortcut or a tray item asks for; set by the desktop build.
  std::function<void(const std::string& action)> on_action;
  // What follows a configuration that a command saved (the desktop keeps its
  // autostart entry in step); set by the desktop build.
  std::function<void()> on_config_saved;

 private:
  Shell& shell_;
  Dispatcher& dispatcher_;
  AppState state_;
  beautify::Session beautify_;
  DragFiles drag_files_;
  // Last, so that it stops first: its worker reads the configuration and
  // the history while the rest is still whole.
  Recognition recognition_;
};

}  // namespace lib
