/*
 * Turns a fixed table of looks into complete settings, and the built-in wallpapers into small
 * pictures to choose from. Each row is laid over a fresh copy of the caller's settings, so
 * whatever a look does not set, such as the watermark, carries over. The results own their strings
 * and keep no link to the table.
 */
#include "beautify/styles.h"

#include "beautify/background.h"
#include "beautify/wallpapers.h"

namespace beautify {
namespace {

// Rows fill these members by position, so swapping two of the floats would still compile and
// silently change every look.
struct Look {
  const char* name;
  BgKind kind;
  const char* image;       // wallpaper key or empty
  std::vector<Rgb> stops;  // empty: the shot's automatic colours
  float angle, blur, dim, padding, radius, shadow_blur;
  uint8_t shadow_alpha;
  float shadow_dy;
  FrameKind frame;
  bool frame_light;
  std::optional<float> aspect;
  std::optional<CanvasSize> canvas_size;
};

const std::vector<Look>& looks() {
  // clang-format off
  static const std::vector<Look> table = {
      {"Воздух", BgKind::Image, "pastel", {{244, 246, 251}, {226, 231, 242}}, 135, 6, 0, 0.09f, 14, 48, 70, 22,
       FrameKind::None, false, std::nullopt, std::nullopt},
      {"Под снимок", BgKind::Linear, "", {}, 135, 0, 0, 0.1f, 14, 50, 95, 22, FrameKind::MacOs, true, std::nullopt,
       std::nullopt},
      {"Сонома", BgKind::Image, "sonoma", {{59, 90, 246}, {168, 85, 247}}, 135, 0, 0, 0.1f, 14, 60, 140, 28,
       FrameKind::MacOs, false, std::nullopt, std::nullopt},
      {"Ночь", BgKind::Image, "midnight", {{17, 24, 39}, {8, 8, 18}}, 135, 0, 0, 0.1f, 14, 64, 180, 30,
       FrameKind::Windows, false, std::nullopt, std::nullopt},
      {"Закат", BgKind::Linear, "", {{255, 94, 98}, {255, 153, 102}, {255, 214, 130}}, 120, 0, 0, 0.08f, 18, 44, 110,
       22, FrameKind::None, false, std::nullopt, std::nullopt},
      {"Пост 4:5", BgKind::Image, "peach", {{250, 234, 242}, {196, 181, 253}}, 135, 0, 0, 0.08f, 16, 40, 80, 18,
       FrameKind::None, false, 0.8f, CanvasSize{1080, 1350}},
  };
  // clang-format on
  return table;
}

}  // namespace

std::vector<std::pair<std::string, Settings>> styled(const Settings& current, const common::Image& img) {
  std::vector<std::pair<std::string, Settings>> out;
  for (const Look& l : looks()) {
    Settings s = current;
    s.bg_kind = l.kind;
    // Empty stops mean the colours come from the shot, so only such a row pays for auto_stops.
    s.bg_stops = l.stops.empty() ? auto_stops(img) : l.stops;
    s.bg_angle = l.angle;
    // "sonoma" becomes "wallpaper:sonoma"; an empty key clears the picture left in the current
    // settings.
    s.bg_image = *l.image ? std::string("wallpaper:") + l.image : std::string();
    s.bg_blur = l.blur;
    s.bg_dim = l.dim;
    s.padding = l.padding;
    s.radius = l.radius;
    s.shadow_blur = l.shadow_blur;
    s.shadow_alpha = l.shadow_alpha;
    s.shadow_dy = l.shadow_dy;
    s.frame = l.frame;
    s.frame_light = l.frame_light;
    // These two have no column in the table; without the reset the user's own choice would leak
    // into each look.
    s.bare = false;
    s.square = false;
    // An empty optional is copied too and so removes a ratio or canvas size set earlier.
    s.aspect = l.aspect;
    s.canvas_size = l.canvas_size;
    out.emplace_back(l.name, std::move(s));
  }
  return out;
}

std::vector<WallpaperThumb> wallpaper_thumbs(uint32_t width, uint32_t height) {
  std::vector<WallpaperThumb> out;
  for (const Wallpaper& wp : wallpapers()) out.push_back({wp.key, wp.name, wallpaper_image(wp, width, height, 0)});
  return out;
}

}  // namespace beautify
