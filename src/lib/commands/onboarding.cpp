// Commands of the onboarding page (the capture permission), and what every
// page may ask of the desktop: a file to open, the developer shortcut.
#include "lib/app.h"
#include "lib/capture.h"
#include "lib/dispatcher.h"
#include "lib/shell.h"
#include "platform/capture.h"

namespace lib {
namespace {

// The Linux counterpart of the permission text: what is missing here is a
// capture tool, not a switch in the system settings.
constexpr const char* STILL_NO_ACCESS =
    "Доступ к экрану пока выключен. Установите программу захвата экрана и перезапустите Morvane, если он её не "
    "находит.";

common::Result<Value> screen_recording_status(App&, const Value&) { return Value(platform::capture_available()); }

// There is nothing to ask for on Linux: either a capture tool can reach the
// display or it cannot.
common::Result<Value> request_screen_recording(App&, const Value&) { return Value(platform::capture_available()); }

// No settings pane decides about screen capture here. The page calls this
// after "Разрешить доступ" found no capture tool; like the manual path the
// page shows where a settings pane cannot be opened, the answer is what was
// found and what to install.
common::Result<Value> open_screen_recording_settings(App&, const Value&) {
  const platform::CaptureSession session = platform::probe_session();
  if (platform::choose_backend(session) != platform::CaptureBackend::None) return Value(nullptr);
  return common::err(platform::capture_setup_hint(session));
}

common::Result<Value> finish_onboarding(App& app, const Value&) {
  if (!platform::capture_available()) return common::err(STILL_NO_ACCESS);
  if (app.shell().window_exists("onboarding")) app.shell().close_window("onboarding");
  start_capture(app);
  return Value(nullptr);
}

common::Result<Value> restart_after_permission(App& app, const Value&) {
  app.shell().restart();
  return Value(nullptr);
}

// A page cannot see paths itself; the desktop's own dialog chooses one.
common::Result<Value> pick_file(App& app, const Value& args) {
  std::vector<FileFilter> filters;
  if (auto st = common::json::decode(args["filters"], filters); !st)
    return common::err(invalid_args("pick_file", "filters", st.error()));
  auto path = app.shell().open_dialog(args["title"].get_ref<const std::string&>(), filters);
  return path ? Value(*path) : Value(nullptr);
}

// The desktop shell opens the inspector itself in a development build.
common::Result<Value> open_devtools(App&, const Value&) { return Value(nullptr); }

}  // namespace

void register_onboarding_commands(Dispatcher& d) {
  d.add({"screen_recording_status", {}, screen_recording_status});
  d.add({"request_screen_recording", {}, request_screen_recording});
  d.add({"open_screen_recording_settings", {}, open_screen_recording_settings});
  d.add({"finish_onboarding", {}, finish_onboarding});
  d.add({"restart_after_permission", {}, restart_after_permission});
  d.add({"open_devtools", {}, open_devtools});
  // The dialog waits for the user: never on the thread that runs the windows.
  d.add({"pick_file", {{"title", ArgType::String}, {"filters", ArgType::Array}}, pick_file, true});
}

}  // namespace lib
