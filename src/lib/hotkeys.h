#pragma once
#include <vector>

#include "config/model.h"
#include "lib/app.h"

namespace lib {

inline constexpr const char* NEEDS_MODIFIER = "needs a modifier (Ctrl / Alt / Shift)";
inline constexpr const char* ALREADY_BOUND = "already bound to another action";

// The reason recorded for a shortcut on a desktop that grabs no keys for
// programs: which command to bind in the compositor instead.
std::string compositor_shortcut_reason(const std::string& action, const std::string& text);

// Unregisters every shortcut of the program and registers each configured
// one, bound to its action through `app.on_action`. Returns the problems.
// Where the shell grabs no keys (Wayland) nothing is registered: each
// shortcut is recorded with the command to bind in the compositor.
std::vector<HotkeyError> register_hotkeys(App& app, const config::Hotkeys& hotkeys);

// Registers anew from the current configuration and stores the problems.
std::vector<HotkeyError> reregister_hotkeys(App& app);

}  // namespace lib
