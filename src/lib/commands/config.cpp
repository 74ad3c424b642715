// Commands that read and change the configuration, and the hotkey problems.
#include <filesystem>

#include "common/log.h"
#include "config/model.h"
#include "config/store.h"
#include "lib/app.h"
#include "lib/commands/answers.h"
#include "lib/commands/typed.h"
#include "lib/hotkeys.h"
#include "lib/recognition.h"
#include "ocr/engine.h"
#include "platform/open_folder.h"

namespace lib {
namespace {

common::Result<config::Config> get_config(App&, const Args&) { return *config::current(); }

// Answers the shortcuts that could not be registered.
common::Result<std::vector<HotkeyError>> set_config(App& app, const Args& args) {
  if (auto st = config::replace(args.record<config::Config>("cfg")); !st) return common::err(st.error());
  if (app.on_config_saved) app.on_config_saved();
  return reregister_hotkeys(app);
}

// Answers the default configuration, now current.
common::Result<config::Config> reset_config(App& app, const Args&) {
  if (auto st = config::replace(config::Config{}); !st) return common::err(st.error());
  if (app.on_config_saved) app.on_config_saved();
  reregister_hotkeys(app);
  return *config::current();
}

common::Result<std::vector<config::ToolbarItem>> get_toolbar_items(App&, const Args&) {
  return std::vector<config::ToolbarItem>(std::begin(config::TOOLBAR_ITEMS), std::end(config::TOOLBAR_ITEMS));
}

// Sensitive-data detection does not exist in this build.
common::Result<std::vector<SensitiveKind>> list_sensitive_kinds(App&, const Args&) {
  return std::vector<SensitiveKind>{};
}

// The languages whose recognition models are installed. Without the module or
// any model the list is empty, and the page says which packages to install.
common::Result<std::vector<std::string>> list_ocr_languages(App&, const Args&) {
  std::vector<std::string> out;
  auto engine = ocr::Engine::open();
  if (!engine) {
    report_once("[history] text recognition unavailable: " + engine.error());
    return out;
  }
  auto tags = engine->installed_languages();
  if (!tags) {
    report_once("[history] text recognition unavailable: " + tags.error());
    return out;
  }
  return *tags;
}

common::Result<std::nullptr_t> open_logs(App&, const Args&) {
  std::filesystem::path dir = common::data_dir() / "logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return common::err(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (auto st = platform::open_folder(dir.string()); !st) return common::err("open folder: " + st.error());
  return nullptr;
}

common::Result<std::vector<HotkeyError>> get_hotkey_errors(App& app, const Args&) {
  return app.state().get_hotkey_errors();
}

}  // namespace

void register_config_commands(Dispatcher& d) {
  d.add(command("get_config", {}, get_config));
  // The configuration is read as its file is: leniently, with its own checks.
  d.add(command("set_config", {record_arg<config::Config>("cfg", config::parse_config)}, set_config));
  d.add(command("reset_config", {}, reset_config));
  d.add(command("get_toolbar_items", {}, get_toolbar_items));
  d.add(command("list_sensitive_kinds", {}, list_sensitive_kinds));
  d.add(command("list_ocr_languages", {}, list_ocr_languages, true));
  d.add(command("open_logs", {}, open_logs));
  d.add(command("get_hotkey_errors", {}, get_hotkey_errors));
}

}  // namespace lib
