/*
 * Keeps shortcuts, windows, messages and pins in containers guarded by one mutex. Stored callbacks
 * are taken out under the lock and run after it is released, because std::mutex is not recursive
 * and a callback may call the shell again. The readers return copies, so tests can look at them
 * without holding the lock.
 */
#include "lib/headless/headless_shell.h"

#include <cstdlib>

namespace lib {

common::Status HeadlessShell::unregister_all_shortcuts() {
  std::lock_guard<std::mutex> lock(mutex_);
  shortcuts_.clear();
  return common::ok();
}

bool HeadlessShell::is_shortcut_registered(const Accelerator& acc) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [a, _] : shortcuts_)
    if (a == acc) return true;
  return false;
}

// Duplicates are kept; press then runs the one registered last.
common::Status HeadlessShell::register_shortcut(const Accelerator& acc, std::function<void()> on_pressed) {
  std::lock_guard<std::mutex> lock(mutex_);
  shortcuts_.emplace_back(acc, std::move(on_pressed));
  return common::ok();
}

// Runs the callback on the caller's thread. False when the shortcut is not registered or its
// function is empty.
bool HeadlessShell::press(const Accelerator& acc) {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // No early exit, so a later match replaces an earlier one.
    for (const auto& [a, f] : shortcuts_)
      if (a == acc) fn = f;
  }
  if (!fn) return false;
  fn();
  return true;
}

bool HeadlessShell::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(label) > 0;
}

common::Status HeadlessShell::build_window(const WindowSpec& desc) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (windows_.count(desc.label)) return common::err("a window labelled " + desc.label + " already exists");
  // Being built visible or centred counts as the first show or centring: a window built visible
  // and then shown once has shows = 2.
  windows_[desc.label] = WindowRecord{desc, desc.visible ? 1 : 0, desc.centered ? 1 : 0, {}};
  return common::ok();
}

void HeadlessShell::show_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown label is ignored, without adding a record.
  if (auto it = windows_.find(label); it != windows_.end()) ++it->second.shows;
}

void HeadlessShell::center_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) ++it->second.centers;
}

void HeadlessShell::close_window(const std::string& label) {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without such a window nothing runs, and handlers already added for the label stay.
    if (!windows_.erase(label)) return;
    // The handlers leave with their window, so each runs once and a new window under the same
    // label starts without them.
    handlers = std::move(destroy_handlers_[label]);
    destroy_handlers_.erase(label);
  }
  for (auto& h : handlers) h();
}

common::Status HeadlessShell::eval_script(const std::string& label, const std::string& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return common::err("no window labelled " + label);
  it->second.scripts.push_back(script);
  return common::ok();
}

// The window need not exist yet; handlers wait under the label and run in the order they were
// added.
void HeadlessShell::on_window_destroyed(const std::string& label, std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  destroy_handlers_[label].push_back(std::move(fn));
}

void HeadlessShell::message_dialog(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.emplace_back(title, text);
}

std::optional<std::string> HeadlessShell::save_dialog(const std::string&, const std::string&,
                                                      const std::vector<FileFilter>&) {
  return std::nullopt;
}

std::optional<std::string> HeadlessShell::open_dialog(const std::string&, const std::vector<FileFilter>&) {
  return std::nullopt;
}

common::Status HeadlessShell::start_file_drag(const std::string&, const std::string&) {
  return common::err("unsupported");
}

common::Status HeadlessShell::set_clipboard_image(const common::Image&) {
  return common::err("clipboard: no display in the headless shell");
}

common::Status HeadlessShell::set_clipboard_text(const std::string&) {
  return common::err("clipboard: no display in the headless shell");
}

common::Status HeadlessShell::pin_image(PinRequest pin) {
  // Gives the same error text as prepare_pin_picture.
  if (pin.image.empty()) return common::err("pin: empty picture");
  std::lock_guard<std::mutex> lock(mutex_);
  pins_.push_back(std::move(pin));
  return common::ok();
}

void HeadlessShell::close_all_pins() {
  std::lock_guard<std::mutex> lock(mutex_);
  pins_.clear();
}

std::vector<PinRequest> HeadlessShell::pins() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pins_;
}

// Ends the whole process, so no caller gets control back.
void HeadlessShell::exit(int code) { std::exit(code); }

void HeadlessShell::restart() {}

std::map<std::string, HeadlessShell::WindowRecord> HeadlessShell::windows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

}  // namespace lib
