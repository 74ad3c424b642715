// Kept apart from the shell: Xlib's headers define names (Status, None,
// Bool) that the program's own headers use.
#include "lib/gtk/x11_active.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cstddef>

namespace lib {
namespace {

// WM_CLASS is Latin-1 text (ICCCM); a class name longer than this is no name.
constexpr size_t MAX_CLASS_BYTES = 256;

std::string latin1_to_utf8(const char* s) {
  std::string out;
  for (size_t i = 0; s[i] && i < MAX_CLASS_BYTES; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20) out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string x11_active_window_class() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", True);
  if (active == None) return {};
  std::string out;
  // The window may be gone by the time it is asked about.
  gdk_x11_display_error_trap_push(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    const Window window = *reinterpret_cast<Window*>(data);
    XClassHint hint{};
    if (window != None && XGetClassHint(x, window, &hint)) {
      if (hint.res_class) out = latin1_to_utf8(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

}  // namespace lib
