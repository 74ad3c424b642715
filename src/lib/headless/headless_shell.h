#pragma once
// The shell of `morvane call` and the tests: windows are records nobody sees,
// dialogs answer as cancelled, shortcuts live in memory and are never
// refused, pins are records like the windows, and there is no clipboard to
// reach and nothing to drag onto.
#include <map>
#include <mutex>
#include <vector>

#include "lib/shell.h"

namespace lib {

class HeadlessShell : public Shell {
 public:
  struct WindowRecord {
    WindowSpec desc;
    int shows = 0;
    int centers = 0;
    std::vector<std::string> scripts;
  };

  common::Status unregister_all_shortcuts() override;
  bool is_shortcut_registered(const Accelerator& acc) override;
  common::Status register_shortcut(const Accelerator& acc, std::function<void()> on_pressed) override;

  bool window_exists(const std::string& label) override;
  common::Status build_window(const WindowSpec& desc) override;
  void show_window(const std::string& label) override;
  void center_window(const std::string& label) override;
  void close_window(const std::string& label) override;
  common::Status eval_script(const std::string& label, const std::string& script) override;
  void on_window_destroyed(const std::string& label, std::function<void()> fn) override;

  void message_dialog(const std::string& title, const std::string& text) override;
  std::optional<std::string> save_dialog(const std::string& title, const std::string& proposed_name,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> open_dialog(const std::string& title, const std::vector<FileFilter>& filters) override;

  common::Status start_file_drag(const std::string& label, const std::string& path) override;

  common::Status set_clipboard_image(const common::Image& img) override;
  common::Status set_clipboard_text(const std::string& text) override;

  std::string active_window_class() override { return {}; }

  common::Status pin_image(PinRequest pin) override;
  void close_all_pins() override;

  void run_on_main(std::function<void()> fn) override { fn(); }
  void run_in_background(std::function<void()> fn) override { fn(); }
  void exit(int code) override;
  void restart() override;

  // For tests: what happened.
  std::map<std::string, WindowRecord> windows();
  std::vector<std::pair<std::string, std::string>> messages();
  bool press(const Accelerator& acc);  // simulates a pressed shortcut
  std::vector<PinRequest> pins();      // the pins open now, oldest first

 private:
  std::mutex mutex_;
  std::vector<std::pair<Accelerator, std::function<void()>>> shortcuts_;
  std::map<std::string, WindowRecord> windows_;
  std::map<std::string, std::vector<std::function<void()>>> destroy_handlers_;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<PinRequest> pins_;
};

}  // namespace lib
