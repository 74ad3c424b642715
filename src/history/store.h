#pragma once
// Past shots on disk: one PNG per shot in the "history" folder of the data
// directory, optionally with a compact JSON sidecar beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace history {

// Milliseconds since the epoch; sidecars written elsewhere may hold numbers
// beyond 64 bits, so the stored form is 128 bits wide.
using u128 = unsigned __int128;

struct TextLine {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  std::string text;

  bool operator==(const TextLine&) const = default;

  template <class V, class S> static void fields(V& v, S& s) {
    v("x", s.x);
    v("y", s.y);
    v("w", s.w);
    v("h", s.h);
    v("text", s.text);
  }
};

// The sidecar record.
struct Meta {
  u128 ts = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  std::string text;
  std::vector<TextLine> lines;
  std::string source_app;

  bool operator==(const Meta&) const = default;

  // The sidecar's keys in their written order; `encode_meta` and
  // `decode_meta` spell them out, a test holds them to this list.
  template <class V, class S> static void fields(V& v, S& s) {
    v("ts", s.ts);
    v("w", s.w);
    v("h", s.h);
    v("text", s.text);
    v("lines", s.lines);
    v("source_app", s.source_app);
  }
};

// "history" in the data directory, created with its ancestors when missing.
// Error: "mkdir {}: {}".
common::Result<std::filesystem::path> history_dir();

// What the store keeps: the configuration's history section as it needs it.
struct Keeping {
  uint64_t max_items = 50;
  bool save_text = true;
};

// Stores the shot as "shot_<ms>.png" (plus its sidecar when text may be
// saved, naming the program it was taken from) and prunes the folder to
// `max_items`. The shot appears under its name only once it is whole.
// Failures are reported, never returned: the caller goes on with the shot
// either way. The path of the stored shot, when it was stored.
std::optional<std::filesystem::path> save_shot(const common::Image& img, const Keeping& keep,
                                               std::string_view source_app = {});

// Every entry whose name has the extension "png" (lower case), in directory
// order. Error: "read history: {}".
common::Result<std::vector<std::filesystem::path>> list_shots(const std::filesystem::path& dir);

// Newest modification time first, to the nanosecond; entries without a
// readable time last; stable.
std::vector<std::filesystem::path> sort_newest_first(std::vector<std::filesystem::path> paths);

// Keeps the newest max(limit, 1) shots and removes the rest with their
// sidecars. Any failure only leaves files for the next prune.
void prune(const std::filesystem::path& dir, uint64_t limit);

// Decodes with the format the extension names (any case); the error is the
// decoder's or the system's own text.
common::Result<common::Image> decode_by_extension(const std::filesystem::path& path);
// The same for the bytes of a file already read.
common::Result<common::Image> decode_by_extension(const std::filesystem::path& path, std::string_view bytes);
// The same with the error "load history: {}".
common::Result<common::Image> load_shot(const std::filesystem::path& path);

// The same path with its extension replaced by "json" (added when none).
std::filesystem::path sidecar_path(const std::filesystem::path& shot);

// The extension of a file name: the text after its last dot, none when the
// name has no dot or only a leading one.
std::string_view extension_of(std::string_view file_name);

// Compact sidecar text with the keys in their fixed order.
std::string encode_meta(const Meta& meta);
// Strict reading: a key given twice, a value of the wrong type or a line
// missing one of its keys makes the whole sidecar unreadable.
common::Result<Meta> decode_meta(std::string_view text);
// Reads the sidecar of a shot. Errors: the system's or the decoder's text.
common::Result<Meta> read_sidecar(const std::filesystem::path& shot);

// ---- Recognised text ------------------------------------------------------

// What a shot's sidecar held before its text was read: nothing, or these
// bytes. Error: the system's text when it exists but cannot be read.
struct SidecarState {
  bool exists = false;
  std::string bytes;

  bool operator==(const SidecarState&) const = default;
};
common::Result<SidecarState> sidecar_state(const std::filesystem::path& shot);

enum class TextStored {
  Written,
  Changed,   // the sidecar no longer held what it held before: left alone
  ShotGone,  // the shot was deleted meanwhile: no sidecar made for it
};

// Writes `meta` as the shot's sidecar through a temporary file in the same
// folder and a rename, so that a reader sees the old sidecar or the new one,
// never a part. Only while the shot is there and its sidecar still holds
// what `before` says (a sidecar that was absent is only ever created, never
// replaced); the check and the rename are not one step, so a change in the
// instant between them can still be overwritten. Errors: "sidecar: {}" (the
// system error).
common::Result<TextStored> store_text(const std::filesystem::path& shot, const SidecarState& before, const Meta& meta);

std::string u128_to_string(u128 v);
// Decimal digits only, with an optional leading "+"; false when empty or
// beyond 128 bits.
bool parse_u128(std::string_view text, u128& out);

}  // namespace history
