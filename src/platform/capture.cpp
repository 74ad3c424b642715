/*
 * Takes a screenshot into a file by running an outside tool or asking the desktop portal.
 * probe_session describes the session, choose_backend picks the way from that description alone,
 * and run_capture_with carries it out under one deadline shared by all its steps. Tools go through
 * run_tool, which spawns them in their own process group, collects their output and reaps them; a
 * shared set of running groups lets kill_capture_children end them from another thread. A
 * cancelled selection comes back as a normal CaptureEnd with exit status 1 and no error text,
 * while tools that cannot start or overrun give an error.
 */
#include "platform/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/file.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/capture_portal.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) { return std::string(common::trim_space(s)); }

// Follows the shell's reading of PATH, where an empty entry means the current directory. The loop
// condition allows start to equal the length, so a trailing empty entry counts: "/bin:" tries
// "/bin" and then ".".
bool find_in_path(const std::string& name) {
  std::string path = env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st {};
    // The regular-file test is needed because directories usually pass the X_OK check as well.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool can_connect(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract socket name starts with a zero byte and has no terminator, so its length must be
  // exact; a file path is counted with its final zero instead. For the 17 bytes of
  // "/tmp/.X11-unix/X0" one extra byte is added either way, in front or behind.
  size_t off = abstract ? 1 : 0;
  if (path.size() + off >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path + off, path.data(), path.size());
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + off + path.size() + (abstract ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// DISPLAY is "[host]:N[.S]". A local display is reached through its socket;
// a remote one is taken on trust, since only a real X connection could tell.
bool x11_reachable() {
  std::string display = env("DISPLAY");
  // Searched from the right, because the host part may contain colons itself.
  size_t colon = display.rfind(':');
  if (display.empty() || colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  // Drops the screen number: ":0.1" leaves "0", so the socket looked for is X0.
  number = number.substr(0, number.find('.'));
  if (number.empty() || !std::all_of(number.begin(), number.end(), ::isdigit)) return false;
  if (!host.empty() && host != "unix") return true;
  const std::string socket = "/tmp/.X11-unix/X" + number;
  // The server may listen on the file socket, the abstract one or both, so either is enough.
  return is_socket(socket) || can_connect(socket, true);
}

bool wayland_reachable() {
  std::string name = env("WAYLAND_DISPLAY");
  // Falls back to the customary first socket name when the session says it is Wayland but names no
  // display.
  if (name.empty() && env("XDG_SESSION_TYPE") == "wayland") name = "wayland-0";
  if (name.empty()) return false;
  // An absolute name is used as it stands; a relative one is looked up in the runtime directory,
  // without which there is nothing to check.
  if (name[0] != '/') {
    std::string runtime = env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    name = runtime + "/" + name;
  }
  return is_socket(name);
}

std::string last_line(const std::string& text) {
  // Trimmed first, or the newline that usually ends a tool's output would make the last line
  // empty.
  const std::string t = trim(text);
  const size_t nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : trim(t.substr(nl + 1));
}

// Tells only that an address is set or the usual socket exists; no connection is made, so the bus
// may still fail to answer.
bool session_bus_known() {
  if (!env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  std::string runtime = env("XDG_RUNTIME_DIR");
  return !runtime.empty() && is_socket(runtime + "/bus");
}

// ---- running a tool ----

std::mutex children_mutex;
std::set<pid_t> children;  // process groups of running tools
// Set by kill_capture_children and not cleared again for the life of the process.
std::atomic<bool> quitting{false};

// How a tool ended: `status` is the exit code when `exited` is true, otherwise the number of the
// signal that killed it.
struct ToolRun {
  bool exited = false;
  int status = 0;
  std::string out;
  std::string err;
};

std::string no_answer(const std::string& tool, std::chrono::milliseconds timeout) {
  return tool + ": no answer after " + std::to_string(timeout.count() / 1000) + " s";
}

// The read ends of the child's standard output and error, once spawned.
struct ChildPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

common::Result<ChildPipes> open_pipes(const std::string& tool) {
  ChildPipes p;
  // Close-on-exec keeps these ends out of other tools started at the same time; a write end
  // inherited by one of them would hold back the end of file here.
  if (::pipe2(p.out, O_CLOEXEC) != 0) return common::err(tool + ": " + common::os_error(errno));
  if (::pipe2(p.err, O_CLOEXEC) != 0) {
    // Saved at once, since the close calls may change errno.
    int e = errno;
    ::close(p.out[0]);
    ::close(p.out[1]);
    return common::err(tool + ": " + common::os_error(e));
  }
  return p;
}

// Starts argv in a process group of its own (so that killing the group also
// ends whatever the tool started), standard input from /dev/null, output
// into the pipes, signals at their defaults. The write ends are closed here
// either way. Returns 0 or the spawn's error number.
int spawn_in_own_group(const std::vector<std::string>& argv, ChildPipes& pipes, pid_t& pid) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The duplicates made by dup2 do not carry close-on-exec, so the tool keeps descriptors 1 and 2
  // while the original ends close at its exec.
  posix_spawn_file_actions_adddup2(&fa, pipes.out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipes.err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, and so does the blocked mask; without this reset a
  // tool could be deaf to the SIGTERM sent on quitting.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose number is the child's own pid, which is why kill(-pid) reaches
  // the tool and its helpers.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc;
  {
    // Registered under the same lock as the spawn, so a quit can never miss it.
    std::lock_guard<std::mutex> lock(children_mutex);
    rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    if (rc == 0) children.insert(pid);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(pipes.out[1]);
  ::close(pipes.err[1]);
  return rc;
}

// Reads both pipes until the tool ends or the deadline passes, then reaps
// it (killing its group first when it overran) and closes the pipes.
// Returns the wait status; `timed_out` tells an overrun.
int collect_and_reap(pid_t pid, ChildPipes& pipes, ToolRun& run, Clock::time_point deadline, bool& timed_out) {
  pollfd fds[2] = {{pipes.out[0], POLLIN, 0}, {pipes.err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  // Non-blocking, so that drain can read until nothing is left and return, instead of hanging on a
  // quiet pipe.
  for (auto& f : fds) ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) | O_NONBLOCK);
  auto drain = [&] {
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      while (fds[i].fd >= 0) {
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, size_t(n));
        } else if (n == 0) {
          ::close(fds[i].fd);
          // Marks the pipe as finished: poll skips negative descriptors, the outer loop ends when
          // both are -1, and the final close passes over it.
          fds[i].fd = -1;
        } else {
          if (errno == EINTR) continue;
          break;  // EAGAIN: nothing more for now
        }
      }
    }
  };

  int status = 0;
  bool reaped = false;
  timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Rounded down to whole milliseconds, so less than one millisecond left already counts as an
    // overrun.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    ::poll(fds, 2, int(std::min<long long>(left.count(), 200)));
    drain();
    // A tool may leave a helper holding its pipes open; its own end decides.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      // The tool may have written more between the last read and its end; this picks up what is
      // still in the pipes.
      drain();
      break;
    }
  }
  // The negative pid addresses the whole group, so helpers the tool started end with it.
  if (timed_out) ::kill(-pid, SIGKILL);
  while (!reaped) {
    if (::waitpid(pid, &status, 0) == pid)
      reaped = true;
    else if (errno != EINTR)
      break;
  }
  {
    // Taken out only after the wait: kill_capture_children reads an empty set as the sign that the
    // tools have ended.
    std::lock_guard<std::mutex> lock(children_mutex);
    children.erase(pid);
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  return status;
}

// Runs argv to its end, collecting standard output and error. Returns the
// error text when it cannot be started or outlives `deadline`.
common::Result<ToolRun> run_tool(const std::vector<std::string>& argv, Clock::time_point deadline,
                                 std::chrono::milliseconds timeout) {
  // The deadline is what counts; `timeout` serves only the message, which names the full allowance
  // even when earlier steps used part of it.
  const std::string& tool = argv[0];
  auto pipes = open_pipes(tool);
  if (!pipes) return common::err(pipes.error());
  pid_t pid = 0;
  if (const int rc = spawn_in_own_group(argv, *pipes, pid); rc != 0) {
    ::close(pipes->out[0]);
    ::close(pipes->err[0]);
    return common::err(tool + ": " + common::os_error(rc));
  }
  ToolRun run;
  bool timed_out = false;
  const int status = collect_and_reap(pid, *pipes, run, deadline, timed_out);
  if (timed_out) return common::err(no_answer(tool, timeout));
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Error text ends up in messages, so it is made valid UTF-8 here; standard output stays as the
  // tool wrote it.
  run.err = lossy_utf8(run.err);
  return run;
}

CaptureEnd end_of(const std::string& tool, const ToolRun& run) { return {tool, run.exited, run.status, run.err}; }

// What a selection tool prints when the user presses Escape or right-clicks
// (slop and maim: "Selection was cancelled by keystroke or right-click.",
// slurp: "selection cancelled").
bool is_cancel_message(const std::string& err) {
  // Upper-cased to match any case, and both spellings are accepted.
  std::string t = upper(trim(err));
  return t.find("CANCELLED") != std::string::npos || t.find("CANCELED") != std::string::npos;
}

common::Result<CaptureEnd> run_maim(const std::string& path, const CaptureRequest& request, Clock::time_point deadline,
                                    std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {"maim", "-o", "-q"};
  if (request.mode == CaptureMode::Region) {
    // Placed right after the program name, giving "maim -s -o -q" and then the path. A region
    // request ignores `request.screen`.
    argv.insert(argv.begin() + 1, "-s");
  } else if (request.screen) {
    const ScreenArea& a = *request.screen;
    argv.push_back("-g");
    // Written as size and then offset: a 1920x1080 screen to the right of another of the same
    // width gives "1920x1080+1920+0".
    argv.push_back(std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
                   std::to_string(a.y));
  }
  argv.push_back(path);
  auto run = run_tool(argv, deadline, timeout);
  if (!run) return common::err(run.error());
  CaptureEnd end = end_of("maim", *run);
  // Exit status 1 with empty error text is the form a cancelled selection takes for the caller;
  // other failures keep their text.
  if (end.exited && end.status == 1 && is_cancel_message(end.err_text)) end.err_text.clear();
  return end;
}

// The output Sway has focused, which follows the pointer from output to
// output; empty when the compositor is not Sway or does not say.
std::string sway_focused_output(Clock::time_point deadline, std::chrono::milliseconds timeout) {
  // SWAYSOCK is set inside a Sway session, so swaymsg is not started under other compositors. Any
  // failure here gives an empty name rather than an error, and the capture goes on without it.
  if (env("SWAYSOCK").empty() || !find_in_path("swaymsg")) return "";
  auto run = run_tool({"swaymsg", "-t", "get_outputs", "-r"}, deadline, timeout);
  if (!run || !run->exited || run->status != 0) return "";
  const auto outputs = common::json::Value::parse(run->out, nullptr, false);
  if (!outputs.is_array()) return "";
  for (const auto& o : outputs)
    if (o.is_object() && o.contains("focused") && o["focused"].is_boolean() && o["focused"].get<bool>() &&
        o.contains("name") && o["name"].is_string())
      return o["name"].get<std::string>();
  return "";
}

common::Result<CaptureEnd> run_grim_screen(const std::string& path, Clock::time_point deadline,
                                           std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {"grim", "-t", "png"};
  // The query uses up part of the same deadline. Without an output name, grim takes all outputs in
  // one picture.
  if (const std::string output = sway_focused_output(deadline, timeout); !output.empty()) {
    argv.push_back("-o");
    argv.push_back(output);
  }
  argv.push_back(path);
  auto grab = run_tool(argv, deadline, timeout);
  if (!grab) return common::err(grab.error());
  return end_of("grim", *grab);
}

common::Result<CaptureEnd> run_slurp_grim(const std::string& path, Clock::time_point deadline,
                                          std::chrono::milliseconds timeout) {
  // The deadline covers the user's selection and the grab together, so a slow choice leaves grim
  // less time.
  auto select = run_tool({"slurp"}, deadline, timeout);
  if (!select) return common::err(select.error());
  if (!select->exited || select->status != 0) {
    CaptureEnd end = end_of("slurp", *select);
    if (end.exited && is_cancel_message(end.err_text)) {
      // Brought to the same form as a cancelled maim, whatever non-zero status slurp ended with.
      end.status = 1;
      end.err_text.clear();
    }
    return end;
  }
  const std::string geometry = trim(select->out);
  // A successful end that names no region is treated as a cancel as well, since grim would have no
  // area to take.
  if (geometry.empty()) return CaptureEnd{"slurp", true, 1, ""};
  // The geometry contains a space, as in "10,20 300x200", but stays one argument because no shell
  // is involved.
  auto grab = run_tool({"grim", "-t", "png", "-g", geometry, path}, deadline, timeout);
  if (!grab) return common::err(grab.error());
  return end_of("grim", *grab);
}

}  // namespace

// Copies valid UTF-8 unchanged and puts U+FFFD in place of each broken piece, so the result is
// valid for any input, also when a character is cut off at the end.
std::string lossy_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start a
    // character, such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    if (ok && len > 1) {
      // Keeps the payload bits of the lead byte, five, four or three for lengths 2, 3 and 4. For
      // C3 A9 that is 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
      uint32_t cp = c & (0x7F >> len);
      for (size_t k = 1; k < len && ok; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
      // Overlong forms, surrogates and values beyond Unicode are invalid too.
      static const uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
      // Checks against the smallest value that needs this length: C0 80 decodes to 0, which is
      // below 0x80, and is refused.
      if (ok && (cp < min_cp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // U+FFFD in UTF-8. The bytes E2 82 41 become one replacement and then "A": 82 is skipped
      // with its lead byte, and 41 is read afresh.
      out += "\xEF\xBF\xBD";
      ++i;
      // A broken multi-byte sequence counts as one replacement up to the next lead byte.
      while (i < n && (p[i] & 0xC0) == 0x80 && c >= 0xC0) ++i;
    }
  }
  return out;
}

CaptureSession probe_session() {
  CaptureSession s;
  s.x11 = x11_reachable();
  s.wayland = wayland_reachable();
  s.session_bus = session_bus_known();
  // Upper-cased because portal_desktop compares with upper-case names.
  s.desktop = upper(env("XDG_CURRENT_DESKTOP"));
  // Stored as functions and not called yet, so the portal is asked only if choose_backend reaches
  // that question.
  s.has_tool = find_in_path;
  s.portal_screenshot = portal_offers_screenshot;
  return s;
}

namespace {

bool portal_desktop(const CaptureSession& s) {
  // Searched as a substring, because the variable may hold a list such as "ubuntu:GNOME".
  return s.desktop.find("GNOME") != std::string::npos || s.desktop.find("KDE") != std::string::npos;
}

}  // namespace

// Wayland is decided first, even when an X display is reachable too, so maim is chosen only in a
// session without Wayland.
CaptureBackend choose_backend(const CaptureSession& s) {
  auto has = [&](const char* tool) { return s.has_tool && s.has_tool(tool); };
  const bool slurp = has("slurp"), grim = has("grim");
  // The cheap bus check comes first, and the portal itself is asked only when it passes.
  auto portal = [&] { return s.session_bus && s.portal_screenshot && s.portal_screenshot(); };
  if (s.wayland) {
    // GNOME and KDE refuse the wlroots screencopy protocol; the portal is
    // their way in. Other compositors are tried with slurp and grim first.
    if (portal_desktop(s)) {
      if (portal()) return CaptureBackend::Portal;
      return slurp && grim ? CaptureBackend::SlurpGrim : CaptureBackend::None;
    }
    if (slurp && grim) return CaptureBackend::SlurpGrim;
    // Half of the pair means the user meant it; a wlroots portal would take
    // the whole screen where a region was asked for.
    if (slurp || grim) return CaptureBackend::None;
    return portal() ? CaptureBackend::Portal : CaptureBackend::None;
  }
  if (s.x11 && has("maim")) return CaptureBackend::Maim;
  return CaptureBackend::None;
}

std::string backend_name(CaptureBackend backend) {
  switch (backend) {
    case CaptureBackend::Maim: return "maim";
    case CaptureBackend::SlurpGrim: return "slurp and grim";
    case CaptureBackend::Portal: return "the desktop portal (xdg-desktop-portal)";
    case CaptureBackend::None: break;
  }
  return "none";
}

// Meant for a session where choose_backend found nothing: without Wayland it reports maim as
// missing and does not look for it again.
std::string capture_setup_hint(const CaptureSession& s) {
  auto has = [&](const char* tool) { return s.has_tool && s.has_tool(tool); };
  if (!s.wayland && !s.x11) return "Morvane не видит ни X11, ни Wayland: снимать экран нечем.";
  if (!s.wayland) {
    return "Не найдена программа «maim». Установите пакет «maim» (в Debian и Ubuntu: sudo apt install maim).";
  }
  const bool slurp = has("slurp"), grim = has("grim");
  std::string found;
  // Filled only when exactly one of the pair is present, and put in front of whichever advice
  // follows.
  if (slurp != grim)
    found =
        std::string("Найдена только «") + (slurp ? "slurp" : "grim") + "», нет «" + (slurp ? "grim" : "slurp") + "». ";
  if (portal_desktop(s)) {
    const bool kde = s.desktop.find("KDE") != std::string::npos;
    const char* package = kde ? "xdg-desktop-portal-kde" : "xdg-desktop-portal-gnome";
    std::string text = s.session_bus ? "Портал рабочего стола не предлагает снимки экрана. "
                                     : "Нет сеансовой шины D-Bus, через которую работает портал рабочего стола. ";
    return found + text + "Установите пакеты «xdg-desktop-portal» и «" + package +
           "» (sudo apt install xdg-desktop-portal " + package + ") и войдите в сеанс заново.";
  }
  return found +
         "Для Sway, Hyprland и других композиторов wlroots установите пакеты «slurp» и «grim» (sudo apt install "
         "slurp grim).";
}

std::string describe_failure(const CaptureEnd& end) {
  // With no process there is no exit status to report, only the text.
  if (!end.process) return end.tool + ": " + trim(end.err_text);
  if (!end.exited) {
    // sigdescr_np returns null for a number it does not know; the number then stands alone.
    const char* name = ::sigdescr_np(end.status);
    return end.tool + " was killed by signal " + std::to_string(end.status) +
           (name ? std::string(" (") + name + ")" : std::string());
  }
  // Only the last line of the error output is added, as in "grim ended with exit status 1: some
  // reason".
  std::string text = end.tool + " ended with exit status " + std::to_string(end.status);
  if (const std::string line = last_line(end.err_text); !line.empty()) text += ": " + line;
  return text;
}

bool capture_available() { return choose_backend(probe_session()) != CaptureBackend::None; }

common::Result<CaptureEnd> run_capture(const std::string& path, const CaptureRequest& request,
                                       std::chrono::milliseconds timeout) {
  return run_capture_with(choose_backend(probe_session()), path, request, timeout);
}

common::Result<CaptureEnd> run_capture_with(CaptureBackend backend, const std::string& path,
                                            const CaptureRequest& request, std::chrono::milliseconds timeout) {
  // Fixed once here, so a way that runs several tools cannot take `timeout` for each of them.
  const auto deadline = Clock::now() + timeout;
  const bool screen = request.mode == CaptureMode::Screen;
  switch (backend) {
    case CaptureBackend::Maim: return run_maim(path, request, deadline, timeout);
    case CaptureBackend::SlurpGrim:
      return screen ? run_grim_screen(path, deadline, timeout) : run_slurp_grim(path, deadline, timeout);
    case CaptureBackend::Portal: {
      auto end = portal_capture(path, !screen, deadline);
      // The portal's time-out marker is reworded to match what an overrunning tool reports; its
      // other errors pass through unchanged.
      if (!end && end.error() == PORTAL_TIMED_OUT) return common::err(no_answer(PORTAL_TOOL, timeout));
      return end;
    }
    case CaptureBackend::None: break;
  }
  return common::err("capture: no capture tool for this session");
}

bool capture_quitting() { return quitting.load(); }

// Ends captures still running: the portal requests first, then the tools, with SIGTERM and, for
// those left, SIGKILL. It can block for about 200 ms, 20 rounds of 10 ms, and returns early once
// the set is empty.
void kill_capture_children() {
  quitting.store(true);
  portal_cancel_all();
  std::vector<pid_t> groups;
  {
    std::lock_guard<std::mutex> lock(children_mutex);
    // Copied so that the lock is not held while signalling and waiting; the workers need it to
    // take their tools out of the set.
    groups.assign(children.begin(), children.end());
  }
  if (groups.empty()) return;
  for (pid_t g : groups) ::kill(-g, SIGTERM);
  // The waiting workers reap what ends; give the tools a moment to let go of
  // their grabs, then make sure nothing outlives the program.
  for (int i = 0; i < 20; ++i) {
    {
      std::lock_guard<std::mutex> lock(children_mutex);
      if (children.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(children_mutex);
  // Reads the set again instead of the copy, so groups already reaped and removed are not
  // signalled.
  for (pid_t g : children) ::kill(-g, SIGKILL);
}

}  // namespace platform
