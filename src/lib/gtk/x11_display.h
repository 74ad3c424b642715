#pragma once
// The few X11 questions the desktop shell asks, kept apart: Xlib's macros
// (Status, None, Bool) would rename names of ours.
#include <gdk/gdk.h>

namespace lib {

// True for an X11 display, the only kind that lets a program grab keys and
// ask where the pointer is on the whole screen.
bool is_x11_display(GdkDisplay* display);

// An XEmbed system tray runs on the display's default screen.
bool xembed_tray_present(GdkDisplay* display);

}  // namespace lib
