#pragma once
// What the hotkeys and the tray menu do.
#include <string>
#include <vector>

#include "config/model.h"

namespace lib {

class App;

// Runs an action key ("capture_region", "capture_element",
// "capture_fullscreen", "beautify_last", "open_history", "close_all_pins");
// other keys are reported on standard error and ignored. Main thread.
void dispatch_action(App& app, const std::string& action);

// Opens the newest history shot in the beautify window.
void beautify_last(App& app);

// One entry of the tray menu, top to bottom.
struct TrayItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
};

struct TrayModel {
  std::vector<TrayItem> items;
  std::string tooltip;
};

// The menu and tooltip for a configuration; computed once at start-up.
// Without key grabs (Wayland) no shortcut is registered, so none is shown.
TrayModel tray_model(const config::Config& cfg, bool shortcuts_grabbed = true);

// The command that runs an action key in the running instance, as a user
// binds it to a compositor shortcut: this executable, "--action", the key.
std::string action_command(const std::string& action);

// The tray's menu-event handler: the chosen item's id. Main thread.
void tray_activate(App& app, const std::string& item_id);

// `morvane --action KEY` in the running instance: the action keys, and
// "quit" and "settings" for desktops that show no tray menu. Main thread.
void command_line_action(App& app, const std::string& key);

}  // namespace lib
