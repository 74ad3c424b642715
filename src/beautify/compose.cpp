#include "beautify/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "beautify/background.h"
#include "beautify/canvas.h"
#include "beautify/ink_stage.h"
#include "beautify/mask_bands.h"
#include "beautify/shadow.h"
#include "beautify/watermark.h"
#include "common/cairo.h"
#include "common/numeric.h"
#include "common/parallel.h"
#include "common/resample.h"

namespace beautify {
namespace {

using common::limit;

// Halves away from zero, as every layout number of the product is rounded.
float round_half_away(float v) { return std::round(v); }

// A window onto an RGBA image without copying it.
struct View {
  const uint8_t* px = nullptr;
  uint32_t w = 0, h = 0;
  size_t stride = 0;  // bytes
  const uint8_t* at(uint32_t x, uint32_t y) const { return px + size_t(y) * stride + size_t(x) * 4; }
};

View view_of(const common::Image& img) { return {img.pixels.data(), img.width, img.height, size_t(img.width) * 4}; }
View sub_view(const View& v, const common::PixelRect& r) { return {v.at(r.x, r.y), r.width, r.height, v.stride}; }

BorderColour border_colour_of(const View& v) {
  BorderColour out;
  if (!v.w || !v.h) return out;
  const uint32_t step = std::max<uint32_t>(std::max(v.w, v.h) / 128, 1);
  std::vector<const uint8_t*> samples;
  for (uint32_t x = 0; x < v.w; x += step) samples.push_back(v.at(x, 0)), samples.push_back(v.at(x, v.h - 1));
  for (uint32_t y = 0; y < v.h; y += step) samples.push_back(v.at(0, y)), samples.push_back(v.at(v.w - 1, y));
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> ch;
    ch.reserve(samples.size());
    for (const uint8_t* p : samples) ch.push_back(p[c]);
    std::nth_element(ch.begin(), ch.begin() + long(ch.size() / 2), ch.end());
    out.colour[c] = ch[ch.size() / 2];
  }
  size_t close = 0;
  for (const uint8_t* p : samples) {
    const int d = std::abs(p[0] - out.colour[0]) + std::abs(p[1] - out.colour[1]) + std::abs(p[2] - out.colour[2]);
    close += d < 25;
  }
  out.fraction = float(close) / float(samples.size());
  return out;
}

common::PixelRect trim_rect_of(const View& v) {
  const common::PixelRect whole{0, 0, v.w, v.h};
  if (v.w < 32 || v.h < 32) return whole;
  const BorderColour bc = border_colour_of(v);
  if (bc.fraction < 0.92f) return whole;
  const int br = bc.colour[0], bg = bc.colour[1], bb = bc.colour[2];
  auto content = [&](const uint8_t* p) { return std::abs(p[0] - br) + std::abs(p[1] - bg) + std::abs(p[2] - bb) > 24; };
  auto row_has = [&](uint32_t y) {
    const uint8_t* p = v.at(0, y);
    for (uint32_t x = 0; x < v.w; ++x, p += 4)
      if (content(p)) return true;
    return false;
  };
  uint32_t top = 0;
  while (top < v.h - 1 && !row_has(top)) ++top;
  uint32_t bottom = v.h - 1;
  while (bottom > top && !row_has(bottom)) --bottom;
  // Columns: the first and last content column over all rows, found row by
  // row so that memory is read in order.
  uint32_t left = v.w - 1;
  for (uint32_t y = 0; y < v.h && left > 0; ++y) {
    const uint8_t* p = v.at(0, y);
    for (uint32_t x = 0; x < left; ++x, p += 4)
      if (content(p)) {
        left = x;
        break;
      }
  }
  uint32_t right = left;
  for (uint32_t y = 0; y < v.h && right < v.w - 1; ++y) {
    for (uint32_t x = v.w - 1; x > right; --x)
      if (content(v.at(x, y))) {
        right = x;
        break;
      }
  }
  const uint32_t x = left >= 2 ? left - 2 : 0, y = top >= 2 ? top - 2 : 0;
  const uint32_t w = std::min(v.w, right + 3) - x, h = std::min(v.h, bottom + 3) - y;
  if (w > 15 && h > 15) return {x, y, w, h};
  return whole;
}

// ---- painting the shot ---------------------------------------------------

// Composites resampled premultiplied RGBA rows onto the canvas through a
// coverage mask of the content's outline.
struct ShotSink final : common::RowSink {
  const Canvas& canvas;
  int x0, y0;
  const uint8_t* mask;  // whole, rows mask_stride apart, unless in bands
  int mask_stride;
  const BandedMask* bands;
  uint32_t width;
  ShotSink(const Canvas& c, int x, int y, const uint8_t* m, int ms, const BandedMask* b, uint32_t w)
      : canvas(c), x0(x), y0(y), mask(m), mask_stride(ms), bands(b), width(w) {}

  void row(uint32_t y, const uint8_t* px) override {
    uint32_t* d = canvas.row(y0 + int(y)) + x0;
    const uint8_t* m = bands ? bands->row(int(y)) : mask + size_t(y) * mask_stride;
    const auto one = [&](uint32_t x) {
      const uint32_t cov = m[x];
      if (!cov) return;
      const uint8_t* p = px + size_t(x) * 4;
      uint32_t r = p[0], g = p[1], b = p[2], a = p[3];
      if (cov != 255) r = mul_div255(r, cov), g = mul_div255(g, cov), b = mul_div255(b, cov), a = mul_div255(a, cov);
      if (a) d[x] = over_argb(a, r, g, b, d[x]);
    };
    uint32_t x = 0;
#if defined(__SSE2__)
    // Inside the outline an opaque shot's pixels replace the canvas's: four
    // at a time, red and blue swapped into the canvas's order, as `one`
    // would store them.
    const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u)), ag = _mm_set1_epi32(int32_t(0xff00ff00u)),
                  low = _mm_set1_epi32(0xff);
    for (; x + 4 <= width; x += 4) {
      uint32_t cover;
      std::memcpy(&cover, m + x, 4);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + size_t(x) * 4));
      if (cover != 0xffffffffu || _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xffff) {
        for (uint32_t k = 0; k < 4; ++k) one(x + k);
        continue;
      }
      const __m128i rb =
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(_mm_and_si128(v, ag), rb));
    }
#endif
    for (; x < width; ++x) one(x);
  }
};

bool opaque(const View& v) {
  for (uint32_t y = 0; y < v.h; ++y) {
    // Whole pixels as words: the alpha byte is the top one of each.
    const uint8_t* p = v.at(0, y);
    uint32_t all = 0xff000000u;
    for (uint32_t x = 0; x < v.w; ++x) {
      uint32_t px;
      std::memcpy(&px, p + size_t(x) * 4, 4);
      all &= px;
    }
    if ((all & 0xff000000u) != 0xff000000u) return false;
  }
  return true;
}

struct ClipShape {
  common::RectF rect;  // the outline's rectangle
  float radius = 0;
};

// Hands each row on and keeps a copy of it.
struct KeepingSink final : common::RowSink {
  common::RowSink& next;
  uint8_t* kept;
  size_t row_bytes;
  KeepingSink(common::RowSink& n, uint8_t* k, size_t rb) : next(n), kept(k), row_bytes(rb) {}
  void row(uint32_t y, const uint8_t* px) override {
    std::memcpy(kept + size_t(y) * row_bytes, px, row_bytes);
    next.row(y, px);
  }
};

bool same_shot(const ShotCache& c, const View& shot) {
  return c.px == shot.px && c.w == shot.w && c.h == shot.h && c.stride == shot.stride;
}

// Whether the shot has no transparent pixel, from the cache when it knows.
// A shot other than the cached one takes its place and drops its rows.
bool shot_is_opaque(const View& shot, ShotCache* cache) {
  if (!cache) return opaque(shot);
  std::lock_guard lock(cache->mu);
  if (!same_shot(*cache, shot)) {
    cache->px = shot.px, cache->w = shot.w, cache->h = shot.h, cache->stride = shot.stride;
    cache->opaque.reset();
    cache->rows = {};
  }
  if (!cache->opaque) cache->opaque = opaque(shot);
  return *cache->opaque;
}

// Draws the shot resampled onto `dest` (output pixels), clipped to `dest`
// and to the rounded outline `clip`.
void draw_shot(const Canvas& canvas, const View& shot, bool shot_opaque, const common::RectF& dest,
               const ClipShape& clip, ShotCache* cache) {
  const double bx0 = std::max({double(dest.x), double(clip.rect.x), 0.0});
  const double by0 = std::max({double(dest.y), double(clip.rect.y), 0.0});
  const double bx1 =
      std::min({double(dest.x + dest.width), double(clip.rect.x + clip.rect.width), double(canvas.width)});
  const double by1 =
      std::min({double(dest.y + dest.height), double(clip.rect.y + clip.rect.height), double(canvas.height)});
  if (!(bx1 > bx0 && by1 > by0)) return;
  const int x0 = int(std::floor(bx0)), y0 = int(std::floor(by0));
  const int gw = std::min(int(std::ceil(bx1)), canvas.width) - x0;
  const int gh = std::min(int(std::ceil(by1)), canvas.height) - y0;
  if (gw <= 0 || gh <= 0) return;

  // The outline's coverage: at export scale a whole mask is tens of
  // megabytes, nearly all of it rows alike.
  const std::optional<BandedMask> bands = banded_mask(x0, y0, gw, gh, clip.rect, clip.radius, &dest, 2, 32);
  const common::A8Mask mask =
      bands ? common::A8Mask{nullptr, 0} : common::rounded_mask(x0, y0, gw, gh, clip.rect, clip.radius, &dest);
  ShotSink sink(canvas, x0, y0, mask.data, mask.stride, bands ? &*bands : nullptr, uint32_t(gw));
  const double scale_x = dest.width / shot.w, offset_x = dest.x - x0;
  const double scale_y = dest.height / shot.h, offset_y = dest.y - y0;
  const size_t row_bytes = size_t(gw) * 4;

  // `render_canvas` has made this shot the cached one (`shot_is_opaque`).
  std::unique_lock<std::mutex> kept;
  if (cache) {
    kept = std::unique_lock(cache->mu);
    const bool same = same_shot(*cache, shot) && !cache->rows.empty() && cache->gw == gw && cache->gh == gh &&
                      cache->scale_x == scale_x && cache->offset_x == offset_x && cache->scale_y == scale_y &&
                      cache->offset_y == offset_y;
    if (same) {
      const uint8_t* rows = cache->rows.data();
      for_each_row(gh, [&](int y) { sink.row(uint32_t(y), rows + size_t(y) * row_bytes); });
      cache->reused += 1;
      return;
    }
    cache->gw = gw, cache->gh = gh;
    cache->scale_x = scale_x, cache->offset_x = offset_x, cache->scale_y = scale_y, cache->offset_y = offset_y;
    cache->rows.resize(row_bytes * size_t(gh));
  }

  common::Pixels premul;
  View src = shot;
  if (!shot_opaque) {
    // Resampling must weigh colour by alpha; an opaque shot is already
    // premultiplied as it stands.
    common::Image tmp(shot.w, shot.h);
    for (uint32_t y = 0; y < shot.h; ++y) std::memcpy(tmp.row(y), shot.at(0, y), size_t(shot.w) * 4);
    common::premultiply(tmp);
    premul = std::move(tmp.pixels);
    src = {premul.data(), shot.w, shot.h, size_t(shot.w) * 4};
  }
  KeepingSink keeping(sink, cache ? cache->rows.data() : nullptr, row_bytes);
  common::RowSink& out = cache ? static_cast<common::RowSink&>(keeping) : sink;
  common::resample_premul(src.px, src.w, src.h, src.stride, uint32_t(gw), uint32_t(gh), scale_x, offset_x, scale_y,
                          offset_y, common::Filter::CatmullRom, out);
}

}  // namespace

void to_straight_rgba(uint8_t* data, size_t pixels) {
  uint32_t* p = reinterpret_cast<uint32_t*>(data);
  size_t i = 0;
#if defined(__SSE2__)
  // Opaque pixels, most of any canvas, only swap red and blue; four at a
  // time, falling back to the loop below for a group with any other alpha.
  const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u)), ag = _mm_set1_epi32(int32_t(0xff00ff00u)),
                low = _mm_set1_epi32(0xff);
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xffff) {
      to_straight_rgba_plain(data + i * 4, 4);
      continue;
    }
    const __m128i rb =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(_mm_and_si128(v, ag), rb));
  }
#endif
  to_straight_rgba_plain(data + i * 4, pixels - i);
}

namespace {

// Big pictures are worth 2 MB pages: a fresh canvas otherwise costs one
// page fault per 4 KB, more than painting it.
void hint_huge_pages(void* data, size_t bytes) {
  constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
  if (bytes < 2 * HUGE_PAGE) return;
  const uintptr_t a = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
  if (e > a) ::madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
}

common::Image big_image(uint32_t w, uint32_t h, const uint8_t* copy_from = nullptr) {
  common::Image img;
  img.width = w;
  img.height = h;
  const size_t n = size_t(w) * h * 4;
  img.pixels.reserve(n);
  hint_huge_pages(img.pixels.data(), n);
  if (copy_from)
    img.pixels.assign(copy_from, copy_from + n);
  else
    img.pixels.resize(n);
  return img;
}

}  // namespace

void to_straight_rgba_plain(uint8_t* data, size_t pixels) {
  uint32_t* p = reinterpret_cast<uint32_t*>(data);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t v = p[i];
    const uint32_t a = v >> 24;
    uint32_t r = v >> 16 & 255, g = v >> 8 & 255, b = v & 255;
    if (a == 0) {
      p[i] = 0;
      continue;
    }
    if (a != 255) {
      const double f = a / 255.0;
      r = std::min(255u, uint32_t(r / f + 0.5));
      g = std::min(255u, uint32_t(g / f + 0.5));
      b = std::min(255u, uint32_t(b / f + 0.5));
    }
    uint8_t* o = data + i * 4;
    o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = uint8_t(a);
  }
}

BorderColour border_colour(const common::Image& img) { return border_colour_of(view_of(img)); }
common::PixelRect trim_rect(const common::Image& img) { return trim_rect_of(view_of(img)); }

std::optional<CanvasLayout> layout_canvas(uint32_t w, uint32_t h, const Settings& s, Mode mode, uint32_t max_side) {
  const FrameShape shape = frame_shape(float(w), float(h), s);
  const float fw = shape.width, fh = shape.height;

  CanvasLayout L;
  L.frame_w = fw;
  L.frame_h = fh;
  const float p = s.bare ? 0.0f : limit(s.padding, 0, 0.5f);
  L.pad = round_half_away(std::max(fw, fh) * p);
  float cw = fw + 2 * L.pad, ch = fh + 2 * L.pad;
  const bool cs_given = s.canvas_size && (*s.canvas_size)[0] && (*s.canvas_size)[1];
  if (!s.bare) {
    float r = 0;
    if (cs_given)
      r = float((*s.canvas_size)[0]) / float((*s.canvas_size)[1]);
    else if (s.aspect)
      r = *s.aspect;
    else if (s.square)
      r = 1;
    if (r > 0.01f) {
      if (r > cw / ch)
        cw = ch * r;
      else
        ch = cw / r;
    }
  }
  L.cw = cw;
  L.ch = ch;
  const float longest = std::max(cw, ch);
  const bool cs_valid = !s.bare && s.canvas_size && (*s.canvas_size)[0] >= 1 && (*s.canvas_size)[0] <= 16000 &&
                        (*s.canvas_size)[1] >= 1 && (*s.canvas_size)[1] <= 16000;
  bool exact = false;
  if (mode == Mode::Preview) {
    L.s = longest > float(max_side) ? float(max_side) / longest : 1.0f;
  } else if (cs_valid) {
    L.s = float((*s.canvas_size)[0]) / std::max(cw, 1.0f);
    exact = true;
  } else {
    // The longer side stays within 16000 pixels whatever the scale asks.
    L.s = std::max(std::min(limit(s.scale, 0.5f, 4), 16000.0f / std::max(longest, 1.0f)), 0.1f);
  }
  if (exact) {
    L.out_w = (*s.canvas_size)[0];
    L.out_h = (*s.canvas_size)[1];
  } else {
    const double ow = std::max(double(round_half_away(cw * L.s)), 1.0);
    const double oh = std::max(double(round_half_away(ch * L.s)), 1.0);
    if (!(ow < double(1u << 29)) || !(oh < double(1u << 29))) return std::nullopt;
    L.out_w = uint32_t(ow);
    L.out_h = uint32_t(oh);
  }
  if (L.out_w == 0) return std::nullopt;

  const float sc = L.s;
  const float fx = (cw - fw) / 2, fy = (ch - fh) / 2;
  FrameLayout& f = L.frame;
  f.kind = s.frame;
  f.x = fx * sc;
  f.y = fy * sc;
  f.width = fw * sc;
  f.height = fh * sc;
  f.radius = shape.radius * sc;
  f.title = shape.title * sc;
  f.content_x = (fx + shape.content_x) * sc;
  f.content_y = (fy + shape.content_y) * sc;
  f.content_width = shape.content_width * sc;
  f.content_height = shape.content_height * sc;
  f.content_radius = shape.content_radius * sc;
  f.u = shape.u * sc;
  f.landscape = shape.landscape;
  return L;
}

namespace {

// ---- the stages of a composition ----------------------------------------

// The part of the source image to show: the crop (limited to the image,
// never empty), else the trimmed image when asked for, else all of it.
common::PixelRect source_rect(const common::Image& src, const Settings& s,
                              const std::optional<common::PixelRect>& crop) {
  common::PixelRect r{0, 0, src.width, src.height};
  if (crop) {
    r.x = std::min(crop->x, src.width - 1);
    r.y = std::min(crop->y, src.height - 1);
    r.width = std::max(std::min(crop->width, src.width - r.x), 1u);
    r.height = std::max(std::min(crop->height, src.height - r.y), 1u);
  } else if (s.auto_trim) {
    r = trim_rect(src);
  }
  return r;
}

// Centring: the wider of two opposite plain margins is cut to the narrower.
common::PixelRect centred_rect(const View& whole, const common::PixelRect& r) {
  const common::PixelRect t = trim_rect_of(sub_view(whole, r));
  if (t == common::PixelRect{0, 0, r.width, r.height}) return r;
  const uint32_t left = t.x, top = t.y, right = r.width - (t.x + t.width), bottom = r.height - (t.y + t.height);
  if (left == right && top == bottom) return r;
  const uint32_t mh = std::min(left, right), mv = std::min(top, bottom);
  const uint32_t nx = left - mh, ny = top - mv;
  const uint32_t nw = std::min(r.width - nx, t.width + 2 * mh), nh = std::min(r.height - ny, t.height + 2 * mv);
  return {r.x + nx, r.y + ny, nw, nh};
}

// Where the shot lands (output pixels) and the outline that clips it: a
// window frame clips to its whole outline, the phone fits the shot into its
// screen, "none" clips to the shot's own rounded corners.
struct ShotPlace {
  common::RectF dest;
  ClipShape clip;
};

ShotPlace shot_place(const FrameLayout& f, const Settings& s, const common::PixelRect& r) {
  ShotPlace p;
  p.dest = {f.content_x, f.content_y, f.content_width, f.content_height};
  p.clip = {p.dest, f.content_radius};
  if (s.frame == FrameKind::MacOs || s.frame == FrameKind::Windows) {
    p.clip = {{f.x, f.y, f.width, f.height}, f.radius};
  } else if (s.frame == FrameKind::Ios) {
    const float qx = p.dest.width / float(r.width), qy = p.dest.height / float(r.height);
    const float q = s.phone_fill ? std::max(qx, qy) : std::min(qx, qy);
    const float dw = float(r.width) * q, dh = float(r.height) * q;
    p.dest = {f.content_x + (f.content_width - dw) / 2, f.content_y + (f.content_height - dh) / 2, dw, dh};
  }
  return p;
}

// An opaque shot replaces every pixel it covers fully: those inside its
// rectangle and its clip by a pixel's margin, and 0.3 R in from the clip's
// sides (a corner's arc stays within 0.293 R of them). Background and shadow
// need not be painted there.
void mark_covered(Canvas& canvas, const ShotPlace& p) {
  const ClipShape& clip = p.clip;
  const common::RectF& dest = p.dest;
  const float rad = std::max(std::min({clip.radius, clip.rect.width / 2, clip.rect.height / 2}), 0.0f);
  const float ins = 0.3f * rad + 1;
  canvas.hole_x0 = int(std::ceil(std::max({dest.x + 1, clip.rect.x + ins, 0.0f})));
  canvas.hole_y0 = int(std::ceil(std::max({dest.y + 1, clip.rect.y + ins, 0.0f})));
  canvas.hole_x1 =
      int(std::floor(std::min({dest.x + dest.width - 1, clip.rect.x + clip.rect.width - ins, float(canvas.width)})));
  canvas.hole_y1 =
      int(std::floor(std::min({dest.y + dest.height - 1, clip.rect.y + clip.rect.height - ins, float(canvas.height)})));
}

// Beyond these a shadow is off the largest canvas or blurred to nothing;
// within them its arithmetic cannot overflow.
constexpr float MAX_SHADOW_BLUR = 2000, MAX_SHADOW_DY = 16000;

// The drop shadow under the frame's outline, moved down by `shadow_dy`.
void shadow_stage(const Canvas& canvas, const Settings& s, const CanvasLayout& L) {
  const float blur = limit(s.shadow_blur, 0, MAX_SHADOW_BLUR) * L.s;
  const float dy = limit(s.shadow_dy, -MAX_SHADOW_DY, MAX_SHADOW_DY) * L.s;
  if (s.bare || s.shadow_alpha == 0 || !(blur >= 0.5f)) return;
  const FrameLayout& f = L.frame;
  paint_shadow(canvas, {f.x, f.y + dy, f.width, f.height}, f.radius, blur, s.shadow_alpha);
}

// The shot itself; a phone's screen first shows the shot's border colour
// wherever the shot does not reach.
void shot_stage(cairo_t* cr, const Canvas& canvas, const Settings& s, const FrameLayout& f, const View& shot,
                bool shot_opaque, const ShotPlace& place, ShotCache* cache) {
  cairo_surface_t* surface = cairo_get_target(cr);
  if (s.frame == FrameKind::Ios) {
    const BorderColour bc = border_colour_of(shot);
    cairo_set_source_rgb(cr, bc.colour[0] / 255.0, bc.colour[1] / 255.0, bc.colour[2] / 255.0);
    rounded_rect_path(cr, f.content_x, f.content_y, f.content_width, f.content_height, f.content_radius);
    cairo_fill(cr);
    cairo_surface_flush(surface);
  }
  draw_shot(canvas, shot, shot_opaque, place.dest, place.clip, cache);
  cairo_surface_mark_dirty(surface);
}

}  // namespace

common::Result<Composition> render_canvas(const common::Image& src, const Settings& s, const ComposeInputs& in) {
  const auto failed = common::err("render failed");
  if (src.empty()) return failed;
  common::PixelRect r = source_rect(src, s, in.crop);
  if (!r.width || !r.height) return failed;
  const View whole = view_of(src);
  if (!in.crop && s.center && !s.auto_trim) r = centred_rect(whole, r);
  const View shot = sub_view(whole, r);

  const auto layout = layout_canvas(r.width, r.height, s, in.mode, in.max_side);
  if (!layout) return failed;
  const CanvasLayout& L = *layout;
  if (uint64_t(L.out_w) * L.out_h > MAX_COMPOSED_PIXELS)
    return common::err("picture too large: " + std::to_string(L.out_w) + "×" + std::to_string(L.out_h) + " (at most " +
                       std::to_string(MAX_COMPOSED_PIXELS / 1'000'000) + " megapixels)");
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, int(std::min<uint32_t>(L.out_w, 1u << 28)));
  if (L.out_w > 32767 || L.out_h > 32767 || stride != int(L.out_w) * 4) return failed;

  Composition out;
  out.image = big_image(L.out_w, L.out_h);
  Canvas canvas{reinterpret_cast<uint32_t*>(out.image.pixels.data()), int(L.out_w), int(L.out_h), int(L.out_w)};
  common::CairoSurface surface(out.image.pixels.data(), CAIRO_FORMAT_ARGB32, canvas.width, canvas.height, stride);
  if (!surface) return failed;

  const ShotPlace place = shot_place(L.frame, s, r);
  ShotCache* cache = in.mode == Mode::Preview ? in.shot_cache : nullptr;
  const bool shot_opaque = shot_is_opaque(shot, cache);
  if (shot_opaque) mark_covered(canvas, place);

  // The canvas comes unzeroed: the plain backgrounds store every pixel
  // outside the opaque shot, and the others start from transparent here, on
  // every core, so that the first touch of its pages is shared too.
  if (s.bare || s.bg_kind == BgKind::Image)
    for_each_row(canvas.height, [&](int y) { std::fill_n(canvas.row(y), canvas.width, 0u); });
  if (!s.bare) paint_background(canvas, s, in.pictures.background, in.picture_cache);
  shadow_stage(canvas, s, L);
  {
    common::CairoContext cr(surface);
    frame_under(cr, s, L.frame);
    surface.flush();
    shot_stage(cr, canvas, s, L.frame, shot, shot_opaque, place, cache);
    frame_over(cr, s, L.frame);
  }
  surface.flush();

  common::parallel_for(L.out_h, ROWS_PER_PART, [&](size_t y0, size_t y1) {
    to_straight_rgba(out.image.pixels.data() + y0 * L.out_w * 4, (y1 - y0) * L.out_w);
  });
  out.placement.dest = place.dest;
  out.placement.src = {float(r.x), float(r.y), float(r.width), float(r.height)};
  out.placement.scale = L.s;
  return out;
}

Composition copy_composition(const Composition& c) {
  return {big_image(c.image.width, c.image.height, c.image.pixels.data()), c.placement};
}

common::Status finish_composition(Composition& c, const Settings& s, const ComposeInputs& in) {
  if (auto st = apply_ink(c.image, c.placement, in.ink); !st) return st;
  apply_watermark(c.image, s, c.placement.scale, in.pictures.watermark.image.get());
  return common::ok();
}

bool draws_over(const Settings& s, std::span<const annotations::InkItem> ink) { return !ink.empty() || s.wm_enabled; }

common::Result<Composition> compose(const common::Image& shot, const Settings& s, const ComposeInputs& in) {
  auto base = render_canvas(shot, s, in);
  if (!base) return common::err(base.error());
  if (auto st = finish_composition(*base, s, in); !st) return common::err(st.error());
  return std::move(*base);
}

std::optional<common::PixelRect> ratio_crop(uint32_t w, uint32_t h, std::optional<double> ratio) {
  if (!ratio || !(*ratio > 0.01) || !w || !h) return std::nullopt;
  const double W = w, H = h, r = *ratio;
  double cw = W, ch = W / r;
  if (r < W / H) cw = r * H, ch = H;
  cw = std::clamp(cw, 1.0, W);
  ch = std::clamp(ch, 1.0, H);
  const double x = (W - cw) / 2, y = (H - ch) / 2;
  // Rounded half away from zero; all four values are non-negative.
  auto rnd = [](double v) { return uint32_t(std::round(v)); };
  return common::PixelRect{rnd(x), rnd(y), rnd(cw), rnd(ch)};
}

}  // namespace beautify
