/*
 * Answers two questions about a GDK display; both are false for null.
 */
#include "lib/gtk/x11_display.h"

#include <gdk/gdkx.h>

#include <string>

namespace lib {

bool is_x11_display(GdkDisplay* display) { return display && GDK_IS_X11_DISPLAY(display); }

bool xembed_tray_present(GdkDisplay* display) {
  if (!is_x11_display(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The selection is named by screen number: screen 0 gives _NET_SYSTEM_TRAY_S0. A running tray
  // owns it.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

}  // namespace lib
