// `morvane call --batch` as the page harness and scripts drive it: each input
// is a stream of request lines answered in order against one headless
// application, from a fresh data folder with a shot in its history and two
// pictures beside it. Every answer is one line of JSON.
//
// Left out, because they reach beyond the process: opening folders and logs
// (xdg-open) and starting a capture (finish_onboarding spawns the selection
// tool); history_open's "delete" too, since a way out of the history folder
// would remove files of this machine. Paths are taken inside the input's
// folder only, and preview bodies are written to one file there.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file.h"
#include "common/image.h"
#include "common/json.h"
#include "common/log.h"
#include "config/store.h"
#include "export/export.h"
#include "fuzz/fuzz_support.h"
#include "history/store.h"
#include "lib/app.h"
#include "lib/cli/call.h"
#include "lib/dispatcher.h"
#include "lib/headless/headless_shell.h"

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

constexpr size_t MAX_LINES = 16;

fs::path g_root;  // everything below, removed at exit
fs::path g_work;  // the pictures and the preview body
lib::Dispatcher* g_dispatcher = nullptr;
common::Image g_shot;

common::Image gradient(uint32_t w, uint32_t h) {
  common::Image img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x ^ y) * 4), p[3] = 255;
    }
  return img;
}

bool denied(const std::string& cmd, const json::Value& args) {
  static const std::set<std::string> COMMANDS = {"open_logs", "finish_onboarding"};
  if (COMMANDS.count(cmd)) return true;
  // Its answer is the same for every request (built-in pictures, no
  // arguments) and takes longer than most whole inputs under the
  // sanitizers: answered once a process.
  static bool wallpapers_answered = false;
  if (cmd == "beautify_wallpapers") return std::exchange(wallpapers_answered, true);
  const auto action = args.is_object() ? args.find("action") : args.end();
  const std::string act = action != args.end() && action->is_string() ? action->get<std::string>() : "";
  return cmd == "history_open" && (act == "folder" || act == "delete");
}

// The line as it is sent, or empty when it is left out.
std::string confined(const std::string& line) {
  auto req = json::parse(line);
  if (!req || !req->is_object()) return line;  // the batch's own refusal is under test too
  json::Value& r = *req;
  if (r.contains("uri")) r["out"] = (g_work / "served").string();
  if (r.contains("cmd") && r["cmd"].is_string()) {
    json::Value& args = r["args"];
    if (args.is_null()) args = json::Value::object();
    if (denied(r["cmd"].get<std::string>(), args)) return "";
    if (args.is_object() && args.contains("path") && args["path"].is_string()) {
      const std::string path = args["path"].get<std::string>();
      if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos) return "";
      args["path"] = (g_work / path).string();
    }
  }
  return json::dump(r);
}

// What every input starts from: the data folder as the application builds
// it (the configuration's defaults, a shot saved into the history) and the
// pictures beside it, made once and kept as their files' bytes. Writing a few
// small files back after each input costs a fraction of encoding the shot on
// its writer threads every time; every input sees the same shot name and
// pictures, whatever the inputs before it wrote, so its fault reproduces
// alone; and what an input allocated is freed before the fuzzer counts
// allocations against frees, so it looks for leaks only where there are some.
struct Entry {
  fs::path rel;
  fs::perms perms;
  bool folder;
  std::string bytes;
};
std::vector<Entry> g_snapshot;
config::ConfigPtr g_config;  // the one the snapshot's file holds

void take_snapshot() {
  g_config = config::load();
  const auto dir = history::history_dir();
  if (!dir) fuzz::property_failed("the history folder can be made", dir.error());
  history::save_shot(g_shot, {50, true});
  for (const auto& e : fs::recursive_directory_iterator(g_root)) {
    Entry entry{fs::relative(e.path(), g_root), e.status().permissions(), e.is_directory(), ""};
    if (!entry.folder) {
      auto r = common::read_file(e.path(), 1 << 20);
      if (r.error) fuzz::property_failed("the starting files can be read back", e.path().string());
      entry.bytes = std::move(r.data);
    }
    g_snapshot.push_back(std::move(entry));  // a folder comes before its contents
  }
}

void restore_snapshot() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
  fs::create_directory(g_root);
  for (const Entry& e : g_snapshot) {
    const fs::path path = g_root / e.rel;
    if (e.folder)
      fs::create_directory(path);
    else if (common::write_file(path, e.bytes) != 0)
      fuzz::property_failed("the starting files can be restored", path.string());
    fs::permissions(path, e.perms);
  }
  // Every configuration a command installs is a new record: only then is the
  // first one written back (the same bytes) and installed again.
  if (config::current() != g_config) {
    if (auto st = config::replace(*g_config); !st)
      fuzz::property_failed("the configuration can be restored", st.error());
    g_config = config::current();
  }
}

void answer_lines(std::string_view text) {
  lib::HeadlessShell shell;
  lib::App app(shell, *g_dispatcher);
  size_t lines = 0;
  for (size_t at = 0; at < text.size() && lines < MAX_LINES;) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(at, end - at));
    at = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string sent = confined(line);
    if (sent.empty()) continue;
    ++lines;
    const std::string answer = lib::batch_answer(app, sent);
    const auto parsed = json::parse(answer);
    if (!parsed || !parsed->is_object() || parsed->size() != 1 || !(parsed->contains("ok") || parsed->contains("err")))
      fuzz::property_failed("every request is answered with one {\"ok\"} or {\"err\"} object",
                            sent + "\n" + answer + (parsed ? "" : "\n" + parsed.error()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Saving the configuration syncs the file; memory makes that cheap.
  const fs::path base = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                        : fs::temp_directory_path();
  g_root = base / ("morvane-fuzz-batch-" + std::to_string(::getpid()));
  g_work = g_root / "files";
  fs::create_directories(g_work);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  common::resolve_data_dir();

  g_shot = gradient(64, 48);
  const auto png = export_::png_bytes(g_shot);
  if (!png) fuzz::property_failed("the sample picture encodes", png.error());
  if (common::write_file(g_work / "shot.png", {reinterpret_cast<const char*>(png->data()), png->size()}) != 0)
    fuzz::property_failed("the sample picture is written", "");
  if (auto st = export_::save_image(gradient(40, 30), g_work / "shot.jpg", 80); !st)
    fuzz::property_failed("the sample JPEG is written", st.error());

  take_snapshot();
  g_dispatcher = new lib::Dispatcher();
  lib::register_all_commands(*g_dispatcher);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  answer_lines(fuzz::text_of(data, size));
  restore_snapshot();
  return 0;
}
