#pragma once
// Window and phone frames: the geometry composition lays out, and the two
// chrome stages painted around the shot.
#include <cairo.h>

#include <string>
#include <string_view>

#include "beautify/settings.h"

namespace beautify {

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

// Adds a rounded rectangle as a closed path; the radius is limited to half
// of each side and at 0.01 or less gives square corners.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);

// The window title as it fits `room` pixels at `px` (regular font): whole,
// or cut with "…", or empty when not even "…" fits.
std::string fit_title(std::string_view title, float px, float room);

// Whether the phone's status bar wants dark glyphs over what the canvas
// shows under it: the bar of the screen at (sx, sy) that is `width` wide.
bool status_glyphs_dark(cairo_surface_t* canvas, float sx, float sy, float width);

}  // namespace beautify
