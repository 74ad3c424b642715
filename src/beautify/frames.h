#pragma once
// Window and phone frames: the geometry composition lays out, and the two
// chrome stages painted around the shot.
#include <cairo.h>

#include <string>
#include <string_view>

#include "beautify/settings.h"
#include "common/cairo.h"

namespace beautify {

// Phone drawings are designed on a screen this many units across its
// shorter side; every phone length below is a multiple of u / this.
inline constexpr float PHONE_DESIGN_UNIT = 440;

// A frame's outline around a shot of W x H, in layout units (source pixels):
// the window frames add a title bar of a share of the width, the phone puts
// the shot on a screen of fixed proportions inside a thin body.
struct FrameShape {
  float width = 0, height = 0;                                                // the outline
  float title = 0;                                                            // title bar height T (window frames)
  float radius = 0;                                                           // corner radius R of the outline
  float content_x = 0, content_y = 0, content_width = 0, content_height = 0;  // from the outline's corner
  float content_radius = 0;
  float u = 0;  // "ios": the screen's shorter side
  bool landscape = false;
};
FrameShape frame_shape(float W, float H, const Settings& s);

// Everything in output pixels.
struct FrameLayout {
  FrameKind kind = FrameKind::None;
  float x = 0, y = 0, width = 0, height = 0;  // the frame's outline
  float radius = 0;                           // corner radius R of the outline
  float title = 0;                            // title bar height T (window frames)
  // Where the shot goes: the content rectangle of a window, the picture of
  // "none", or the phone's screen.
  float content_x = 0, content_y = 0, content_width = 0, content_height = 0;
  float content_radius = 0;  // "none": the shot's corners; "ios": the screen's
  float u = 0;               // "ios": the screen's shorter side
  bool landscape = false;    // "ios"
};

// Chrome under the shot (window body, title bar, phone body) and over it
// (window border, status bar, camera island, glass). "none" draws nothing.
void frame_under(cairo_t* cr, const Settings& s, const FrameLayout& f);
void frame_over(cairo_t* cr, const Settings& s, const FrameLayout& f);

using common::rounded_rect_path;

// The window title as it fits `room` pixels at `px` (regular font): whole,
// or cut with "…", or empty when not even "…" fits.
std::string fit_title(std::string_view title, float px, float room);

// Whether the phone's status bar wants dark glyphs over what the canvas
// shows under it: the bar of the screen at (sx, sy) that is `width` wide.
bool status_glyphs_dark(cairo_surface_t* canvas, float sx, float sy, float width);

}  // namespace beautify
