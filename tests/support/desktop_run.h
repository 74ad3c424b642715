#pragma once
// The real desktop shell as the programs that drive it from outside start
// it (the shell probe of the end-to-end test and the window figures): every
// command, the packaged pages, the GTK loop on the main thread, and the
// driving done on a worker thread that waits for the windows as a user
// would.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/gtk/gtk_shell.h"

extern "C" GResource* morvane_get_resource(void);

namespace desktop_testing {

// The running shell and its application, for the helpers below.
inline lib::GtkShell* g_shell = nullptr;
inline GtkApplication* g_app = nullptr;

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs `fn` on the main thread and waits for it.
template <class F> void on_main(F fn) {
  std::atomic<bool> done{false};
  g_shell->run_on_main([&] {
    fn();
    done = true;
  });
  while (!done) pause_ms(1);
}

// The GTK window with this title (main thread).
inline GtkWidget* window_titled(const std::string& title) {
  for (GList* l = gtk_application_get_windows(g_app); l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) return GTK_WIDGET(l->data);
  }
  return nullptr;
}

// The title of the page in the window with this title; empty while none.
inline std::string page_title(const std::string& window) {
  std::string title;
  on_main([&] {
    GtkWidget* w = window_titled(window);
    GtkWidget* child = w ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(child));
      title = t ? t : "";
    }
  });
  return title;
}

// Starts GTK, then `prepare` (what must follow GTK and precede the shell),
// then the shell under `app_id` (never unique, so that it runs beside the app
// under test); runs `drive` on a worker thread and the GTK loop here until
// `drive` returns.
inline void run_desktop(int& argc, char**& argv, const char* app_id, const std::function<void()>& prepare,
                        const std::function<void(lib::App&)>& drive) {
  (void)morvane_get_resource();
  gtk_init(&argc, &argv);
  if (prepare) prepare();
  GtkApplication* application = gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE);
  lib::Dispatcher dispatcher;
  lib::register_all_commands(dispatcher);
  lib::GtkShell shell(application, dispatcher, lib::linked_web_windows());
  lib::App app(shell, dispatcher);
  shell.attach(&app);
  g_shell = &shell;
  g_app = application;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_application_register(G_APPLICATION(application), nullptr, nullptr);
  std::thread worker([&] {
    drive(app);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
}

}  // namespace desktop_testing
