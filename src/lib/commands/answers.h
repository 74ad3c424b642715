#pragma once
// Answers of the beautify and settings commands that are records of their
// own; their field lists write them and the pages' types alike.
#include <cstdint>
#include <string>
#include <vector>

#include "beautify/settings.h"
#include "common/geometry.h"

namespace lib {

// `beautify_open`: the style the window starts from and the shot it shows.
struct BeautifyOpened {
  uint32_t width = 0, height = 0;
  beautify::Settings settings;
  bool can_trim = false;    // the shot has plain margins that trimming would remove
  bool can_center = false;  // its content is off centre within those margins

  template <class V, class S> static void fields(V& v, S& s) {
    v("width", s.width);
    v("height", s.height);
    v("settings", s.settings);
    v("can_trim", s.can_trim);
    v("can_center", s.can_center);
  }
};

// `beautify_preview`: the number of the stored preview and where the shot
// sits in it.
struct PreviewAnswer {
  uint64_t gen = 0;
  common::Placement placement;

  template <class V, class S> static void fields(V& v, S& s) {
    v("gen", s.gen);
    v("placement", s.placement);
  }
};

// One ready-made style of `beautify_styles`, its thumbnail as a data URL.
struct StyleThumb {
  std::string name;
  beautify::Settings settings;
  std::string thumb;

  template <class V, class S> static void fields(V& v, S& s) {
    v("name", s.name);
    v("settings", s.settings);
    v("thumb", s.thumb);
  }
};

// One built-in wallpaper of `beautify_wallpapers`; `value` goes into `bg_image`.
struct WallpaperThumb {
  std::string value, name, thumb;

  template <class V, class S> static void fields(V& v, S& s) {
    v("value", s.value);
    v("name", s.name);
    v("thumb", s.thumb);
  }
};

// `beautify_presets`: the preset names in order and the active one.
struct PresetList {
  std::vector<std::string> names;
  std::string active;

  template <class V, class S> static void fields(V& v, S& s) {
    v("names", s.names);
    v("active", s.active);
  }
};

// A kind of sensitive data the settings page offers.
struct SensitiveKind {
  std::string key, label;

  template <class V, class S> static void fields(V& v, S& s) {
    v("key", s.key);
    v("label", s.label);
  }
};

}  // namespace lib
