#pragma once
// The twelve built-in procedural wallpapers.
#include <string_view>
#include <vector>

#include "beautify/settings.h"

namespace beautify {

struct WallpaperBlob {
  float x, y;  // centre, fractions of the width and height
  float radius, strength;
  Rgb colour;
};

struct Wallpaper {
  const char* key;
  const char* name;
  float grain;
  Rgb base;
  std::vector<WallpaperBlob> blobs;
};

// In their fixed order.
const std::vector<Wallpaper>& wallpapers();
const Wallpaper* find_wallpaper(std::string_view key);

}  // namespace beautify
