#include "lib/gtk/gtk_shell.h"

#include <keybinder.h>
#include <libsoup/soup.h>

#include <condition_variable>
#include <cstring>
#include <thread>

#include "common/json.h"
#include "common/log.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "web_csp.h"

namespace lib {
namespace {

constexpr const char* RESOURCE_ROOT = "/org/morvane/Morvane/web";

// Scripts only from the app itself; previews and data URLs for pictures. The
// text is web/csp.txt, which the page tests serve as well.
constexpr const char* CONTENT_SECURITY_POLICY = MORVANE_CONTENT_SECURITY_POLICY;

// The page side of the bridge: `invoke(name, args)` resolves with the
// command's JSON result or rejects with its plain error text; `previewUrl`
// names a preview; `onFileDrag` hears the files the shell sees dragged over
// the window, with their local paths, which a page cannot read itself.
constexpr const char* BRIDGE_SCRIPT = R"JS(
(() => {
  const post = (m) => window.webkit.messageHandlers.morvane.postMessage(m);
  const fileDragListeners = [];
  Object.defineProperty(window, "__morvane", { value: Object.freeze({
    invoke(cmd, args) {
      return post(JSON.stringify({ cmd, args: args ?? {} })).catch((e) => {
        throw (e && typeof e.message === "string") ? e.message : String(e);
      });
    },
    isMac: false,
    previewUrl(gen) {
      if (!Number.isSafeInteger(gen) || gen < 0) throw new TypeError("not a preview number: " + String(gen));
      return "preview://localhost/" + gen;
    },
    onFileDrag(listener) {
      if (typeof listener !== "function") throw new TypeError("onFileDrag needs a function");
      fileDragListeners.push(listener);
    },
  }) });
  Object.defineProperty(window, "__morvaneFileDrag", { value: (phase, paths) => {
    for (const listener of fileDragListeners) {
      try { listener(phase, paths.slice()); } catch (e) { console.error(e); }
    }
  } });
})();
)JS";

// Targets of a drag out: the file itself for file managers and chats, its
// bytes for programs that only take picture data.
enum DragTarget : guint { DRAG_URIS = 1, DRAG_PNG = 2 };

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* ctx) {
  for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list_atom()) return true;
  return false;
}

// Local paths of a dropped URI list; other addresses and names that are not
// UTF-8 (which no page could hand back) are left out.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path && g_utf8_validate(path, -1, nullptr)) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The answer must be a value of the JavaScript context the call's own value
// lives in: WebKit reads it there, and a value of another context (another
// virtual machine) corrupts memory.
PendingReply hold_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  return {webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
}

// Main thread only; answers once and lets go of the call.
void answer_reply(PendingReply p, const common::Result<common::json::Value>& res) {
  if (!res) {
    webkit_script_message_reply_return_error_message(p.reply, res.error().c_str());
  } else {
    const std::string json = common::json::dump(*res);
    JSCValue* v = jsc_value_new_from_json(p.context, json.c_str());
    webkit_script_message_reply_return_value(p.reply, v);
    g_object_unref(v);
  }
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.context);
}

struct Invocation {
  std::function<void()> fn;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

gboolean run_invocation(gpointer data) {
  auto* inv = static_cast<Invocation*>(data);
  inv->fn();
  std::lock_guard<std::mutex> lock(inv->m);
  inv->done = true;
  inv->cv.notify_all();
  return G_SOURCE_REMOVE;
}

void run_sync(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  Invocation inv;
  inv.fn = std::move(fn);
  g_main_context_invoke(nullptr, run_invocation, &inv);
  std::unique_lock<std::mutex> lock(inv.m);
  inv.cv.wait(lock, [&] { return inv.done; });
}

const char* content_type(const std::string& path) {
  auto ends = [&](const char* ext) {
    size_t n = std::strlen(ext);
    return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void finish_request(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, gssize(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(resp, guint(status), nullptr);
  if (type) webkit_uri_scheme_response_set_content_type(resp, type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_replace(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string key = std::string(RESOURCE_ROOT) + path;
  GError* error = nullptr;
  GBytes* data = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!data) {
    GError* nf = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not packaged: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, nf);
    g_error_free(nf);
    if (error) g_error_free(error);
    return;
  }
  finish_request(request, 200, content_type(path), data,
                 {{"Content-Security-Policy", CONTENT_SECURITY_POLICY}, {"Cache-Control", "no-cache"}});
  g_bytes_unref(data);
}

}  // namespace

void GtkShell::serve_preview(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  auto resp = self->dispatcher_.serve(*self->app_, webkit_uri_scheme_request_get_uri(request));
  if (!resp) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, resp.error().c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  std::string type = "application/octet-stream";
  for (const auto& [k, v] : resp->headers)
    if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) type = v;
  GBytes* body = g_bytes_new(resp->body.data(), resp->body.size());
  finish_request(request, resp->status, type.c_str(), body, resp->headers);
  g_bytes_unref(body);
}

GtkShell::GtkShell(GtkApplication* application, Dispatcher& dispatcher)
    : application_(application), dispatcher_(dispatcher) {}

GtkShell::~GtkShell() {
  for (auto* b : bindings_) delete b;
}

template <class T> T GtkShell::on_main_sync(std::function<T()> fn) {
  T result{};
  run_sync([&] { result = fn(); });
  return result;
}

void GtkShell::register_schemes() {
  if (schemes_registered_) return;
  schemes_registered_ = true;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "app");
  webkit_security_manager_register_uri_scheme_as_secure(sec, "preview");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "preview");
  webkit_web_context_register_uri_scheme(ctx, "app", serve_app, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "preview", serve_preview, this, nullptr);
}

// ---- shortcuts ------------------------------------------------------------

void GtkShell::on_hotkey(const char*, void* data) {
  auto* b = static_cast<Binding*>(data);
  if (b->fn) b->fn();
}

common::Status GtkShell::unregister_all_shortcuts() {
  run_sync([&] {
    for (auto* b : bindings_) {
      keybinder_unbind(b->keystring.c_str(), on_hotkey);
      delete b;
    }
    bindings_.clear();
  });
  return common::ok();
}

bool GtkShell::is_shortcut_registered(const Accelerator& acc) {
  return on_main_sync<bool>([&] {
    for (auto* b : bindings_)
      if (b->acc == acc) return true;
    return false;
  });
}

common::Status GtkShell::register_shortcut(const Accelerator& acc, std::function<void()> on_pressed) {
  std::string error;
  run_sync([&] {
    auto* b = new Binding{acc, acc.to_gtk(), std::move(on_pressed)};
    if (!keybinder_bind(b->keystring.c_str(), on_hotkey, b)) {
      error = "the desktop refused " + acc.to_string() + " (another program may hold it)";
      delete b;
      return;
    }
    bindings_.push_back(b);
  });
  if (!error.empty()) return common::err(error);
  return common::ok();
}

// ---- windows --------------------------------------------------------------

std::string GtkShell::label_of(WebKitWebView* view) {
  for (const auto& [label, w] : windows_)
    if (w.view == view) return label;
  return "";
}

bool GtkShell::window_exists(const std::string& label) {
  return on_main_sync<bool>([&] { return windows_.count(label) > 0; });
}

gboolean GtkShell::on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(manager), "morvane-view"));
  char* text = jsc_value_to_string(value);
  self->handle_message(view, text ? text : "", hold_reply(reply, value));
  g_free(text);
  // Answered here or later from a worker: either way, this handler owns it.
  return TRUE;
}

void GtkShell::handle_message(WebKitWebView* view, const std::string& text, PendingReply reply) {
  auto req = common::json::parse(text);
  if (!req || !req->is_object() || !(*req)["cmd"].is_string()) {
    answer_reply(reply, common::err("bad command message"));
    return;
  }
  std::string name = (*req)["cmd"].get<std::string>();
  common::json::Value args = req->contains("args") ? (*req)["args"] : common::json::Value::object();
  if (name == "open_devtools") {
    open_devtools(label_of(view));
    answer_reply(reply, common::json::Value(nullptr));
    return;
  }
  const Command* cmd = dispatcher_.find(name);
  if (!cmd || !cmd->worker) {
    answer_reply(reply, dispatcher_.call(*app_, name, args));
    return;
  }
  // Composing and file work stay off the event loop; the answer goes back on it.
  App* app = app_;
  Dispatcher* d = &dispatcher_;
  std::thread([app, d, name, args, reply] {
    common::set_thread_name("command");
    struct Done {
      PendingReply reply;
      common::Result<common::json::Value> res;
    };
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* done = static_cast<Done*>(p);
          answer_reply(done->reply, done->res);
          delete done;
          return G_SOURCE_REMOVE;
        },
        new Done{reply, d->call(*app, name, args)});
  }).detach();
}

gboolean GtkShell::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Morvane");
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

struct GtkShell::DestroyContext {
  GtkShell* self;
  std::string label;
};

void GtkShell::free_destroy_context(gpointer data, GClosure*) { delete static_cast<DestroyContext*>(data); }

void GtkShell::on_window_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<DestroyContext*>(data);
  GtkShell* self = ctx->self;
  auto it = self->windows_.find(ctx->label);
  if (it == self->windows_.end()) return;
  if (self->drag_out_ && self->drag_out_->source == it->second.window) self->finish_drag_out();
  auto handlers = std::move(it->second.on_destroy);
  self->windows_.erase(it);
  for (auto& h : handlers) h();
}

// Only the packaged pages are ever shown: a link, a script or a dropped
// address cannot take a window elsewhere or open another.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && g_str_has_prefix(uri, "app://localhost/")) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkShell::Window* GtkShell::window_of(GtkWidget* view) {
  for (auto& [label, w] : windows_)
    if (GTK_WIDGET(w.view) == view) return &w;
  return nullptr;
}

void GtkShell::tell_file_drag(WebKitWebView* view, const char* phase, const std::vector<std::string>& paths) {
  common::json::Value list = common::json::Value::array();
  for (const auto& p : paths) list.push_back(p);
  const std::string script = std::string("window.__morvaneFileDrag && window.__morvaneFileDrag(\"") + phase + "\", " +
                             common::json::dump(list) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// A drag that carries files is the shell's: its paths are asked for once
// when it first moves over the page, and the page hears "enter" with them.
gboolean GtkShell::on_drag_motion(GtkWidget* view, GdkDragContext* ctx, gint, gint, guint time, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  Window* w = self->window_of(view);
  if (!w || !offers_files(ctx)) return FALSE;
  if (!w->drag_in.asked) {
    w->drag_in.asked = true;
    gtk_drag_get_data(view, ctx, uri_list_atom(), time);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(view, "drag-motion");
  return TRUE;
}

void GtkShell::on_drag_leave(GtkWidget* view, GdkDragContext* ctx, guint, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  Window* w = self->window_of(view);
  if (!w || !offers_files(ctx)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  const bool entered = w->drag_in.entered;
  w->drag_in.asked = w->drag_in.entered = false;
  if (entered) self->tell_file_drag(WEBKIT_WEB_VIEW(view), "leave", {});
}

gboolean GtkShell::on_drag_drop(GtkWidget* view, GdkDragContext* ctx, gint, gint, guint time, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  Window* w = self->window_of(view);
  if (!w || !offers_files(ctx)) return FALSE;
  w->drag_in.dropping = true;
  gtk_drag_get_data(view, ctx, uri_list_atom(), time);
  g_signal_stop_emission_by_name(view, "drag-drop");
  return TRUE;
}

void GtkShell::on_drag_data_received(GtkWidget* view, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                                     guint time, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  Window* w = self->window_of(view);
  if (!w || !offers_files(ctx)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const auto paths = local_paths(data);
  if (w->drag_in.dropping) {
    w->drag_in = {};
    self->tell_file_drag(WEBKIT_WEB_VIEW(view), "drop", paths);
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    return;
  }
  // An answer that comes after the drag left the window is of no use.
  if (!w->drag_in.asked || w->drag_in.entered) return;
  w->drag_in.entered = true;
  self->tell_file_drag(WEBKIT_WEB_VIEW(view), "enter", paths);
}

common::Status GtkShell::build_window(const WindowSpec& desc) {
  std::string error;
  run_sync([&] {
    if (windows_.count(desc.label)) {
      error = "a window labelled " + desc.label + " already exists";
      return;
    }
    // WebKit starts with the first window, so a tray-only process stays small.
    register_schemes();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitUserScript* bridge = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "morvane", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::morvane", G_CALLBACK(on_script_message), this);

    WebKitSettings* settings = webkit_settings_new();
    // Identical pages with or without a GPU, and ~70 MB less in the web process.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("MORVANE_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "settings", settings,
                                              "web-context", webkit_web_context_get_default(), nullptr));
    g_object_set_data(G_OBJECT(ucm), "morvane-view", view);
    g_object_unref(ucm);
    g_object_unref(settings);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // Ahead of WebKit's own handlers, which stop here for file drags.
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    // A page's window.close() ("Настроить позже") closes its window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                       if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                     }),
                     nullptr);

    GtkWidget* win = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(win), desc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), desc.width, desc.height);
    gtk_window_set_resizable(GTK_WINDOW(win), desc.resizable);
    if (!desc.resizable) gtk_widget_set_size_request(win, desc.width, desc.height);
    if (desc.min_width > 0 && desc.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = desc.min_width;
      hints.min_height = desc.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (desc.centered) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(win), view);
    gtk_widget_show(view);

    g_signal_connect_data(win, "destroy", G_CALLBACK(on_window_destroy), new DestroyContext{this, desc.label},
                          free_destroy_context, GConnectFlags(0));

    windows_[desc.label] = Window{win, WEBKIT_WEB_VIEW(view), {}};
    std::string uri = "app://localhost/" + desc.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    if (desc.visible) gtk_window_present(GTK_WINDOW(win));
  });
  if (!error.empty()) return common::err(error);
  return common::ok();
}

void GtkShell::show_window(const std::string& label) {
  run_on_main([this, label] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    GtkWindow* w = GTK_WINDOW(it->second.window);
    gtk_window_deiconify(w);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  });
}

void GtkShell::center_window(const std::string& label) {
  run_on_main([this, label] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    gtk_window_set_position(GTK_WINDOW(it->second.window), GTK_WIN_POS_CENTER_ALWAYS);
  });
}

void GtkShell::close_window(const std::string& label) {
  run_sync([&] {
    auto it = windows_.find(label);
    if (it != windows_.end()) gtk_widget_destroy(it->second.window);
  });
}

common::Status GtkShell::eval_script(const std::string& label, const std::string& script) {
  std::string error;
  run_sync([&] {
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      error = "no window labelled " + label;
      return;
    }
    webkit_web_view_evaluate_javascript(it->second.view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  if (!error.empty()) return common::err(error);
  return common::ok();
}

void GtkShell::on_window_destroyed(const std::string& label, std::function<void()> fn) {
  run_sync([&] {
    auto it = windows_.find(label);
    if (it != windows_.end()) it->second.on_destroy.push_back(std::move(fn));
  });
}

void GtkShell::open_devtools(const std::string& label) {
  if (!g_getenv("MORVANE_DEVTOOLS")) return;  // release builds open nothing
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  webkit_web_inspector_show(webkit_web_view_get_inspector(it->second.view));
}

// ---- dialogs --------------------------------------------------------------

void GtkShell::message_dialog(const std::string& title, const std::string& text) {
  run_on_main([title, text] {
    GtkWidget* box =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
  });
}

namespace {
std::optional<std::string> run_file_dialog(GtkFileChooserAction action, const std::string& title,
                                           const std::string& proposed, const std::vector<FileFilter>& filters) {
  std::optional<std::string> out;
  run_sync([&] {
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
        title.c_str(), nullptr, action, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Сохранить" : "_Открыть", "_Отмена");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!proposed.empty()) gtk_file_chooser_set_current_name(chooser, proposed.c_str());
    }
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        std::string pattern = "*." + ext;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        for (char& c : pattern) c = char(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      if (name) out = name;
      g_free(name);
    }
    g_object_unref(dlg);
  });
  return out;
}
}  // namespace

std::optional<std::string> GtkShell::save_dialog(const std::string& title, const std::string& proposed_name,
                                                 const std::vector<FileFilter>& filters) {
  return run_file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, title, proposed_name, filters);
}

std::optional<std::string> GtkShell::open_dialog(const std::string& title, const std::vector<FileFilter>& filters) {
  return run_file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filters);
}

// ---- dragging out ----------------------------------------------------------

void GtkShell::on_drag_out_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint,
                                gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  if (!self->drag_out_) return;
  const std::string& path = self->drag_out_->path;
  if (info == DRAG_URIS) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gchar* uris[] = {uri, nullptr};
    if (uri) gtk_selection_data_set_uris(data, uris);
    g_free(uri);
  } else if (info == DRAG_PNG) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (g_file_get_contents(path.c_str(), &bytes, &size, nullptr))
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes),
                             gint(size));
    g_free(bytes);
  }
}

void GtkShell::on_drag_out_end(GtkWidget*, GdkDragContext*, gpointer self_ptr) {
  static_cast<GtkShell*>(self_ptr)->finish_drag_out();
}

void GtkShell::finish_drag_out() {
  if (!drag_out_) return;
  std::unique_ptr<DragOut> d = std::move(drag_out_);
  for (gulong id : d->handlers) g_signal_handler_disconnect(d->source, id);
  std::lock_guard<std::mutex> lock(d->end->m);
  d->end->done = true;
  d->end->cv.notify_all();
}

common::Status GtkShell::start_file_drag(const std::string& label, const std::string& path) {
  auto end = std::make_shared<DragEnd>();
  std::string error;
  bool started = false;
  run_sync([&] {
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      error = "no window labelled " + label;
      return;
    }
    if (drag_out_) {
      error = "drag: another drag is running";
      return;
    }
    GtkWidget* source = it->second.window;
    GdkWindow* gdk_window = gtk_widget_get_window(source);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(source));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType state = GdkModifierType(0);
    if (pointer && gdk_window) gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
    // The user let go while the file was being made: there is nothing to carry.
    if (!(state & GDK_BUTTON1_MASK)) return;

    drag_out_ = std::make_unique<DragOut>(DragOut{source, path, {}, end});
    drag_out_->handlers = {g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_out_data), this),
                           g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_out_end), this)};
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, uri_list_atom(), 0, DRAG_URIS);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("image/png"), 0, DRAG_PNG);
    // The press that asked for the drag went to the web process; GTK takes
    // the pointer from the seat instead of an event.
    GdkDragContext* ctx = gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!ctx) {
      finish_drag_out();
      error = "drag: the desktop did not take the pointer";
      return;
    }
    started = true;
  });
  if (!error.empty()) return common::err(error);
  if (!started || on_main_thread()) return common::ok();
  std::unique_lock<std::mutex> lock(end->m);
  end->cv.wait(lock, [&] { return end->done; });
  return common::ok();
}

// ---- clipboard ------------------------------------------------------------

common::Status GtkShell::set_clipboard_image(const common::Image& img) {
  if (img.empty() || img.pixels.size() != size_t(img.width) * img.height * 4)
    return common::err("clipboard set: empty or malformed image");
  std::string error;
  run_sync([&] {
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* cb = display ? gtk_clipboard_get_default(display) : nullptr;
    if (!cb) {
      error = "clipboard: no display";
      return;
    }
    // GdkPixbuf holds straight-alpha RGBA, exactly our picture form.
    GBytes* bytes = g_bytes_new(img.pixels.data(), img.pixels.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(img.width), int(img.height),
                                              int(img.width) * 4);
    g_bytes_unref(bytes);
    if (!pb) {
      error = "clipboard set: cannot make a picture";
      return;
    }
    gtk_clipboard_set_image(cb, pb);
    // A clipboard manager keeps the picture after the program quits.
    gtk_clipboard_set_can_store(cb, nullptr, 0);
    g_object_unref(pb);
  });
  if (!error.empty()) return common::err(error);
  return common::ok();
}

// ---- process --------------------------------------------------------------

void GtkShell::run_on_main(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkShell::run_in_background(std::function<void()> fn) {
  // The application lives until the process ends, so the work may outlive
  // the call that started it.
  std::thread(std::move(fn)).detach();
}

void GtkShell::exit(int code) {
  exit_code_ = code;
  run_on_main([this] { g_application_quit(G_APPLICATION(application_)); });
}

void GtkShell::restart() {
  restart_ = true;
  exit(0);
}

}  // namespace lib
