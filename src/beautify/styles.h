#pragma once
// The six ready-made styles and the wallpaper thumbnails of the beautify
// window.
#include <string>
#include <utility>
#include <vector>

#include "beautify/settings.h"
#include "common/image.h"

namespace beautify {

// Six (name, settings) pairs, each the current settings with the style's
// seventeen look fields replaced. `img` is the current shot; only "Под
// снимок" reads it (for its automatic colours).
std::vector<std::pair<std::string, Settings>> styled(const Settings& current, const common::Image& img);

struct WallpaperThumb {
  std::string key;
  std::string name;
  common::Image image;
};

// One unblurred picture of width x height per wallpaper, in table order.
std::vector<WallpaperThumb> wallpaper_thumbs(uint32_t width, uint32_t height);

}  // namespace beautify
