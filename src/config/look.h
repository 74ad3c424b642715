#pragma once
// Between the configuration and the beautify window's style: the look the
// window starts from, and the look it saves into the active preset.
#include "beautify/settings.h"
#include "config/model.h"

namespace config {

// The watermark section and a style's watermark fields, pairwise:
// `f(section_field, settings_field)`. The section's `font_size` has no
// counterpart in a style, nor the style's `wm_scale` in the section.
template <class W, class S, class F> void for_each_watermark_pair(W& w, S& s, F&& f) {
  f(w.enabled, s.wm_enabled);
  f(w.text, s.wm_text);
  f(w.image_path, s.wm_image);
  f(w.position, s.wm_position);
  f(w.opacity, s.wm_opacity);
  f(w.margin, s.wm_margin);
  f(w.color, s.wm_color);
}

// The style the beautify window starts from when nothing was remembered:
// the active preset's look (the first preset when the name matches none,
// the "Sunset" look when there are none) with the watermark section, and
// every other field at its default.
beautify::Settings settings_from_config(const Config& cfg);

// The look of `s` into the active preset (no limits applied: the stored file
// keeps what the page chose) and its watermark into the section. A name
// that matches no preset changes only the watermark.
void save_look(Config& cfg, const beautify::Settings& s);

}  // namespace config
