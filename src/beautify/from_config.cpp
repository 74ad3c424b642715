/*
 * Flattens the configuration into one Settings value: the chosen preset supplies the look, the
 * watermark section supplies the mark, and the remaining fields get fixed starting values.
 */
#include <cmath>

#include "beautify/settings.h"
#include "config/model.h"

namespace beautify {

Settings Settings::from_config(const config::Config& cfg) {
  const auto& presets = cfg.beautify.presets;
  // An active name that matches nothing falls back to the first preset, and an empty list to a
  // default-built one; among duplicate names the first wins. `p` may point here, so `fallback`
  // must live until the copying ends.
  Preset fallback;
  const Preset* p = presets.empty() ? &fallback : &presets.front();
  for (const auto& candidate : presets) {
    if (candidate.name == cfg.beautify.active_preset) {
      p = &candidate;
      break;
    }
  }

  Settings s;
  s.bg_kind = p->background.kind;
  s.bg_stops = p->background.stops;
  s.bg_angle = p->background.angle;
  s.bg_image = p->bg_image;
  s.bg_blur = p->bg_blur;
  s.bg_dim = p->bg_dim;
  s.padding = p->padding;
  s.radius = p->radius;
  s.shadow_blur = p->shadow_blur;
  s.shadow_alpha = p->shadow_alpha;
  s.shadow_dy = p->shadow_dy;
  s.frame = p->frame;
  s.auto_trim = p->auto_trim;
  s.center = p->center;
  s.square = p->square;
  s.frame_light = p->frame_light;
  s.aspect = p->aspect;
  s.canvas_size = p->canvas_size;
  // A scale of zero or NaN would make every export empty.
  s.scale = std::isnan(p->scale) ? 0.1f : std::max(p->scale, 0.1f);

  const auto& wm = cfg.watermark;
  s.wm_enabled = wm.enabled;
  s.wm_text = wm.text;
  s.wm_image = wm.image_path;
  s.wm_position = wm.position;
  s.wm_opacity = wm.opacity;
  s.wm_margin = wm.margin;
  s.wm_color = wm.color;
  s.wm_scale = 1.0f;

  // These don't depend on the configuration: each call starts them at the same values, and a
  // caller that wants others sets them on the result.
  s.status_bar = true;
  s.status_time = "9:41";
  s.status_carrier.clear();
  s.status_battery = 100;
  s.status_dark.reset();
  s.bare = false;
  s.phone_fill = false;
  s.phone_landscape = false;
  s.format = "png";
  s.quality = 92;
  s.frame_title.clear();
  return s;
}

}  // namespace beautify
