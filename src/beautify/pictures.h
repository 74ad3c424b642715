#pragma once
// The pictures a style names (a background picture, a watermark picture),
// read from their files before composing, so that composition itself reads
// no file and writes no log; and what a beautify window keeps of them from
// one composition to the next: a slider move must not decode a file again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"

namespace beautify {

// One remembered picture and the key it was made for. The lock is held while
// a missing picture is made, so two compositions never decode the same file
// at once.
template <class Key> class CachedPicture {
 public:
  template <class Make> std::shared_ptr<const common::Image> get(const Key& key, Make&& make) {
    std::lock_guard lock(mu_);
    if (key_ && *key_ == key && image_) return image_;
    std::shared_ptr<const common::Image> made = make();
    if (!made) return nullptr;
    key_ = key;
    image_ = made;
    return made;
  }

 private:
  std::mutex mu_;
  std::optional<Key> key_;
  std::shared_ptr<const common::Image> image_;
};

// A picture file as it was when read: a changed file is read again.
struct FileStamp {
  std::string path;
  int64_t sec = 0, nsec = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};

// The background at canvas size: a wallpaper (by key) or a picture file,
// scaled to cover the canvas and blurred.
struct BackgroundKey {
  bool wallpaper = false;
  FileStamp source;  // the wallpaper's key in `path` for wallpapers
  int w = 0, h = 0;
  float blur = 0;
  bool operator==(const BackgroundKey&) const = default;
};

struct Pictures {
  CachedPicture<BackgroundKey> background;   // at canvas size, as composed
  CachedPicture<FileStamp> background_file;  // at the file's own size
  CachedPicture<FileStamp> watermark;        // at the file's own size
};

// A picture file as read for one composition: no image when it could not be.
struct LoadedPicture {
  FileStamp stamp;
  std::shared_ptr<const common::Image> image;
};

// The file's path with its modification time; `exists` false when it
// cannot be looked at.
FileStamp stamp_file(const std::string& path);

// What composition is handed of the style's picture files.
struct StylePictures {
  LoadedPicture background;
  LoadedPicture watermark;
};

struct Settings;

// The style's background picture when it names a file (nothing for the
// other kinds and the wallpapers), read through `cache` when there is one.
// A missing file is left out quietly (the first stop shows); other problems
// are added to `problems` as the log says them: "[beautify] unknown
// wallpaper: NAME", "[beautify] background image not readable: PATH: REASON".
LoadedPicture load_background_picture(const Settings& s, Pictures* cache, std::vector<std::string>& problems);
// The style's watermark picture while the watermark is on and names one.
// Problem: "[beautify] watermark image not readable: PATH" (a missing file
// too: the mark falls back to its text).
LoadedPicture load_watermark_picture(const Settings& s, Pictures* cache, std::vector<std::string>& problems);
// Both.
StylePictures load_style_pictures(const Settings& s, Pictures* cache, std::vector<std::string>& problems);

// Through the cache when there is one, else made for this use alone.
template <class Key, class Make>
std::shared_ptr<const common::Image> cached_or_made(CachedPicture<Key>* cache, const Key& key, Make&& make) {
  return cache ? cache->get(key, make) : make();
}

}  // namespace beautify
