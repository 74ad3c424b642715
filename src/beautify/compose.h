#pragma once
// Composition: a source shot and a `Settings` record become the finished
// picture. A pure function of its arguments: the stages are source
// rectangle, layout, background, shadow, frame under, shot, frame over, ink
// and watermark, each reading only what it is handed.
#include <mutex>
#include <optional>
#include <span>

#include "annotations/model.h"
#include "beautify/frames.h"
#include "beautify/pictures.h"
#include "beautify/settings.h"
#include "common/geometry.h"
#include "common/image.h"
#include "common/result.h"

namespace beautify {

// Preview fits the canvas into a side length for the window; export renders
// at the style's scale or canvas size.
enum class Mode : uint8_t { Preview, Export };

// The shot as a preview last drew it, resampled to its place. A slider that
// leaves the geometry alone (shadow, colours, radius) draws the shot again
// from these rows instead of resampling the whole shot. Its owner clears it
// whenever the image the views point into changes.
struct ShotCache {
  std::mutex mu;
  // What the rows were made from: the shot's pixels and where they went.
  const uint8_t* px = nullptr;
  uint32_t w = 0, h = 0;
  size_t stride = 0;
  std::optional<bool> opaque;  // of that shot
  int gw = 0, gh = 0;
  double scale_x = 0, offset_x = 0, scale_y = 0, offset_y = 0;
  common::Pixels rows;  // gw x gh premultiplied, empty when none are kept
  uint64_t reused = 0;  // how often the rows were drawn again

  void clear() {
    std::lock_guard lock(mu);
    px = nullptr;
    opaque.reset();
    rows = {};
  }
};

struct ComposeInputs {
  Mode mode = Mode::Export;
  uint32_t max_side = 0;  // preview only: the longer side fits this many pixels
  std::optional<common::PixelRect> crop;
  std::span<const annotations::InkItem> ink;  // in source-shot pixels
  // The style's picture files as read before composing (load_style_pictures):
  // composing reads no file.
  StylePictures pictures;
  // The background picture scaled to the canvas, kept for the next
  // composition of the same size; none scales it for this one alone.
  Pictures* picture_cache = nullptr;
  // Previews only: the shot's resampled rows to reuse; none resamples it.
  ShotCache* shot_cache = nullptr;
};

struct Composition {
  common::Image image;  // straight-alpha RGBA
  common::Placement placement;
};

// The geometry of one composition. Lengths without a suffix are layout
// units (source pixels); `frame` is in output pixels.
struct CanvasLayout {
  float frame_w = 0, frame_h = 0;  // the frame's outline
  float pad = 0;
  float cw = 0, ch = 0;  // canvas
  float s = 1;           // output scale
  uint32_t out_w = 0, out_h = 0;
  FrameLayout frame;
};

// Lays out a shot of w x h (both non-zero). Yields nothing when the output
// would be 0 wide or 2^29 or more.
std::optional<CanvasLayout> layout_canvas(uint32_t w, uint32_t h, const Settings& s, Mode mode, uint32_t max_side);

// The most pixels a composed picture may have: 640 MB as RGBA, and a window
// keeps a copy besides. A scale 4 export of a 5K screen fits.
inline constexpr uint64_t MAX_COMPOSED_PIXELS = 160'000'000;

// Every painting stage except ink and watermark: the part of a composition
// that a window can cache while only those two change. Errors: "picture too
// large: W×H (at most 160 megapixels)", and "render failed" when the source
// rectangle is empty or the canvas cannot be made.
common::Result<Composition> render_canvas(const common::Image& shot, const Settings& s, const ComposeInputs& in);

// The stages after the cached part: ink, then watermark. Error: "ink layer".
common::Status finish_composition(Composition& c, const Settings& s, const ComposeInputs& in);
// Whether those stages may draw anything: without, the cached part is the
// whole picture.
bool draws_over(const Settings& s, std::span<const annotations::InkItem> ink);

// A copy on fresh memory (big pictures on huge pages, which fault in
// faster than filling them costs).
Composition copy_composition(const Composition& c);

// The whole picture. Errors: those of `render_canvas`, "ink layer".
common::Result<Composition> compose(const common::Image& shot, const Settings& s, const ComposeInputs& in);

struct BorderColour {
  Rgb colour = {255, 255, 255};
  float fraction = 0;
};

// The dominant colour of the image's border and the share of border samples
// that match it.
BorderColour border_colour(const common::Image& img);

// The image without a uniform border (2 pixels of it kept), or the whole
// image when there is none to cut.
common::PixelRect trim_rect(const common::Image& img);

// The largest centred rectangle of `ratio` (width / height) in a w x h image,
// or none when the ratio is absent, not above 0.01, or a side is 0.
std::optional<common::PixelRect> ratio_crop(uint32_t w, uint32_t h, std::optional<double> ratio);

}  // namespace beautify
