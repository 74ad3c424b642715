#pragma once
// Decoded pictures a beautify window re-uses from one composition to the
// next: a slider move must not decode the background file again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  CachedPicture<BackgroundKey> background;
  CachedPicture<FileStamp> watermark;  // at the file's own size
};

// The file's path with its modification time; `exists` false when it
// cannot be looked at.
FileStamp stamp_file(const std::string& path);

// Through the cache when there is one, else made for this use alone.
template <class Key, class Make>
std::shared_ptr<const common::Image> cached_or_made(CachedPicture<Key>* cache, const Key& key, Make&& make) {
  return cache ? cache->get(key, make) : make();
}

}  // namespace beautify
