// The recognition module: Tesseract behind the backend of ocr/backend.h.
// Built as morvane-ocr.so; nothing else in the program links Tesseract.
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ocr/backend.h"

namespace ocr {
namespace {

// Lines whose median height is below this many pixels are read at twice the
// size: binarising small anti-aliased text breaks its strokes. Measured on
// the fixtures: at scale 1 their lines are 13 to 14 pixels high and gain
// words when enlarged; the same pages at scale 2 (23 to 27 pixels) lose
// words and take twice as long.
constexpr int SMALL_LINE = 20;
constexpr double LARGEST_ENLARGED = 40'000'000;
// Screens are about 96 dots per inch; Tesseract's size rules need a figure.
constexpr int SCREEN_DPI = 96;

struct PixFree {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

PixPtr to_pix(const GreyView& v) {
  PixPtr pix(pixCreate(int(v.width), int(v.height), 8));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (uint32_t y = 0; y < v.height; ++y) {
    l_uint32* line = data + size_t(y) * wpl;
    const uint8_t* src = v.pixels + size_t(y) * v.width;
    for (uint32_t x = 0; x < v.width; ++x) SET_DATA_BYTE(line, x, src[x]);
  }
  return pix;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const char* space = " \t\r\n\f\v";
  const size_t b = s.find_first_not_of(space);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

bool cancel_words(void* data, int) {
  const auto* interrupt = static_cast<const Interrupt*>(data);
  return interrupt->stop && interrupt->stop(interrupt->data);
}

class TesseractBackend : public Backend {
 public:
  TesseractBackend() { quiet(api_); }

  std::vector<std::string> languages(std::string& error) override {
    // Tesseract finds its data folder (TESSDATA_PREFIX, else where it was
    // built to look) only while it loads a language: asking for one that
    // cannot exist finds the folder and loads no model.
    tesseract::TessBaseAPI probe;
    quiet(probe);
    probe.Init(nullptr, "morvane-no-language", tesseract::OEM_LSTM_ONLY);
    std::vector<std::string> found;
    probe.GetAvailableLanguagesAsVector(&found);
    std::vector<std::string> out;
    for (auto& tag : found)
      if (tag != "osd" && tag != "equ") out.push_back(std::move(tag));
    std::sort(out.begin(), out.end());
    if (out.empty() && probe.GetDatapath() == nullptr) error = "no data folder";
    return out;
  }

  bool load(const std::string& languages, std::string& error) override {
    api_.End();
    quiet(api_);
    if (api_.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      error = "the models cannot be loaded from " + std::string(api_.GetDatapath() ? api_.GetDatapath() : "?");
      return false;
    }
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    return true;
  }

  RawResult recognise(const GreyView& view, const Interrupt& interrupt) override {
    RawResult out;
    PixPtr pix = to_pix(view);
    if (!pix) {
      out.error = "no memory for the picture";
      return out;
    }
    api_.SetImage(pix.get());
    api_.SetSourceResolution(SCREEN_DPI);
    const int median = median_line_height();
    if (median == 0) return out;  // no text anywhere: a blank shot
    if (interrupt.stop && interrupt.stop(interrupt.data)) {
      out.interrupted = true;
      return out;
    }

    PixPtr enlarged;
    if (median < SMALL_LINE && 4.0 * view.width * view.height <= LARGEST_ENLARGED) {
      enlarged.reset(pixScale(pix.get(), 2.0f, 2.0f));
      if (enlarged) {
        out.scale = 2;
        api_.SetImage(enlarged.get());
        api_.SetSourceResolution(SCREEN_DPI * 2);
      }
    }

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancel_words;
    monitor.cancel_this = const_cast<Interrupt*>(&interrupt);
    if (api_.Recognize(&monitor) != 0) {
      out.interrupted = interrupt.stop && interrupt.stop(interrupt.data);
      if (!out.interrupted) out.error = "the page could not be read";
      api_.Clear();
      return out;
    }
    collect_lines(out);
    api_.Clear();
    return out;
  }

 private:
  static void quiet(tesseract::TessBaseAPI& api) {
    // Tesseract reports on standard error ("Empty page!!", "Detected 10
    // diacritics"); the program reports what matters itself.
    api.SetVariable("debug_file", "/dev/null");
  }

  int median_line_height() {
    std::unique_ptr<tesseract::PageIterator> it(api_.AnalyseLayout());
    if (!it) return 0;
    std::vector<int> heights;
    do {
      int l, t, r, b;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) heights.push_back(b - t);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return std::max(1, heights[heights.size() / 2]);
  }

  void collect_lines(RawResult& out) {
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return;
    const double s = out.scale;
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      std::string line = trimmed(text.get());
      int l, t, r, b;
      if (line.empty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
      // Back to the shot's pixels; the box grows rather than cut a pixel off.
      const auto x0 = int32_t(std::floor(l / s)), y0 = int32_t(std::floor(t / s));
      const auto x1 = int32_t(std::ceil(r / s)), y1 = int32_t(std::ceil(b / s));
      out.lines.push_back({x0, y0, x1 - x0, y1 - y0, std::move(line)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace
}  // namespace ocr

extern "C" __attribute__((visibility("default"))) ocr::Backend* morvane_ocr_backend(int version) {
  if (version != ocr::BACKEND_VERSION) return nullptr;
  // Leptonica reports on standard error too ("Error in pixScanForForeground"
  // for a box at the edge); a failure that matters reaches the caller.
  setMsgSeverity(L_SEVERITY_NONE);
  // One thread: Tesseract's own threads spin while they wait, and on two
  // busy cores a 2880x1800 shot took 7.8 s with them against 2.0 s without.
  // Only Tesseract uses OpenMP in this process.
  omp_set_max_active_levels(0);
  return new ocr::TesseractBackend();
}
