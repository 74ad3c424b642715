/*
 * Takes a screenshot by asking the desktop portal over D-Bus and copying the file it hands back. A
 * Session gives the calling thread its own main context and bus connection. The request returns at
 * once with only an object path, and the real answer comes later as a Response signal, which
 * on_response stores in a Response while portal_capture iterates the context. That wait ends on an
 * answer, on the deadline or when portal_cancel_all raises the shared generation counter.
 */
#include "platform/capture_portal.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

namespace platform {
namespace {

constexpr const char* BUS_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* OBJECT_PATH = "/org/freedesktop/portal/desktop";

// Compared by value rather than used as a flag, so nothing needs resetting: a request that noted 0
// ends once the counter reads 1, while one begun afterwards notes 1 and waits normally.
std::atomic<uint64_t> cancel_generation{0};
std::mutex active_mutex;
// Guarded by active_mutex. A context is listed from its Session's constructor until its
// destructor, so portal_cancel_all can reach it from another thread.
std::set<GMainContext*> active_contexts;
std::atomic<uint64_t> token_counter{0};

struct Response {
  bool done = false;
  guint32 code = 2;
  std::string uri;
};

// Runs on the waiting thread, inside g_main_context_iteration, so Response needs no lock. A signal
// of another shape is ignored and the wait goes on.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  auto* r = static_cast<Response*>(data);
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  // The @ format hands over a reference to the dictionary, released below; the uri found in it is
  // only borrowed and must be copied before that.
  g_variant_get(params, "(u@a{sv})", &r->code, &results);
  const gchar* uri = nullptr;
  if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) r->uri = uri;
  if (results) g_variant_unref(results);
  r->done = true;
}

gboolean tick(gpointer) { return G_SOURCE_CONTINUE; }

// A D-Bus error as "{error name}: {message}", the form a misconfigured
// portal is looked up by; other errors by their message.
std::string take_message(GError* e) {
  // Takes ownership of e and frees it. Stripping removes the error name GDBus puts in front of the
  // message, which would otherwise appear twice in the text.
  if (!e) return "unknown error";
  std::string text;
  if (gchar* name = g_dbus_error_get_remote_error(e)) {
    g_dbus_error_strip_remote_error(e);
    text = std::string(name) + ": " + e->message;
    g_free(name);
  } else {
    text = e->message;
  }
  g_error_free(e);
  return text;
}

// A connection of its own, so that replies and signals reach this thread's
// context only and the desktop shell's bus connection is left alone.
GDBusConnection* private_session_bus(GError** error) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (!address) return nullptr;
  // The message bus flag makes GDBus register with the bus and obtain the unique name that
  // portal_capture builds its request path from. The caller owns the connection and must close it.
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, error);
  g_free(address);
  return bus;
}

// Everything one request owns, released on every path.
struct Session {
  GMainContext* ctx = g_main_context_new();
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GSource* ticker = nullptr;

  Session() {
    // Must precede connecting and subscribing: GDBus delivers a signal to the context that was the
    // thread's default when the subscription was made.
    g_main_context_push_thread_default(ctx);
    std::lock_guard<std::mutex> lock(active_mutex);
    active_contexts.insert(ctx);
  }
  ~Session() {
    {
      std::lock_guard<std::mutex> lock(active_mutex);
      // Leaves the set under the lock before the context is released, so portal_cancel_all never
      // wakes a freed one.
      active_contexts.erase(ctx);
    }
    if (ticker) {
      g_source_destroy(ticker);
      g_source_unref(ticker);
    }
    if (bus) {
      if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Let queued callbacks of the closed connection run and release what they hold.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  void subscribe(const std::string& request_path, Response* r) {
    // At most one subscription is kept, as the destructor drops only the last id.
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = g_dbus_connection_signal_subscribe(bus, BUS_NAME, "org.freedesktop.portal.Request", "Response",
                                                      request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_response, r, nullptr);
  }

  void close_request(const std::string& request_path) {
    // The outcome is already decided when this is called, so a failure is ignored and the wait for
    // a reply is limited to 2 s.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, BUS_NAME, request_path.c_str(), "org.freedesktop.portal.Request", "Close",
                                    nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
};

}  // namespace

common::Result<CaptureEnd> portal_capture(const std::string& path, bool interactive,
                                          std::chrono::steady_clock::time_point deadline) {
  const std::string tool = PORTAL_TOOL;
  // Read before the Session registers its context, so a cancel arriving from here on shows as a
  // changed number even if its wakeup missed this request.
  const uint64_t generation = cancel_generation.load();
  Session s;

  GError* error = nullptr;
  s.bus = private_session_bus(&error);
  if (!s.bus) return common::err(tool + ": " + take_message(error));

  // The portal derives the request's object path from our unique name and
  // the token; subscribing before the call means no answer can slip past.
  std::string sender = g_dbus_connection_get_unique_name(s.bus);
  // A unique name of :1.42 becomes 1_42. With process id 4321 and the first request, the path then
  // ends in /request/1_42/ and a token ending in 4321_1.
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string token = "morvane" + std::to_string(::getpid()) + "_" + std::to_string(++token_counter);
  std::string request_path = std::string(OBJECT_PATH) + "/request/" + sender + "/" + token;
  Response response;
  s.subscribe(request_path, &response);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(interactive));
  GVariant* reply = g_dbus_connection_call_sync(s.bus, BUS_NAME, OBJECT_PATH, "org.freedesktop.portal.Screenshot",
                                                "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  if (!reply) return common::err(tool + ": " + take_message(error));
  const gchar* handle = nullptr;
  // The handle points into reply, so it is copied into request_path before reply is released.
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the handle_token convention choose their own path.
  if (handle && request_path != handle) {
    request_path = handle;
    s.subscribe(request_path, &response);
  }
  g_variant_unref(reply);

  // The iteration below blocks until a source is ready. This timer wakes it every 200 ms so that
  // the deadline is noticed even when the bus is silent.
  s.ticker = g_timeout_source_new(200);
  g_source_set_callback(s.ticker, tick, nullptr, nullptr);
  g_source_attach(s.ticker, s.ctx);
  while (!response.done) {
    if (cancel_generation.load() != generation) {
      s.close_request(request_path);
      return CaptureEnd{tool, false, SIGTERM, ""};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      s.close_request(request_path);
      return common::err(PORTAL_TIMED_OUT);
    }
    g_main_context_iteration(s.ctx, TRUE);
  }

  // 1: the user cancelled; 2: the interaction ended some other way (the
  // dialog closed), which is the user's doing too.
  if (response.code == 1 || response.code == 2) return CaptureEnd{tool, true, 1, "", false};
  // Failures from here on carry status 2 and a text, which keeps them apart from a cancel, status
  // 1 without text.
  if (response.code != 0)
    return CaptureEnd{tool, true, 2, "the screenshot request ended with response " + std::to_string(response.code),
                      false};
  gchar* file = g_filename_from_uri(response.uri.c_str(), nullptr, nullptr);
  if (!file) return CaptureEnd{tool, true, 2, "the portal answered with no local file: " + response.uri, false};
  std::error_code ec;
  // With the error code overload a failed copy is reported in the result instead of thrown. The
  // portal's own file stays where it is.
  std::filesystem::copy_file(file, path, std::filesystem::copy_options::overwrite_existing, ec);
  std::string from = file;
  g_free(file);
  if (ec) return CaptureEnd{tool, true, 2, "copy " + from + ": " + ec.message(), false};
  return CaptureEnd{tool, true, 0, "", false};
}

bool portal_offers_screenshot() {
  GError* error = nullptr;
  GDBusConnection* bus = private_session_bus(&error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Without a reply within 5 s, or with XML that does not parse, offers stays false.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, BUS_NAME, OBJECT_PATH, "org.freedesktop.DBus.Introspectable", "Introspect",
                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool offers = false;
  if (reply) {
    const gchar* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    if (GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr)) {
      offers = g_dbus_node_info_lookup_interface(node, "org.freedesktop.portal.Screenshot") != nullptr;
      g_dbus_node_info_unref(node);
    }
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return offers;
}

void portal_cancel_all() {
  // Raised before the wakeups, so that a woken loop already sees the new number.
  ++cancel_generation;
  std::lock_guard<std::mutex> lock(active_mutex);
  for (GMainContext* ctx : active_contexts) g_main_context_wakeup(ctx);
}

}  // namespace platform
