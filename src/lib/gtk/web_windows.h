#pragma once
// The windows that hold web views of the packaged pages. WebKit, its
// JavaScript engine and the speech and media libraries it pulls in live in a
// module of their own, opened with the first window: a tray that has shown
// no window never maps them. Every call happens on the main thread.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "lib/shell.h"

namespace lib {

class App;
class Dispatcher;

class WebWindows {
 public:
  virtual ~WebWindows() = default;
  virtual bool exists(const std::string& label) = 0;
  virtual common::Status build(const WindowSpec& desc) = 0;
  virtual void show(const std::string& label) = 0;
  virtual void center(const std::string& label) = 0;
  virtual void close(const std::string& label) = 0;
  virtual common::Status eval(const std::string& label, const std::string& script) = 0;
  virtual void on_destroyed(const std::string& label, std::function<void()> fn) = 0;
  // The GTK window of a label, or null.
  virtual GtkWidget* toplevel(const std::string& label) = 0;
};

// Makes the web windows when the first one is asked for; an error text when
// WebKit cannot be had.
using WebWindowsLoader = std::function<common::Result<std::unique_ptr<WebWindows>>(GtkApplication*, Dispatcher&, App&)>;

// The web windows linked in directly (the desktop tests and probes).
std::unique_ptr<WebWindows> make_web_windows(GtkApplication* application, Dispatcher& dispatcher, App& app);
inline WebWindowsLoader linked_web_windows() {
  return
      [](GtkApplication* application, Dispatcher& dispatcher, App& app) -> common::Result<std::unique_ptr<WebWindows>> {
        return make_web_windows(application, dispatcher, app);
      };
}

// The web windows of the module morvane-web.so beside the desktop module.
WebWindowsLoader module_web_windows();

}  // namespace lib
