// Commands of the history tab: search, thumbnails and the per-shot actions.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "common/file.h"
#include "common/log.h"
#include "config/store.h"
#include "export/export.h"
#include "history/search.h"
#include "history/store.h"
#include "history/thumbnail.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/pins.h"
#include "lib/windows.h"
#include "platform/open_folder.h"

namespace lib {
namespace {
namespace fs = std::filesystem;

common::Result<Value> history_search(App&, const Value& args) {
  Value out = Value::array();
  for (const auto& item :
       history::search(args["query"].get_ref<const std::string&>(), config::current()->history.max_items))
    out.push_back(history::item_to_json(item));
  return out;
}

common::Result<Value> history_thumb(App&, const Value& args) {
  const uint32_t side = std::clamp<uint32_t>(uint32_t(args["maxSide"].get<uint64_t>()), 32, 1024);
  auto url = history::thumbnail(history::listed_file(args["path"].get_ref<const std::string&>()).string(), side);
  if (!url) return common::err(url.error());
  return Value(std::move(*url));
}

// Strictly below: the folder itself is not one of its files.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return p != path.end();
}

// Removes a shot and its sidecar, but only ever inside the history folder,
// whatever links or ".." the path goes through: both sides are resolved
// before they are compared. The removal then walks down from the folder's own
// descriptor without following links, so a folder swapped for a link after
// the check cannot redirect it.
common::Result<Value> delete_shot(const std::string& path) {
  auto dir = history::history_dir();
  if (!dir) return common::err(dir.error());
  std::error_code ec;
  const fs::path target = fs::canonical(history::listed_file(path), ec);
  if (ec) return common::err("no such shot: " + common::os_error(ec.value()));
  const fs::path folder = fs::canonical(*dir, ec);
  if (ec) return common::err("history dir: " + common::os_error(ec.value()));
  if (!lies_inside(target, folder)) return common::err("not a history file");

  int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return common::err("history dir: " + common::os_error(errno));
  const fs::path rel = target.lexically_relative(folder);
  for (auto it = rel.begin(); std::next(it) != rel.end(); ++it) {
    int next = ::openat(parent, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(parent);
    if (next < 0) return common::err("delete: " + common::os_error(e));
    parent = next;
  }
  const fs::path name = target.filename();
  if (const fs::path sidecar = history::sidecar_path(name); sidecar != name) ::unlinkat(parent, sidecar.c_str(), 0);
  const int rc = ::unlinkat(parent, name.c_str(), 0);
  const int e = errno;
  ::close(parent);
  if (rc != 0) return common::err("delete: " + common::os_error(e));
  return Value(nullptr);
}

common::Result<Value> open_folder() {
  auto dir = history::history_dir();
  if (!dir) return common::err(dir.error());
  if (auto st = platform::open_folder(dir->string()); !st) return common::err("open folder: " + st.error());
  return Value(nullptr);
}

common::Result<Value> history_open(App& app, const Value& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  const auto& action = args["action"].get_ref<const std::string&>();
  if (action == "folder") return open_folder();
  if (action == "delete") return delete_shot(path);

  auto img = history::load_shot(history::listed_file(path));
  if (!img) return common::err(img.error());
  if (action == "beautify") {
    // The window opens on the main thread; the page gets its answer now.
    auto shot = std::make_shared<common::Image>(std::move(*img));
    app.shell().run_on_main([&app, shot] { open_beautify(app, std::move(*shot)); });
    return Value(nullptr);
  }
  if (action == "pin") {
    if (auto st = pin_picture(app, std::move(*img)); !st) return common::err(st.error());
    return Value(nullptr);
  }
  if (auto st = app.shell().set_clipboard_image(*img); !st) return common::err(st.error());
  return Value(nullptr);
}

}  // namespace

void register_history_commands(Dispatcher& d) {
  // All three read files or decode pictures, so they stay off the event loop;
  // the page asks for several thumbnails at once.
  d.add({"history_search", {{"query", ArgType::String}}, history_search, true});
  d.add({"history_thumb", {{"path", ArgType::String}, {"maxSide", ArgType::UInt}}, history_thumb, true});
  d.add({"history_open", {{"path", ArgType::String}, {"action", ArgType::String}}, history_open, true});
}

}  // namespace lib
