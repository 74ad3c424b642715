#pragma once
// Backgrounds: solid colour, linear and radial gradients, picture files and
// the built-in wallpapers; automatic colours for a shot; reading pictures.
#include <string>
#include <vector>

#include "beautify/canvas.h"
#include "beautify/pictures.h"
#include "beautify/settings.h"
#include "beautify/wallpapers.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

// Fills the whole canvas (opaque, output pixels). `picture` is the style's
// background picture as read from its file (load_background_picture);
// `cache` keeps it scaled for the next canvas of the same size. Never fails:
// a picture that is missing or a wallpaper that is unknown falls back to the
// first stop's colour.
void paint_background(const Canvas& canvas, const Settings& s, const LoadedPicture& picture = {},
                      Pictures* cache = nullptr);

// A wallpaper of exactly width x height (each raised to 1), blurred by
// `blur` (0-80), with its grain.
common::Image wallpaper_image(const Wallpaper& wp, uint32_t width, uint32_t height, float blur);

// Two or three gradient colours that suit the shot.
std::vector<Rgb> auto_stops(const common::Image& img);

// Reads a picture for the beautify window. Errors: "Не удалось открыть
// «name»: …" and "«name»: неподходящий размер W×H".
common::Result<common::Image> load_picture(const std::string& path);

}  // namespace beautify
