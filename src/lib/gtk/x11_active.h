#pragma once
#include <string>

namespace lib {

// The class (WM_CLASS) of the window the window manager calls active
// (_NET_ACTIVE_WINDOW, EWMH), as UTF-8; empty when there is none or the
// display is not an X11 one (Wayland keeps both to itself). Main thread.
std::string x11_active_window_class();

}  // namespace lib
