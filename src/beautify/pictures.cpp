/*
 * Resolves the picture files a style refers to into decoded images, each paired with the stamp
 * that serves as its cache key. Both loaders stamp the file first, then decode only if the cache
 * holds no image for that stamp, and collect problems as text for the caller to report.
 */
#include "beautify/pictures.h"

#include <string_view>

#include "beautify/settings.h"
#include "beautify/wallpapers.h"
#include "common/codec.h"
#include "common/text.h"

#include <sys/stat.h>

namespace beautify {

FileStamp stamp_file(const std::string& path) {
  FileStamp out;
  out.path = path;
  struct stat st;
  // A failed stat keeps the path with zero times, so a file that appears later gets a different
  // stamp.
  if (::stat(path.c_str(), &st) != 0) return out;
  out.exists = true;
  out.sec = st.st_mtim.tv_sec;
  out.nsec = st.st_mtim.tv_nsec;
  return out;
}

using common::trim_space;

LoadedPicture load_background_picture(const Settings& s, Pictures* cache, std::vector<std::string>& problems) {
  LoadedPicture out;
  if (s.bare || s.bg_kind != BgKind::Image) return out;
  const std::string ref(trim_space(s.bg_image));
  if (ref.empty()) return out;
  // Only a prefix at the very start counts: "wallpaper:dunes" gives the name "dunes". Known or
  // not, a wallpaper returns without an image.
  if (ref.rfind("wallpaper:", 0) == 0) {
    const std::string name = ref.substr(10);
    if (!find_wallpaper(name)) problems.push_back("[beautify] unknown wallpaper: " + name);
    return out;
  }
  // Stamped before decoding: if the file changes in between, the next stamp differs and it is read
  // again.
  out.stamp = stamp_file(ref);
  if (!out.stamp.exists) return out;
  out.image = cached_or_made(
      cache ? &cache->background_file : nullptr, out.stamp, [&]() -> std::shared_ptr<const common::Image> {
        auto decoded = common::decode_image_file(ref);
        if (!decoded) {
          problems.push_back("[beautify] background image not readable: " + ref + ": " + decoded.error());
          // A null result is not cached, so the next composition tries the file again.
          return nullptr;
        }
        return std::make_shared<const common::Image>(std::move(*decoded));
      });
  return out;
}

LoadedPicture load_watermark_picture(const Settings& s, Pictures* cache, std::vector<std::string>& problems) {
  LoadedPicture out;
  const std::string path(trim_space(s.wm_image));
  if (!s.wm_enabled || path.empty()) return out;
  out.stamp = stamp_file(path);
  // A missing file is not skipped here: its decode fails and leads to the problem below.
  out.image =
      cached_or_made(cache ? &cache->watermark : nullptr, out.stamp, [&]() -> std::shared_ptr<const common::Image> {
        auto decoded = common::decode_image_file(path);
        if (!decoded || decoded->empty()) return nullptr;
        return std::make_shared<const common::Image>(std::move(*decoded));
      });
  if (!out.image) problems.push_back("[beautify] watermark image not readable: " + s.wm_image);
  return out;
}

StylePictures load_style_pictures(const Settings& s, Pictures* cache, std::vector<std::string>& problems) {
  // Braces evaluate left to right, so background problems come before watermark ones.
  return {load_background_picture(s, cache, problems), load_watermark_picture(s, cache, problems)};
}

}  // namespace beautify
