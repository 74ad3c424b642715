/* Test helper for the desktop tests.
 *   x11_close WINDOW_ID   asks a top-level window to close the way a window
 *                         manager does when the user clicks its close button
 *                         (WM_DELETE_WINDOW);
 *   x11_close --grab      holds Ctrl+Alt+K as another program's global
 *                         shortcut until killed;
 *   x11_close --grabbed   exits 0 when another client holds both the pointer
 *                         and the keyboard (a selection tool that is ready
 *                         for the drag), 1 otherwise;
 *   x11_close --pointer-grabbed
 *                         exits 0 when another client holds the pointer (a
 *                         drag and drop in progress), 1 otherwise;
 *   x11_close --tray      exits 0 when a system tray owns its selection on
 *                         this screen, 1 otherwise;
 *   x11_close --note CLASS X Y TEXT
 *                         shows TEXT (its lines as they are) large and dark on
 *                         white in a window of class CLASS at X, Y, makes it
 *                         the active window the way a window manager does
 *                         (_NET_ACTIVE_WINDOW on the root window), prints
 *                         "shown" and stays until killed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int note(char** argv) {
  gtk_init(NULL, NULL);
  gdk_set_program_class(argv[2]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[3]), atoi(argv[4]));
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background: #ffffff; } label { color: #202020; }", -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GtkWidget* label = gtk_label_new(NULL);
  char* markup = g_markup_printf_escaped("<span font='DejaVu Sans 20'>%s</span>", argv[5]);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  g_object_set(label, "margin", 14, NULL);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_window_set_default_size(GTK_WINDOW(window), 280, 170);
  gtk_widget_show_all(window);
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  (unsigned char*)&xid, 1);
  XSync(d, False);
  printf("shown\n");
  fflush(stdout);
  gtk_main();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "--note") == 0) return note(argv);
  if (argc != 2) {
    fprintf(stderr,
            "usage: x11_close WINDOW_ID | --grab | --grabbed | --pointer-grabbed | --tray | --note CLASS X Y TEXT\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d && strcmp(argv[1], "--tray") == 0) {
    char name[32];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(d));
    Window owner = XGetSelectionOwner(d, XInternAtom(d, name, False));
    XCloseDisplay(d);
    return owner != None ? 0 : 1;
  }
  if (d && strcmp(argv[1], "--pointer-grabbed") == 0) {
    Window root = DefaultRootWindow(d);
    int pointer = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return pointer == AlreadyGrabbed ? 0 : 1;
  }
  if (d && strcmp(argv[1], "--grabbed") == 0) {
    Window root = DefaultRootWindow(d);
    int pointer = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(d, CurrentTime);
    int keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed ? 0 : 1;
  }
  if (d && argv[1][0] == '-') {
    KeyCode k = XKeysymToKeycode(d, XK_k);
    unsigned int mods[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (int i = 0; i < 4; ++i)
      XGrabKey(d, k, ControlMask | Mod1Mask | mods[i], DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    printf("grabbed\n");
    fflush(stdout);
    for (;;) pause();
  }
  if (!d) {
    fprintf(stderr, "x11_close: no display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[1], NULL, 0);
  XEvent ev = {0};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
