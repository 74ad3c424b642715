#pragma once
// The screenshots of the fixture pages (tests/ocr/fixtures, rendered by the
// test ocr_fixtures, or by bench/ocr_figures.sh) with every word on them and
// its box.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/codec.h"
#include "common/file.h"
#include "common/json.h"
#include "history/search.h"

namespace ocr_testing {

struct Word {
  std::string text;
  bool must = false;
  int x = 0, y = 0, w = 0, h = 0;
};

struct Fixture {
  std::string name;
  common::Image shot;
  std::vector<Word> words;
};

#ifdef MORVANE_OCR_FIXTURES
inline std::filesystem::path fixture_dir() { return MORVANE_OCR_FIXTURES; }
#endif

inline Fixture load_fixture(const std::filesystem::path& dir, const std::string& name) {
  Fixture f;
  f.name = name;
  auto img = common::decode_image_file((dir / (name + ".png")).string());
  if (!img) throw std::runtime_error(name + ".png: " + img.error() + " (the test ocr_fixtures renders it)");
  f.shot = std::move(*img);
  auto text = common::read_file(dir / (name + ".json"), common::TEXT_FILE_LIMIT);
  auto doc = common::json::parse(text.data);
  if (text.error || !doc) throw std::runtime_error(name + ".json cannot be read");
  for (const auto& w : (*doc)["words"])
    f.words.push_back({w["text"].get<std::string>(), w["must"].get<bool>(), w["x"].get<int>(), w["y"].get<int>(),
                       w["w"].get<int>(), w["h"].get<int>()});
  return f;
}

// A word as a search compares it, without the punctuation around it.
inline std::string bare(const std::string& word) {
  std::string s = history::normalize(word);
  auto punct = [](unsigned char c) { return c < 0x80 && !std::isalnum(c); };
  while (!s.empty() && punct(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && punct(static_cast<unsigned char>(s[b]))) ++b;
  // Typographic quotes and dashes that Tesseract likes to put around words.
  for (const char* mark : {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xC2\xAB", "\xC2\xBB"}) {
    const std::string m = mark;
    if (s.size() - b >= m.size() && s.compare(s.size() - m.size(), m.size(), m) == 0) s.resize(s.size() - m.size());
    if (s.size() - b >= m.size() && s.compare(b, m.size(), m) == 0) b += m.size();
  }
  return s.substr(b);
}

// The words of a recognised text, each without its punctuation.
inline std::vector<std::string> bare_words(const std::string& text) {
  std::vector<std::string> out;
  const std::string n = history::normalize(text);
  size_t i = 0;
  while (i < n.size()) {
    size_t j = n.find(' ', i);
    if (j == std::string::npos) j = n.size();
    if (j > i) out.push_back(bare(n.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

}  // namespace ocr_testing
