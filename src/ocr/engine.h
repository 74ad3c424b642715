#pragma once
// Reading the text of a shot: its lines, each with its box in the shot's
// pixels, and the whole text. Tesseract does the reading, in the module
// morvane-ocr.so, opened on first use (backend.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace ocr {

class Backend;

struct Line {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  std::string text;

  bool operator==(const Line&) const = default;
};

struct Text {
  std::string text;  // the lines, one a line
  std::vector<Line> lines;
  float scale = 1;  // how much the shot was enlarged to be read
};

// The largest shot that is read (an 8K screen is 33 megapixels); small text
// is enlarged only while the enlarged picture stays within it too.
inline constexpr uint64_t MAX_PIXELS = 40'000'000;

// How long one shot may take before it is abandoned. Processor time of the
// reading thread is the cap that does not depend on how busy the machine is;
// the wall-clock cap bounds a starved low-priority thread.
struct Budget {
  std::chrono::milliseconds cpu{60'000};
  std::chrono::milliseconds wall{300'000};
  const std::atomic<bool>* stop = nullptr;  // set: abandon now
};

// The languages to read with: the wanted ones that are installed, in their
// order; with none of them, those of "rus" and "eng" that are installed.
std::vector<std::string> choose_languages(const std::vector<std::string>& wanted,
                                          const std::vector<std::string>& installed);

// One reader: it keeps its models loaded between shots. Use it from one
// thread at a time.
class Engine {
 public:
  // Opens the module (once per process) and makes a reader. Errors:
  // "recognition module: {}" (the loader's text, or that it was built for
  // another version).
  static common::Result<Engine> open();

  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;
  ~Engine();

  // Tags of the installed models, sorted. Error: "recognition languages: {}".
  common::Result<std::vector<std::string>> installed_languages();

  // Reads the shot with the languages chosen from `wanted`. Errors about the
  // machine, all starting "recognition " or "no recognition ": "no
  // recognition languages installed", "recognition languages: {}",
  // "recognition models {langs}: {}". About the shot: "shot too large to
  // read: {w}x{h}", "stopped" (the stop flag), "abandoned after {} s" or
  // "abandoned after {} s of processor time" (a cap), "recognise: {}".
  // An empty result is no error: a blank shot has no text.
  common::Result<Text> recognise(const common::Image& shot, const std::vector<std::string>& wanted,
                                 const Budget& budget = {});

 private:
  explicit Engine(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> backend_;
  std::string loaded_;
};

namespace detail {
// Where the module is looked for instead of beside the executable (tests).
void set_module_path(const std::string& path);
}  // namespace detail

}  // namespace ocr
