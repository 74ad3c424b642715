/*
 * Turns a shot into text through a backend that is loaded at run time. Engine::open obtains the
 * module's entry point, kept process-wide under a mutex, and wraps the backend it makes. Each
 * recognise call then picks the languages, loads their models if they differ from the loaded ones,
 * turns the shot to grey with dark text, and passes it to the backend with a Watch that can
 * interrupt the reading. The raw lines are finally joined into one text and kept separately with
 * their boxes.
 */
#include "ocr/engine.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "ocr/backend.h"
#include "ocr/prepare.h"

namespace ocr {
namespace fs = std::filesystem;

namespace {

// Guards the module path and the cached outcome of opening it, shared by all engines.
std::mutex g_module_mutex;
std::string g_module_path;  // empty: beside the executable
bool g_opened = false;
MorvaneOcrBackendFn g_make = nullptr;
std::string g_open_error;

// Beside the executable in a build folder, in ../lib/morvane once installed.
std::vector<fs::path> module_candidates() {
  if (!g_module_path.empty()) return {g_module_path};
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path() / "morvane-ocr.so", exe.parent_path().parent_path() / "lib/morvane/morvane-ocr.so"};
}

// The module stays open for the life of the process: Tesseract keeps
// global state that outlives any reader.
common::Result<MorvaneOcrBackendFn> module_entry() {
  std::lock_guard<std::mutex> lock(g_module_mutex);
  if (!g_opened) {
    // Set before the attempt, so a failure is remembered too: later calls return the same
    // g_open_error without searching again, until set_module_path resets the state.
    g_opened = true;
    std::string tried;
    for (const auto& candidate : module_candidates()) {
      std::error_code ec;
      if (!fs::exists(candidate, ec)) {
        if (!tried.empty()) tried += "; ";
        tried += candidate.string() + " not found";
        continue;
      }
      // RTLD_NOW makes unresolved symbols fail here, with a loader message, rather than in the
      // middle of a reading.
      void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char* e = ::dlerror();
        // The first candidate that exists decides: its error replaces the "not found" notes, and
        // the next place is not tried.
        tried = e ? e : candidate.string() + " cannot be opened";
        break;
      }
      g_make = reinterpret_cast<MorvaneOcrBackendFn>(::dlsym(module, "morvane_ocr_backend"));
      if (!g_make) tried = candidate.string() + ": no entry point";
      break;
    }
    if (!g_make) g_open_error = "recognition module: " + (tried.empty() ? std::string("not found") : tried);
  }
  if (!g_make) return common::err(g_open_error);
  return g_make;
}

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // Whole seconds are shortened: 60000 gives "60 s", while 1500 gives "1500 ms" and 0 gives "0
  // ms".
  return ms > 0 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

double seconds_of(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the module asks between words: the program quitting, or a cap.
struct Watch {
  const Budget* budget;
  // Processor time is counted per thread, so this start value and every later check must come from
  // the thread that reads.
  double cpu_start;
  double wall_start;
  std::string over;  // the cap that was passed

  static bool stop(void* data) {
    auto* w = static_cast<Watch*>(data);
    // The stop flag is looked at first and leaves `over` empty, which is how recognise tells
    // "stopped" from a passed cap.
    if (w->budget->stop && w->budget->stop->load(std::memory_order_relaxed)) return true;
    const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - w->cpu_start;
    const double wall = seconds_of(CLOCK_MONOTONIC) - w->wall_start;
    if (cpu * 1000 > double(w->budget->cpu.count()))
      w->over = duration_text(w->budget->cpu) + " of processor time";
    else if (wall * 1000 > double(w->budget->wall.count()))
      w->over = duration_text(w->budget->wall);
    return !w->over.empty();
  }
};

std::string joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out += '+';
    out += t;
  }
  return out;
}

}  // namespace

namespace detail {
// Forgets the cached outcome, so the next open searches again. A module opened earlier is not
// closed, and engines made from it keep working.
void set_module_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_module_mutex);
  g_module_path = path;
  g_opened = false;
  g_make = nullptr;
  g_open_error.clear();
}
}  // namespace detail

std::vector<std::string> choose_languages(const std::vector<std::string>& wanted,
                                          const std::vector<std::string>& installed) {
  auto has = [&](const std::string& tag) {
    return std::find(installed.begin(), installed.end(), tag) != installed.end();
  };
  std::vector<std::string> out;
  // Unknown tags and repeats drop out: wanted {"eng", "xyz", "eng"} with "eng" and "rus" installed
  // gives {"eng"}.
  for (const auto& tag : wanted)
    if (has(tag) && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  if (!out.empty()) return out;
  // Russian first: measured on the fixtures it finds as many English words
  // and reads the Russian page faster than the other order.
  for (const char* tag : {"rus", "eng"})
    if (has(tag)) out.push_back(tag);
  return out;
}

common::Result<Engine> Engine::open() {
  auto make = module_entry();
  if (!make) return common::err(make.error());
  Backend* backend = (*make)(BACKEND_VERSION);
  if (!backend) return common::err("recognition module: built for another version of the program");
  return Engine(std::unique_ptr<Backend>(backend));
}

// These members are defined here because the header only declares Backend, and unique_ptr needs
// the complete type to delete it.
Engine::Engine(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

common::Result<std::vector<std::string>> Engine::installed_languages() {
  std::string error;
  auto tags = backend_->languages(error);
  if (!error.empty()) return common::err("recognition languages: " + error);
  return tags;
}

common::Result<Text> Engine::recognise(const common::Image& shot, const std::vector<std::string>& wanted,
                                       const Budget& budget) {
  // Widened before multiplying, since the product of two 32-bit sides can overflow 32 bits.
  if (uint64_t(shot.width) * shot.height > MAX_PIXELS)
    return common::err("shot too large to read: " + std::to_string(shot.width) + "x" + std::to_string(shot.height));
  if (shot.empty()) return Text{};
  auto installed = installed_languages();
  if (!installed) return common::err(installed.error());
  const std::string langs = joined(choose_languages(wanted, *installed));
  if (langs.empty()) return common::err("no recognition languages installed");
  if (langs != loaded_) {
    std::string error;
    // Cleared before loading, so that after a failure the next shot loads again instead of relying
    // on models that are gone.
    loaded_.clear();
    if (!backend_->load(langs, error)) return common::err("recognition models " + langs + ": " + error);
    loaded_ = langs;
  }

  Grey grey = to_grey(shot);
  if (mostly_dark(grey)) invert(grey);
  Watch watch{&budget, seconds_of(CLOCK_THREAD_CPUTIME_ID), seconds_of(CLOCK_MONOTONIC)};
  RawResult raw;
  // Checked once before reading, so a stop that is already set does not cost a layout analysis.
  if (!Watch::stop(&watch))
    raw = backend_->recognise({grey.pixels.data(), grey.width, grey.height}, {&Watch::stop, &watch});
  else
    raw.interrupted = true;
  if (raw.interrupted) return common::err(watch.over.empty() ? "stopped" : "abandoned after " + watch.over);
  if (!raw.error.empty()) return common::err("recognise: " + raw.error);

  Text out;
  out.scale = raw.scale;
  for (auto& l : raw.lines) {
    if (!out.text.empty()) out.text += '\n';
    // The text is copied here before the line below moves it away; the order matters.
    out.text += l.text;
    out.lines.push_back({l.x, l.y, l.w, l.h, std::move(l.text)});
  }
  return out;
}

}  // namespace ocr
