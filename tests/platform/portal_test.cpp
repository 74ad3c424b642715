// The portal adapter against a stand-in portal on a private session bus.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture_support.h"
#include "platform/capture.h"
#include "platform/capture_portal.h"
#include "support/process.h"

namespace fs = std::filesystem;
using capture_testing::ScopedEnv;

namespace {

// GDBus dispatches incoming calls by this description: a string and an options dictionary in, an
// object path out. The Response signal needs no entry because it is emitted by hand on another
// path and interface.
const char* PORTAL_XML =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method></interface></node>";

// Answers every Screenshot call with one Response: `code` and, for 0, the
// fixture's address. A negative code never answers.
class FakePortal {
 public:
  FakePortal(const std::string& address, int code, std::string uri) : code_(code), uri_(std::move(uri)) {
    // The thread starts in the constructor body, after all members are initialised, and the wait
    // below it lets the constructor return only once the name has been requested. A test can
    // therefore call the portal at once.
    thread_ = std::thread([this, address] { serve(address); });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The flag must be set before the wakeup, or the loop could wake, see it still false and block
  // again. Joining last keeps the members alive while the thread uses them.
  ~FakePortal() {
    stop_ = true;
    g_main_context_wakeup(ctx_);
    thread_.join();
  }
  // Written on the serving thread before the reply is sent, so after a finished capture it holds
  // the options of that capture.
  std::string last_options;

 private:
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    GVariant* options = g_variant_get_child_value(params, 1);
    gchar* printed = g_variant_print(options, FALSE);
    self->last_options = printed;
    g_free(printed);
    const gchar* token = "t";
    // "&s" borrows the string from `options`, which is why that is released only after the path is
    // built. The default "t" stays if the caller sent no token.
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Skips the leading colon of the unique bus name, and dots then become underscores: ":1.42"
    // with token "abc" gives the path ending in request/1_42/abc.
    std::string name = sender + 1;
    for (char& c : name)
      if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", path.c_str()));
    // The caller already has its request path by now and is left waiting for a Response that never
    // comes.
    if (self->code_ < 0) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (self->code_ == 0) g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->uri_.c_str()));
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", guint32(self->code_), &results), nullptr);
  }

  void serve(const std::string& address) {
    ctx_ = g_main_context_new();
    // Calls to an object are delivered in the context that was the thread's default when it was
    // registered, so this has to come before the registration for on_call to run in the loop
    // below.
    g_main_context_push_thread_default(ctx_);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(PORTAL_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so a call sent to that name always finds the
    // object.
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    ready_ = true;
    while (!stop_) g_main_context_iteration(ctx_, TRUE);
    // Closing the connection makes the bus release the name, so the next FakePortal can own it.
    // The destructor waits for this through join.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(ctx_);
  }

  int code_;
  std::string uri_;
  GMainContext* ctx_ = nullptr;
  std::thread thread_;
  // ready_ goes from the serving thread to the constructor, stop_ from the destructor to the
  // serving thread.
  std::atomic<bool> ready_{false}, stop_{false};
};

// A private session bus for the test's life.
class PrivateBus {
 public:
  // Starts dbus-daemon as a child that prints its address into a pipe. With --nofork the daemon
  // stays the process whose id is kept, so the destructor can end it and reap it.
  PrivateBus() {
    int out[2];
    (void)!::pipe(out);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(out[0]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char buf[512];
    ssize_t n;
    // One read may bring just part of the line, so pieces are collected up to the newline. If the
    // daemon cannot be started, the child's exit closes the pipe and the address stays empty,
    // which the test checks for.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
      address_.append(buf, size_t(n));
      if (address_.find('\n') != std::string::npos) break;
    }
    ::close(out[0]);
    if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
  }
  ~PrivateBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace

TEST(PortalCapture, SelectionCancelFailureAndNoPortal) {
  capture_testing::FakeTools tools;
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ScopedEnv addr("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // These two override what FakeTools has set. Being declared later they are undone first, so
  // FakeTools then restores the original values.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
  const fs::path out = tools.dir() / "capture.png";
  const std::string fixture_uri = "file://" + tools.fixture().string();

  // A bus without a portal: nothing to choose, and a request names the bus's error.
  EXPECT_FALSE(platform::portal_offers_screenshot());
  // No slurp or grim script is installed in this test, so there is nothing to fall back on either.
  EXPECT_EQ(platform::choose_backend(platform::probe_session()), platform::CaptureBackend::None);
  {
    auto none = platform::run_capture_with(platform::CaptureBackend::Portal, out.string());
    ASSERT_FALSE(none.ok());
    // Just the prefix with the D-Bus error name is compared, because the text after it is the
    // bus's own wording.
    EXPECT_TRUE(none.error().starts_with("xdg-desktop-portal: org.freedesktop.DBus.Error.ServiceUnknown: "))
        << none.error();
  }
  {
    FakePortal portal(bus.address(), 0, fixture_uri);
    EXPECT_TRUE(platform::portal_offers_screenshot());
    EXPECT_EQ(platform::choose_backend(platform::probe_session()), platform::CaptureBackend::Portal);
  }
  struct Case {
    int code;
    // Responses 1 and 2 both become status 1 without text, the same form as a cancelled tool; 3
    // becomes status 2 with a message.
    int status;
    std::string err;
    bool file;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, "", true},
      {1, 1, "", false},  // cancelled by the user
      {2, 1, "", false},  // ended another way: the dialog was closed
      {3, 2, "the screenshot request ended with response 3", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    fs::remove(out);
    FakePortal portal(bus.address(), c.code, fixture_uri);
    // Unlike run_capture_with, this picks the backend itself, so the row also covers the way from
    // the environment to the portal.
    auto end = platform::run_capture(out.string());
    ASSERT_TRUE(end.ok()) << c.code << ": " << end.error();
    EXPECT_EQ(end->tool, "xdg-desktop-portal");
    EXPECT_TRUE(end->exited);
    // No child process stands behind a portal request; describe_failure leaves out the exit status
    // for such an end.
    EXPECT_FALSE(end->process);
    EXPECT_EQ(end->status, c.status) << c.code;
    EXPECT_EQ(end->err_text, c.err) << c.code;
    EXPECT_EQ(fs::exists(out), c.file) << c.code;
    if (c.file) {
      // Equal bytes, not just equal pixels: the portal's file is taken over without being encoded
      // again.
      EXPECT_EQ(testing_support::read_file(out), testing_support::read_file(tools.fixture()));
    }
    EXPECT_NE(portal.last_options.find("'interactive': <true>"), std::string::npos) << portal.last_options;
  }

  {
    // The whole screen: the portal is asked for no interaction.
    fs::remove(out);
    FakePortal portal(bus.address(), 0, fixture_uri);
    auto end = platform::run_capture(out.string(), {platform::CaptureMode::Screen, std::nullopt});
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(end->status, 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_NE(portal.last_options.find("'interactive': <false>"), std::string::npos) << portal.last_options;
  }

  // A portal that never answers is given up at the deadline.
  FakePortal silent(bus.address(), -1, "");
  // The call gets its request path but no Response, so it is the wait for the signal that reaches
  // the deadline. 1200 ms is again reported as 1 s.
  auto hung =
      platform::run_capture_with(platform::CaptureBackend::Portal, out.string(), {}, std::chrono::milliseconds(1200));
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "xdg-desktop-portal: no answer after 1 s");
}
