#include "lib/gtk/desktop.h"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/log.h"
#include "config/store.h"
#include "lib/actions.h"
#include "lib/app.h"
#include "lib/autostart.h"
#include "lib/dispatcher.h"
#include "lib/gtk/gtk_shell.h"
#include "lib/hotkeys.h"
#include "lib/startup.h"
#include "lib/windows.h"
#include "platform/capture.h"

// The packaged pages and icons (generated); referencing it keeps the
// resource bundle linked in from the static library.
extern "C" GResource* morvane_get_resource(void);

namespace lib {
namespace {

struct Desktop {
  GtkApplication* application = nullptr;
  Dispatcher dispatcher;
  GtkShell* shell = nullptr;
  App* app = nullptr;
  AppIndicator* indicator = nullptr;
  bool started = false;
  std::vector<std::string> argv;
};

Desktop* g_desktop = nullptr;

// The icons live in the executable; the tray host wants a file it can read.
std::string install_icons() {
  std::filesystem::path dir = common::data_dir() / "icons" / "hicolor";
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  GList* list = nullptr;
  for (int size : sizes) {
    std::string res = "/org/morvane/Morvane/icons/morvane-" + std::to_string(size) + ".png";
    GBytes* bytes = g_resources_lookup_data(res.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) continue;
    std::filesystem::path apps = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    g_file_set_contents((apps / "org.morvane.Morvane.png").c_str(),
                        static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), gssize(g_bytes_get_size(bytes)),
                        nullptr);
    GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
    if (GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) list = g_list_append(list, pb);
    g_object_unref(in);
    g_bytes_unref(bytes);
  }
  if (!list) return "";
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
  return dir.parent_path().string();
}

void on_menu_item(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "morvane-id"));
  if (g_desktop && g_desktop->app && id) tray_activate(*g_desktop->app, id);
}

common::Status build_tray(const config::Config& cfg) {
  std::string theme = install_icons();
  if (theme.empty()) return common::err("window icon");
  TrayModel model = tray_model(cfg);
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : model.items) {
    GtkWidget* w;
    if (item.separator) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      g_object_set_data_full(G_OBJECT(w), "morvane-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(on_menu_item), nullptr);
    }
    gtk_widget_show(w);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  const std::string theme_path = theme + "/hicolor";
  // With no tray host on the bus the indicator falls back to a GtkStatusIcon,
  // whose update looks for this path in GTK's icon search path with a loop
  // that runs on past the list's end unless it meets the path
  // (libayatana-appindicator 0.5.92, status_icon_changes): a read out of
  // bounds in any build, a crash under AddressSanitizer. With the path there
  // already, the loop stops at it; the library would have added it anyway.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), theme_path.c_str());
  AppIndicator* ind = app_indicator_new_with_path(common::APP_ID, common::APP_ID,
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str());
  if (!ind) return common::err("tray icon");
  app_indicator_set_icon_full(ind, common::APP_ID, "Morvane");
  // Tray hosts show the title as the icon's tooltip.
  app_indicator_set_title(ind, model.tooltip.c_str());
  app_indicator_set_menu(ind, GTK_MENU(menu));
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  g_desktop->indicator = ind;
  return common::ok();
}

// Runs once on the main thread when the shell is ready.
bool startup_routine() {
  startup_core();  // data directory, log, crash hook, old folder, configuration
  apply_autostart();
  auto cfg = config::current();
  if (auto st = build_tray(*cfg); !st) {
    common::report("[screenshot] tray: " + st.error());
    return false;
  }
  g_desktop->app->state().set_hotkey_errors(register_hotkeys(*g_desktop->app, cfg->hotkeys));
  if (!platform::capture_available()) open_onboarding(*g_desktop->app);
  std::cerr << "[screenshot] ready" << std::endl;
  return true;
}

// A later launch reached this instance (or the first one carries --action).
void handle_arguments(const std::vector<std::string>& args, bool first) {
  App& app = *g_desktop->app;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--action" && i + 1 < args.size()) {
      dispatch_action(app, args[i + 1]);
      return;
    }
    if (args[i].rfind("--action=", 0) == 0) {
      dispatch_action(app, args[i].substr(9));
      return;
    }
  }
  if (first) return;
  if (platform::capture_available())
    open_settings(app, "keys");
  else
    open_onboarding(app);
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  bool first = !g_desktop->started;
  if (first) {
    g_desktop->started = true;
    g_application_hold(gapp);
    if (!startup_routine()) {
      g_application_quit(gapp);
      return 1;
    }
  }
  handle_arguments(args, first);
  return 0;
}

void on_startup(GApplication*, gpointer) {
  keybinder_init();
  // Without this, Shift+digit shortcuts never fire.
  keybinder_set_use_cooked_accelerators(FALSE);
}

}  // namespace

}  // namespace lib

// What the executable looks up after opening this module.
extern "C" __attribute__((visibility("default"))) int morvane_run_desktop(int argc, char** argv) {
  return lib::run_desktop(argc, argv);
}

namespace lib {

int run_desktop(int argc, char** argv) {
  // GDK picks its X11 visuals through GLX at start unless told not to, which
  // maps Mesa and its compiler (over 40 MB) into a process that draws nothing
  // with GL: the web views already render without hardware acceleration.
  g_setenv("GDK_GL", "disable", FALSE);
  (void)morvane_get_resource();
  Desktop desktop;
  g_desktop = &desktop;
  desktop.argv.assign(argv, argv + argc);
  desktop.application = gtk_application_new(common::APP_ID, G_APPLICATION_HANDLES_COMMAND_LINE);
  GtkShell shell(desktop.application, desktop.dispatcher);
  register_all_commands(desktop.dispatcher);
  App app(shell, desktop.dispatcher);
  app.on_action = [&app](const std::string& action) { dispatch_action(app, action); };
  app.on_config_saved = [] { apply_autostart(); };
  shell.attach(&app);
  desktop.shell = &shell;
  desktop.app = &app;

  g_signal_connect(desktop.application, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(desktop.application, "command-line", G_CALLBACK(on_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(desktop.application), argc, argv);

  platform::kill_capture_children();
  bool restart = shell.restart_requested();
  int code = shell.exit_code() != 0 ? shell.exit_code() : status;
  if (desktop.indicator) g_object_unref(desktop.indicator);
  g_object_unref(desktop.application);
  g_desktop = nullptr;
  if (restart) {
    // exec skips the destructors, which would remove the drag-out files.
    app.drag_files().remove_all();
    // The session bus connection closes on exec, releasing the instance name.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    std::vector<char*> args;
    for (auto& a : desktop.argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv("/proc/self/exe", args.data());
    common::report("[onboarding] restart: " + common::os_error_plain(errno));
    return 1;
  }
  return code;
}

}  // namespace lib
