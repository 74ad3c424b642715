#include "lib/capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/file.h"
#include "common/log.h"
#include "common/text.h"
#include "config/store.h"
#include "history/store.h"
#include "lib/app.h"
#include "lib/shell.h"
#include "lib/windows.h"
#include "platform/capture.h"

namespace lib {
namespace {

namespace fs = std::filesystem;

struct Cancelled {};
struct Failed {
  std::string text;
};
using Outcome = std::variant<common::Image, Cancelled, Failed>;

std::string trim(std::string_view s) { return std::string(common::trim_space(s)); }

Outcome outcome_of_file(const fs::path& file, const platform::CaptureEnd& end) {
  const auto bytes = common::read_file(file, common::PICTURE_FILE_LIMIT);
  const std::string err_text = trim(end.err_text);
  if (bytes.error) {
    // The program is quitting and ended the tool itself.
    if (!end.exited && platform::capture_quitting()) return Cancelled{};
    // The tools write a picture only for a selection: no file after a quiet
    // exit 0 or 1 is the user changing their mind.
    if (bytes.error == ENOENT && end.exited && (end.status == 0 || end.status == 1) && err_text.empty())
      return Cancelled{};
    // No picture: what happened to the tool says more than the missing file.
    if (bytes.error == ENOENT) return Failed{"Screen capture failed: " + platform::describe_failure(end)};
    return Failed{"Screen capture failed: " + bytes.error_text(true) + ". " + err_text};
  }
  auto img = common::decode_image(reinterpret_cast<const uint8_t*>(bytes.data.data()), bytes.data.size());
  if (!img) return Failed{"read capture: " + img.error()};
  return std::move(*img);
}

struct Job {
  App& app;
  platform::CaptureRequest request;
};

Outcome capture_step(const platform::CaptureRequest& request) {
  if (!platform::capture_available()) return Failed{CAPTURE_NOT_ALLOWED};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return Failed{"second time provided was later than self"};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();

  // TMPDIR as given: a folder that is not there fails below with its own text.
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path tmp = tmpdir && *tmpdir ? tmpdir : "/tmp";
  const fs::path dir = tmp / ("morvane-" + std::to_string(::getpid()) + "-" + std::to_string(ns));
  // Private and never pre-existing: another user cannot plant the file we read.
  if (::mkdir(dir.c_str(), 0700) != 0) return Failed{"capture directory: " + common::os_error(errno)};
  const fs::path file = dir / "capture.png";

  Outcome outcome = Cancelled{};
  auto end = platform::run_capture(file.string(), request);
  if (!end)
    outcome = Failed{end.error()};
  else
    outcome = outcome_of_file(file, *end);

  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
  return outcome;
}

void capture_worker(App& app, const platform::CaptureRequest& request) {
  // Before the selection tool takes the focus: the program the shot is of.
  const std::string source_app = app.shell().active_window_class();
  Outcome outcome = capture_step(request);
  if (auto* img = std::get_if<common::Image>(&outcome)) {
    const auto cfg = config::current();
    // Reports its own failures; the shot is shown regardless.
    auto stored = history::save_shot(*img, {cfg->history.max_items, cfg->history.save_text}, source_app);
    open_beautify(app, std::move(*img));
    // Read in the background at the lowest priority, once the window is on
    // its way: the text must never hold up the shot.
    if (stored && cfg->history.save_text) app.recognition().enqueue(*stored);
  } else if (auto* failed = std::get_if<Failed>(&outcome)) {
    common::report("[screenshot] " + failed->text);
    if (platform::capture_available())
      app.shell().message_dialog("Morvane", failed->text);  // handed to the main thread, not waited for
    else
      open_onboarding(app);
  }
  app.state().busy.store(false);
}

void* worker_entry(void* arg) {
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  capture_worker(job->app, job->request);
  return nullptr;
}

}  // namespace

void start_capture(App& app, platform::CaptureMode mode) {
  if (!platform::capture_available()) {
    open_onboarding(app);
    return;
  }
  if (app.state().busy.exchange(true)) {
    std::cerr << "[screenshot] already busy" << std::endl;
    return;
  }
  auto job = std::make_unique<Job>(Job{app, {mode, std::nullopt}});
  // Asked here, on the main thread, where the pointer is now.
  if (mode == platform::CaptureMode::Screen) job->request.screen = app.shell().screen_under_pointer();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, worker_entry, job.get());
  pthread_attr_destroy(&attr);
  if (rc == 0) job.release();  // the worker owns it now
  if (rc != 0) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace lib
