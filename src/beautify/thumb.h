#pragma once
// Small pictures of a style for the beautify window's style list.
#include <optional>

#include "beautify/pictures.h"
#include "beautify/settings.h"
#include "common/geometry.h"
#include "common/image.h"

namespace beautify {

// The shot a set of thumbnails is made from: the crop cut out of the source
// image and shrunk for the thumbnail side, and the factor k it was shrunk by.
struct ThumbShot {
  common::Image shot;
  float k = 1.0f;
};

// Nothing when the image or the limited crop has a zero side.
std::optional<ThumbShot> thumb_shot(const common::Image& img, const std::optional<common::PixelRect>& crop,
                                    uint32_t side);

// The style rendered over an already prepared shot: lengths that are meant
// in source pixels shrink with the shot, then the canvas fits `side`; the
// watermark is drawn, the ink is not. `pictures` are the style's picture
// files as read for it (load_style_pictures).
std::optional<common::Image> render_thumb(const ThumbShot& shot, const Settings& s, uint32_t side,
                                          const StylePictures& pictures = {});

// Both steps at once.
std::optional<common::Image> render_thumb(const common::Image& img, const Settings& s,
                                          const std::optional<common::PixelRect>& crop, uint32_t side,
                                          const StylePictures& pictures = {});

}  // namespace beautify
