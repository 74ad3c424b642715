#pragma once
// The desktop shell: GTK 3 windows holding WebKitGTK views of the packaged
// pages, X11 global shortcuts through keybinder, the GTK clipboard and
// dialogs. Every GTK call happens on the main thread; requests from other
// threads are handed over and, where an answer is needed, waited for.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace lib {

class App;
class Dispatcher;

// A page's call waiting for its answer, and the JavaScript context of the
// call's own value, in which the answer has to be made.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

class GtkShell : public Shell {
 public:
  GtkShell(GtkApplication* application, Dispatcher& dispatcher);
  ~GtkShell() override;

  void attach(App* app) { app_ = app; }
  // Schemes must exist before the first web view; called by build_window.
  void register_schemes();

  common::Status unregister_all_shortcuts() override;
  bool is_shortcut_registered(const Accelerator& acc) override;
  common::Status register_shortcut(const Accelerator& acc, std::function<void()> on_pressed) override;

  bool window_exists(const std::string& label) override;
  common::Status build_window(const WindowSpec& desc) override;
  void show_window(const std::string& label) override;
  void center_window(const std::string& label) override;
  void close_window(const std::string& label) override;
  common::Status eval_script(const std::string& label, const std::string& script) override;
  void on_window_destroyed(const std::string& label, std::function<void()> fn) override;

  void message_dialog(const std::string& title, const std::string& text) override;
  std::optional<std::string> save_dialog(const std::string& title, const std::string& proposed_name,
                                         const std::vector<FileFilter>& filters) override;
  std::optional<std::string> open_dialog(const std::string& title, const std::vector<FileFilter>& filters) override;

  common::Status start_file_drag(const std::string& label, const std::string& path) override;

  common::Status set_clipboard_image(const common::Image& img) override;

  void run_on_main(std::function<void()> fn) override;
  void run_in_background(std::function<void()> fn) override;
  void exit(int code) override;
  void restart() override;

  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }
  GtkApplication* application() { return application_; }
  // Opens the web inspector of a window (development builds).
  void open_devtools(const std::string& label);

 private:
  // Files dragged onto a window's page, seen by the shell alone.
  struct FileDragIn {
    bool asked = false;    // the paths of the drag over the view were requested
    bool entered = false;  // the page heard "enter" and has not heard "leave"
    bool dropping = false;
  };
  struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<std::function<void()>> on_destroy;
    FileDragIn drag_in;
  };
  // A file being dragged out of a window; the waiting thread hears its end.
  struct DragEnd {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  struct DragOut {
    GtkWidget* source = nullptr;
    std::string path;
    std::vector<gulong> handlers;
    std::shared_ptr<DragEnd> end;
  };
  struct Binding {
    Accelerator acc;
    std::string keystring;
    std::function<void()> fn;
  };

  template <class T> T on_main_sync(std::function<T()> fn);

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void on_hotkey(const char* keystring, void* data);
  static void serve_preview(WebKitURISchemeRequest* request, gpointer self);
  struct DestroyContext;
  static void on_window_destroy(GtkWidget* widget, gpointer data);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_drag_motion(GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* view, GdkDragContext* ctx, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget* view, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data,
                                    guint info, guint time, gpointer self);
  static void on_drag_out_data(GtkWidget* source, GdkDragContext* ctx, GtkSelectionData* data, guint info, guint time,
                               gpointer self);
  static void on_drag_out_end(GtkWidget* source, GdkDragContext* ctx, gpointer self);
  void tell_file_drag(WebKitWebView* view, const char* phase, const std::vector<std::string>& paths);
  void finish_drag_out();
  Window* window_of(GtkWidget* view);
  static void free_destroy_context(gpointer data, GClosure* closure);
  void handle_message(WebKitWebView* view, const std::string& text, PendingReply reply);
  std::string label_of(WebKitWebView* view);

  GtkApplication* application_;
  Dispatcher& dispatcher_;
  App* app_ = nullptr;
  std::map<std::string, Window> windows_;  // main thread only
  std::vector<Binding*> bindings_;         // main thread only
  std::unique_ptr<DragOut> drag_out_;      // main thread only
  std::mutex bindings_mutex_;
  int exit_code_ = 0;
  bool restart_ = false;
  bool schemes_registered_ = false;
};

}  // namespace lib
