#pragma once
// Finding past shots by the text of their sidecars.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "history/store.h"

namespace history {

struct SearchItem {
  std::string path;  // valid UTF-8
  u128 ts = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  std::string preview;
  std::string text;
  std::string source_app;

  bool operator==(const SearchItem&) const = default;

  // The keys `item_to_json` writes, in its order.
  template <class V, class S> static void fields(V& v, S& s) {
    v("path", s.path);
    v("ts", s.ts);
    v("w", s.w);
    v("h", s.h);
    v("preview", s.preview);
    v("text", s.text);
    v("source_app", s.source_app);
  }
};

// The newest `max_items` shots, filtered and ranked by the query; an empty
// query keeps them all, newest first. Never fails: a missing folder or an
// unreadable sidecar only removes items or their text.
std::vector<SearchItem> search(std::string_view query, uint64_t max_items);

// One item as the pages receive it (keys path, ts, w, h, preview, text,
// source_app).
common::json::Value item_to_json(const SearchItem& item);

// ---- Pieces, exposed for tests --------------------------------------------

// Runs of white space become one space (none at either end), "Ё"/"ё" become
// "е", everything else takes its full lower-case mapping.
std::string normalize(std::string_view text);

// Score of one item's text and source application against a query.
int score(std::string_view query, std::string_view text, std::string_view source_app);

// The item for one shot from its path and its sidecar (absent: defaults).
SearchItem make_item(const std::filesystem::path& shot, const Meta& meta);

// The number in a name "shot_<digits>.ext"; 0 otherwise.
u128 ts_from_name(const std::filesystem::path& shot);

// The first non-blank line, trimmed and cut to 80 characters.
std::string preview_line(std::string_view text);

// Invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The file a listed path stands for. Items carry their paths as valid UTF-8,
// so a shot whose name is not comes back with U+FFFD where its bytes were:
// when the path does not exist as given, the one entry of its folder whose
// name reads the same that way is meant. Otherwise the path as given.
std::filesystem::path listed_file(const std::string& listed);

}  // namespace history
