// Commands that read and change the configuration, and the hotkey problems.
#include <filesystem>

#include "common/log.h"
#include "config/model.h"
#include "config/store.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/hotkeys.h"
#include "lib/recognition.h"
#include "ocr/engine.h"
#include "platform/open_folder.h"

namespace lib {
namespace {

Value hotkey_errors_json(const std::vector<HotkeyError>& errors) { return common::json::write_json(errors); }

common::Result<Value> get_config(App&, const Value&) { return config::config_to_json(*config::current()); }

common::Result<Value> set_config(App& app, const Value& args) {
  auto cfg = config::parse_config(args["cfg"]);
  if (!cfg) return common::err(invalid_args("set_config", "cfg", cfg.error()));
  if (auto st = config::replace(std::move(cfg.value())); !st) return common::err(st.error());
  if (app.on_config_saved) app.on_config_saved();
  return hotkey_errors_json(reregister_hotkeys(app));
}

common::Result<Value> reset_config(App& app, const Value&) {
  if (auto st = config::replace(config::Config{}); !st) return common::err(st.error());
  if (app.on_config_saved) app.on_config_saved();
  reregister_hotkeys(app);
  return config::config_to_json(*config::current());
}

common::Result<Value> get_toolbar_items(App&, const Value&) {
  Value out = Value::array();
  for (const auto& item : config::TOOLBAR_ITEMS) {
    Value row = Value::object();
    row["key"] = item.key;
    row["tip"] = item.tip;
    row["bar"] = item.bar;
    out.push_back(std::move(row));
  }
  return out;
}

// Sensitive-data detection does not exist in this build.
common::Result<Value> empty_list(App&, const Value&) { return Value::array(); }

// The languages whose recognition models are installed. Without the module or
// any model the list is empty, and the page says which packages to install.
common::Result<Value> list_ocr_languages(App&, const Value&) {
  Value out = Value::array();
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
  for (const auto& tag : *tags) out.push_back(tag);
  return out;
}

common::Result<Value> open_logs(App&, const Value&) {
  std::filesystem::path dir = common::data_dir() / "logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return common::err(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  if (auto st = platform::open_folder(dir.string()); !st) return common::err("open folder: " + st.error());
  return Value(nullptr);
}

common::Result<Value> get_hotkey_errors(App& app, const Value&) {
  return hotkey_errors_json(app.state().get_hotkey_errors());
}

}  // namespace

void register_config_commands(Dispatcher& d) {
  d.add({"get_config", {}, get_config});
  d.add({"set_config", {{"cfg", ArgType::Object}}, set_config});
  d.add({"reset_config", {}, reset_config});
  d.add({"get_toolbar_items", {}, get_toolbar_items});
  d.add({"list_sensitive_kinds", {}, empty_list});
  d.add({"list_ocr_languages", {}, list_ocr_languages, true});
  d.add({"open_logs", {}, open_logs});
  d.add({"get_hotkey_errors", {}, get_hotkey_errors});
}

}  // namespace lib
