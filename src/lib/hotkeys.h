#pragma once
#include <vector>

#include "config/model.h"
#include "lib/app.h"

namespace lib {

inline constexpr const char* NEEDS_MODIFIER = "needs a modifier (Ctrl / Alt / Shift)";
inline constexpr const char* ALREADY_BOUND = "already bound to another action";

// Unregisters every shortcut of the program and registers each configured
// one, bound to its action through `app.on_action`. Returns the problems.
std::vector<HotkeyError> register_hotkeys(App& app, const config::Hotkeys& hotkeys);

// Registers anew from the current configuration and stores the problems.
std::vector<HotkeyError> reregister_hotkeys(App& app);

}  // namespace lib
