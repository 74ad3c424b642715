/*
 * Makes style previews in two steps: the shot is cropped and shrunk once, then each style is
 * composed over that small copy. The factor k links the steps, since it tells the second how far
 * to shrink lengths given in source pixels. The last overload runs both for a single picture; for
 * several styles, prepare the shot once and reuse it.
 */
#include "beautify/thumb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "beautify/compose.h"
#include "beautify/watermark.h"
#include "common/resample.h"

namespace beautify {
namespace {

// The crop kept inside the image as a composition keeps it: the corner moved
// in, the sides cut to what remains and raised to at least 1.
common::PixelRect limited_crop(const common::Image& img, const common::PixelRect& c) {
  common::PixelRect r;
  // The corner goes first because the sides are measured from it: on a 100 pixel wide image, x 120
  // and width 50 become x 99 and width 1. The image must not be empty, or the unsigned width - 1
  // would wrap round.
  r.x = std::min(c.x, img.width - 1);
  r.y = std::min(c.y, img.height - 1);
  r.width = std::max<uint32_t>(std::min(c.width, img.width - r.x), 1);
  r.height = std::max<uint32_t>(std::min(c.height, img.height - r.y), 1);
  return r;
}

common::Image cut(const common::Image& img, const common::PixelRect& r) {
  common::Image out(r.width, r.height);
  for (uint32_t y = 0; y < r.height; ++y) std::memcpy(out.row(y), img.at(r.x, r.y + y), size_t(r.width) * 4);
  return out;
}

}  // namespace

std::optional<ThumbShot> thumb_shot(const common::Image& img, const std::optional<common::PixelRect>& crop,
                                    uint32_t side) {
  if (img.empty()) return std::nullopt;
  const common::PixelRect r = crop ? limited_crop(img, *crop) : common::PixelRect{0, 0, img.width, img.height};
  if (!r.width || !r.height) return std::nullopt;
  ThumbShot out;
  // The longer side is kept at 1.5 times the thumbnail's, never enlarged: for side 200, a 3000 x
  // 2000 shot gets k = 0.1 and becomes 300 x 200.
  out.k = std::min(float(side) * 1.5f / float(std::max(r.width, r.height)), 1.0f);
  if (out.k < 1.0f) {
    // A very thin shot could round to nothing: 4 pixels at k = 0.1 give 0, raised to 1.
    const uint32_t w = std::max<uint32_t>(uint32_t(std::round(out.k * float(r.width))), 1);
    const uint32_t h = std::max<uint32_t>(uint32_t(std::round(out.k * float(r.height))), 1);
    // Without a crop the whole image is read in place instead of copied.
    out.shot = crop ? common::resize(cut(img, r), w, h, common::Filter::Triangle)
                    : common::resize(img, w, h, common::Filter::Triangle);
  } else {
    out.shot = crop ? cut(img, r) : img;
  }
  return out;
}

std::optional<common::Image> render_thumb(const ThumbShot& shot, const Settings& s, uint32_t side,
                                          const StylePictures& pictures) {
  Settings t = s;
  // At k = 0.1 a radius of 14 becomes 1.4; the padding is passed on unscaled.
  t.radius *= shot.k;
  t.shadow_blur *= shot.k;
  t.shadow_dy *= shot.k;
  ComposeInputs in{Mode::Preview, side};
  in.pictures = pictures;
  auto comp = render_canvas(shot.shot, t, in);
  if (!comp) return std::nullopt;
  // Drawn after composing, because it needs the scale the composition settled on.
  apply_watermark(comp->image, t, comp->placement.scale, pictures.watermark.image.get());
  return std::move(comp->image);
}

std::optional<common::Image> render_thumb(const common::Image& img, const Settings& s,
                                          const std::optional<common::PixelRect>& crop, uint32_t side,
                                          const StylePictures& pictures) {
  auto shot = thumb_shot(img, crop, side);
  if (!shot) return std::nullopt;
  return render_thumb(*shot, s, side, pictures);
}

}  // namespace beautify
