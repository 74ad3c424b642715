#pragma once
// What the recognition module offers the program. The module
// (morvane-ocr.so) is the only part linked with Tesseract; the program opens
// it when the first shot is to be read, so that a machine without Tesseract
// still runs, and a tray that has read nothing maps none of it. Both sides are
// built together, so plain C++ types cross; the version refuses a stale
// module beside a newer executable.
#include <cstdint>
#include <string>
#include <vector>

namespace ocr {

inline constexpr int BACKEND_VERSION = 1;

// 8-bit grey pixels, rows top to bottom without gaps, dark text on light.
struct GreyView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Asked between words while a page is read: true abandons it. Layout
// analysis cannot be stopped; it is a small part of the time.
struct Interrupt {
  bool (*stop)(void* data) = nullptr;
  void* data = nullptr;
};

// One line of text with its box in the view's pixels.
struct RawLine {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  std::string text;
};

struct RawResult {
  std::vector<RawLine> lines;
  // The factor the view was enlarged by before reading (small text).
  float scale = 1;
  bool interrupted = false;
  std::string error;  // non-empty: nothing was read
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The language tags whose models are installed, sorted; "osd" and "equ",
  // which are no languages, left out. Errors in `error`.
  virtual std::vector<std::string> languages(std::string& error) = 0;
  // Loads the models of "rus+eng" and the like; kept for every later page
  // until other languages are asked for.
  virtual bool load(const std::string& languages, std::string& error) = 0;
  virtual RawResult recognise(const GreyView& view, const Interrupt& interrupt) = 0;
};

}  // namespace ocr

// The module's one entry point: a new backend, or null when the module was
// built for another version.
extern "C" ocr::Backend* morvane_ocr_backend(int version);
using MorvaneOcrBackendFn = ocr::Backend* (*)(int version);
