#include "beautify/background.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "common/codec.h"
#include "common/file.h"
#include "common/numeric.h"
#include "common/resample.h"
#include "common/text.h"

namespace beautify {
namespace {

using common::limit;

// Out-of-range numbers are limited where they are used; NaN counts as the
// lower end.

Rgb first_stop(const Settings& s) { return s.bg_stops.empty() ? Rgb{32, 34, 40} : s.bg_stops.front(); }

void fill_solid(const Canvas& c, Rgb rgb) {
  const uint32_t v = pack_argb(255, rgb[0], rgb[1], rgb[2]);
  for_each_row(c.height, [&](int y) {
    c.outside_hole(y, 0, c.width, [&](int a, int b) { std::fill_n(c.row(y) + a, b - a, v); });
  });
}

// Colours of a gradient at 4096 evenly spaced positions: pixels look their
// colour up instead of interpolating stops one by one.
constexpr int LUT_SIZE = 4096;

std::vector<uint32_t> gradient_lut(const std::vector<Rgb>& stops_in) {
  std::vector<Rgb> stops = stops_in.empty() ? std::vector<Rgb>{{32, 34, 40}} : stops_in;
  const size_t n = stops.size();
  std::vector<uint32_t> lut(LUT_SIZE);
  for (int i = 0; i < LUT_SIZE; ++i) {
    const double t = double(i) / (LUT_SIZE - 1);
    Rgb out;
    if (n == 1) {
      out = stops[0];
    } else {
      const double f = t * double(n - 1);
      const size_t k = std::min(size_t(f), n - 2);
      const double u = f - double(k);
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = uint8_t(std::lround(stops[k][ch] + (double(stops[k + 1][ch]) - stops[k][ch]) * u));
    }
    lut[i] = pack_argb(255, out[0], out[1], out[2]);
  }
  return lut;
}

void paint_linear(const Canvas& c, const Settings& s) {
  const auto lut = gradient_lut(s.bg_stops);
  const double th = double(s.bg_angle) * M_PI / 180.0;
  const double W = c.width, H = c.height;
  const double cs = std::cos(th), sn = std::sin(th);
  const double half = (std::fabs(cs * W) + std::fabs(sn * H)) / 2;
  const double x0 = W / 2 - cs * half, y0 = H / 2 - sn * half;
  const double gx = 2 * cs * half, gy = 2 * sn * half;
  const double len2 = gx * gx + gy * gy;
  if (!(len2 > 1e-12)) return fill_solid(c, first_stop(s));
  // Position along the gradient in LUT steps; linear in x along a row.
  const double kx = gx / len2 * (LUT_SIZE - 1), ky = gy / len2 * (LUT_SIZE - 1);
  for_each_row(c.height, [&](int y) {
    uint32_t* row = c.row(y);
    const double t0 = ((0.5 - x0) * kx + (y + 0.5 - y0) * ky);
    if (kx == 0) {
      const int i = int(std::clamp(t0 + 0.5, 0.0, double(LUT_SIZE - 1)));
      c.outside_hole(y, 0, c.width, [&](int a, int b) { std::fill_n(row + a, b - a, lut[i]); });
      return;
    }
    const float ft0 = float(t0) + 0.5f, fkx = float(kx);
    c.outside_hole(y, 0, c.width, [&](int a, int b) {
      for (int x = a; x < b; ++x) {
        const float t = std::clamp(ft0 + fkx * float(x), 0.0f, float(LUT_SIZE - 1));
        row[x] = lut[int(t)];
      }
    });
  });
}

void paint_radial(const Canvas& c, const Settings& s) {
  const auto lut = gradient_lut(s.bg_stops);
  const double W = c.width, H = c.height;
  const float cx = float(0.5 * W), cy = float(0.45 * H);
  const float r = float(std::max(0.72 * std::max(W, H), 1.0));
  const float k = (LUT_SIZE - 1) / r;
  for_each_row(c.height, [&](int y) {
    uint32_t* row = c.row(y);
    const float dy = (float(y) + 0.5f - cy) * k;
    const float dy2 = dy * dy;
    c.outside_hole(y, 0, c.width, [&](int a, int b) {
      for (int x = a; x < b; ++x) {
        const float dx = (float(x) + 0.5f - cx) * k;
        const float t = std::min(std::sqrt(dx * dx + dy2) + 0.5f, float(LUT_SIZE - 1));
        row[x] = lut[int(t)];
      }
    });
  });
}

common::Image scaled_picture(const common::Image& picture, int W, int H, float blur) {
  const double iw = std::max<uint32_t>(picture.width, 1), ih = std::max<uint32_t>(picture.height, 1);
  const double k = std::max(W / iw, H / ih);
  const uint32_t nw = uint32_t(std::max(std::lround(k * iw), 1L));
  const uint32_t nh = uint32_t(std::max(std::lround(k * ih), 1L));
  const float sigma = float(0.35 * blur * k);
  const bool same_size = nw == picture.width && nh == picture.height;
  if (sigma >= 0.5f)
    return common::gaussian_blur(same_size ? picture : common::resize(picture, nw, nh, common::Filter::Triangle),
                                 sigma);
  return same_size ? picture : common::resize(picture, nw, nh, common::Filter::Triangle);
}

void draw_centred(const Canvas& c, const common::Image& img, Rgb fallback) {
  const int ox = int(std::floor((c.width - double(img.width)) / 2));
  const int oy = int(std::floor((c.height - double(img.height)) / 2));
  if (ox > 0 || oy > 0 || ox + int(img.width) < c.width || oy + int(img.height) < c.height) fill_solid(c, fallback);
  const int top = std::max(oy, 0), bottom = std::min(c.height, oy + int(img.height));
  for_each_row(bottom - top, [&](int row) {
    const int y = top + row;
    const uint8_t* s = img.row(uint32_t(y - oy));
    uint32_t* d = c.row(y);
    const int x0 = std::max(ox, 0), x1 = std::min(c.width, ox + int(img.width));
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = s + size_t(x - ox) * 4;
      const uint32_t a = p[3];
      d[x] = over_argb(a, mul_div255(p[0], a), mul_div255(p[1], a), mul_div255(p[2], a), d[x]);
    }
  });
}

void dim(const Canvas& c, float amount) {
  const float d = limit(amount, 0, 1);
  if (!(d > 0.01f)) return;
  const uint32_t keep = 255 - uint32_t(d * 255);
  for_each_row(c.height, [&](int y) {
    uint8_t* p = reinterpret_cast<uint8_t*>(c.row(y));
    for (int i = 0; i < c.width * 4; ++i) {
      // Black over an opaque pixel: colour scales down, alpha stays full.
      const uint32_t a = (i & 3) == 3;
      const uint32_t t = p[i] * keep + 128;
      const uint32_t v = (t + (t >> 8)) >> 8;
      p[i] = uint8_t(a ? p[i] + mul_div255(255 - p[i], 255 - keep) : v);
    }
  });
}

// The picture covers the canvas, scaled and blurred once for each canvas
// size and blur, and kept in `cache` while those stay.
void paint_picture(const Canvas& c, const Settings& s, const LoadedPicture& file, Pictures* cache) {
  const Rgb fallback = first_stop(s);
  const std::string_view ref = common::trim_space(s.bg_image);
  BackgroundKey key;
  key.w = c.width;
  key.h = c.height;
  key.blur = limit(s.bg_blur, 0, 80);
  const Wallpaper* wp = nullptr;
  if (ref.rfind("wallpaper:", 0) == 0) {
    key.wallpaper = true;
    key.source.path = ref.substr(10);
    if (!(wp = find_wallpaper(key.source.path))) return fill_solid(c, fallback);
  } else {
    if (ref.empty() || !file.image) return fill_solid(c, fallback);
    key.source = file.stamp;
  }
  auto img = cached_or_made(cache ? &cache->background : nullptr, key, [&] {
    const uint32_t w = uint32_t(std::max(c.width, 1)), h = uint32_t(std::max(c.height, 1));
    return std::make_shared<const common::Image>(wp ? wallpaper_image(*wp, w, h, key.blur)
                                                    : scaled_picture(*file.image, c.width, c.height, key.blur));
  });
  draw_centred(c, *img, fallback);
  dim(c, s.bg_dim);
}

// ---- colours ---------------------------------------------------------------

constexpr float EPS = 1.1920929e-7f;

struct Hsv {
  float h, s, v;
};

Hsv to_hsv(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float d = mx - mn;
  Hsv o{0, 0, mx};
  o.s = mx > EPS ? d / mx : 0;
  if (d > EPS) {
    if (mx == r)
      o.h = 60 * std::fmod((g - b) / d, 6.0f);
    else if (mx == g)
      o.h = 60 * ((b - r) / d + 2);
    else
      o.h = 60 * ((r - g) / d + 4);
    if (o.h < 0) o.h += 360;
  }
  return o;
}

Rgb to_rgb(Hsv c) {
  float h = std::fmod(c.h, 360.0f);
  if (h < 0) h += 360;
  const float C = c.v * c.s, X = C * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1)), m = c.v - C;
  float r = 0, g = 0, b = 0;
  switch (int(h / 60) % 6) {
    case 0: r = C, g = X; break;
    case 1: r = X, g = C; break;
    case 2: g = C, b = X; break;
    case 3: g = X, b = C; break;
    case 4: r = X, b = C; break;
    default: r = C, b = X; break;
  }
  auto byte = [](float v) { return uint8_t(std::clamp<long>(std::lround(v * 255), 0, 255)); };
  return {byte(r + m), byte(g + m), byte(b + m)};
}

float hue_distance(float a, float b) {
  float d = std::fmod(std::fabs(a - b), 360.0f);
  return d > 180 ? 360 - d : d;
}

}  // namespace

void paint_background(const Canvas& c, const Settings& s, const LoadedPicture& picture, Pictures* cache) {
  if (c.width <= 0 || c.height <= 0) return;
  switch (s.bg_kind) {
    case BgKind::Solid: return fill_solid(c, first_stop(s));
    case BgKind::Linear: return paint_linear(c, s);
    case BgKind::Radial: return paint_radial(c, s);
    case BgKind::Image: return paint_picture(c, s, picture, cache);
  }
  fill_solid(c, first_stop(s));
}

common::Image wallpaper_image(const Wallpaper& wp, uint32_t width, uint32_t height, float blur) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  uint32_t ww = width, wh = height;
  const uint32_t longest = std::max(width, height);
  if (longest > 160) {
    // The blob field is smooth: a small grid scaled up looks the same and
    // needs only a few thousand exponentials.
    const double f = 160.0 / longest;
    ww = std::max<uint32_t>(uint32_t(std::lround(f * width)), 2);
    wh = std::max<uint32_t>(uint32_t(std::lround(f * height)), 2);
  }
  const float e = float(std::max(ww, wh));
  common::Image img(ww, wh);
  for (uint32_t py = 0; py < wh; ++py) {
    for (uint32_t px = 0; px < ww; ++px) {
      float c[3] = {float(wp.base[0]), float(wp.base[1]), float(wp.base[2])};
      for (const auto& b : wp.blobs) {
        const float dx = ((px + 0.5f) / ww - b.x) * ww / e;
        const float dy = ((py + 0.5f) / wh - b.y) * wh / e;
        const float w = b.strength * std::exp(-2.2f * (dx * dx + dy * dy) / (b.radius * b.radius));
        for (int k = 0; k < 3; ++k) c[k] += (float(b.colour[k]) - c[k]) * w;
      }
      uint8_t* p = img.at(px, py);
      for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(c[k], 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  const float sigma = limit(blur, 0, 80) * 0.35f * (float(ww) / float(width));
  if (sigma >= 0.3f) img = common::gaussian_blur(img, sigma);
  if (ww != width || wh != height) img = common::resize(std::move(img), width, height, common::Filter::Triangle);
  if (wp.grain > 0) {
    const float g = wp.grain;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* p = img.row(y);
      for (uint32_t x = 0; x < width; ++x, p += 4) {
        uint32_t u = (x * 668265261u) ^ (y * 374761393u);
        u ^= u >> 15;
        u *= 0x85ebca6bu;
        const float n = g * (float((u ^ (u >> 13)) & 0xffff) / 32767.5f - 1.0f);
        for (int k = 0; k < 3; ++k) {
          const float v = n + float(p[k]);
          const int r = int(v + (v >= 0 ? 0.5f : -0.5f));
          p[k] = uint8_t(std::clamp(r, 0, 255));
        }
      }
    }
  }
  return img;
}

namespace {

// Stops for a picture with no colour to take from it.
const std::vector<Rgb> NO_PICTURE_STOPS = {{244, 63, 94}, {147, 51, 234}};
// About this many pixels are looked at, however large the shot.
constexpr double SAMPLES = 16384;
// Hues are gathered in bins this wide.
constexpr int HUE_BINS = 24;
constexpr float BIN_DEGREES = 360.0f / HUE_BINS;
// A shot where fewer than this share of the pixels are colourful is grey
// text on a plain page: its stops are a quiet tint of its mean colour.
constexpr double COLOURFUL_SHARE = 0.015;
// A hue bin counts once it weighs this share of the heaviest, and a hue is
// kept only this far from the hues kept before it.
constexpr double BIN_SHARE = 0.08;
constexpr float DISTINCT_DEGREES = 40;
constexpr size_t MOST_HUES = 3;

// Colourful enough to lend its hue: not dark, not washed out, and not the
// near-white of a page.
bool colourful(const Hsv& c) { return c.v >= 0.18f && c.s >= 0.2f && !(c.v > 0.95f && c.s < 0.3f); }

struct ColourSample {
  size_t counted = 0, colourful = 0;
  double sum[3] = {0, 0, 0}, lum = 0;
  // Per hue bin: weight, and the weighted sums of red, green and blue.
  double weight[HUE_BINS] = {}, rgb[HUE_BINS][3] = {};
};

// One pixel in `step` each way, the transparent ones left out; saturated,
// bright pixels weigh most in their hue's bin.
ColourSample sample_colours(const common::Image& img) {
  ColourSample out;
  const uint32_t step = std::max<uint32_t>(uint32_t(std::sqrt(double(img.width) * img.height / SAMPLES)), 1);
  for (uint32_t y = 0; y < img.height; y += step) {
    for (uint32_t x = 0; x < img.width; x += step) {
      const uint8_t* p = img.at(x, y);
      if (p[3] < 128) continue;
      ++out.counted;
      for (int k = 0; k < 3; ++k) out.sum[k] += p[k];
      out.lum += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
      const Hsv c = to_hsv(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
      if (!colourful(c)) continue;
      ++out.colourful;
      const int bin = int(c.h / BIN_DEGREES) % HUE_BINS;
      const double w = (c.v + 0.4) * c.s * c.s;
      out.weight[bin] += w;
      for (int k = 0; k < 3; ++k) out.rgb[bin][k] += w * p[k];
    }
  }
  return out;
}

// A quiet two-stop tint of the mean colour (a cool grey-blue for a grey
// shot): dark stops under a light shot, light ones under a dark shot.
std::vector<Rgb> quiet_stops(const ColourSample& m) {
  const double n = double(m.counted);
  const Hsv mean = to_hsv(float(m.sum[0] / n / 255), float(m.sum[1] / n / 255), float(m.sum[2] / n / 255));
  float hue = 222, S = 0.14f;
  if (mean.s > 0.03f && mean.v > EPS) hue = mean.h, S = 0.12f;
  if (m.lum / n > 0.5) return {to_rgb({hue, S, 0.5f}), to_rgb({hue, S + 0.04f, 0.27f})};
  return {to_rgb({hue, 0.6f * S, 0.93f}), to_rgb({hue, S, 0.76f})};
}

// The heaviest hues, at most three and each distinct from those before it,
// made vivid enough for a background.
std::vector<Hsv> dominant_hues(const ColourSample& m) {
  std::vector<int> bins;
  for (int i = 0; i < HUE_BINS; ++i)
    if (m.weight[i] > 0) bins.push_back(i);
  std::stable_sort(bins.begin(), bins.end(), [&](int a, int b) { return m.weight[a] > m.weight[b]; });
  const double heaviest = m.weight[bins.front()];
  std::vector<Hsv> kept;
  for (int b : bins) {
    if (m.weight[b] < BIN_SHARE * heaviest) break;
    const double w = m.weight[b];
    const Hsv c = to_hsv(float(m.rgb[b][0] / w / 255), float(m.rgb[b][1] / w / 255), float(m.rgb[b][2] / w / 255));
    bool far = true;
    for (const Hsv& k : kept) far = far && hue_distance(c.h, k.h) >= DISTINCT_DEGREES;
    if (far) kept.push_back(c);
    if (kept.size() == MOST_HUES) break;
  }
  for (Hsv& c : kept) {
    c.s = std::clamp(1.2f * c.s + 0.08f, 0.4f, 0.85f);
    c.v = std::clamp(c.v, 0.5f, 0.93f);
  }
  return kept;
}

// One hue becomes itself and a darker neighbour; several go round the hue
// circle from the widest gap, and two far apart get their middle between.
std::vector<Hsv> stops_from_hues(std::vector<Hsv> kept) {
  if (kept.size() == 1) {
    const Hsv c = kept[0];
    return {{c.h, c.s, std::min(c.v + 0.06f, 0.95f)},
            {c.h + 28, std::min(c.s + 0.06f, 0.9f), std::max(c.v - 0.24f, 0.36f)}};
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Hsv& a, const Hsv& b) { return a.h < b.h; });
  size_t start = 0;
  float widest = -1;
  for (size_t i = 0; i < kept.size(); ++i) {
    const float prev = kept[(i + kept.size() - 1) % kept.size()].h;
    float gap = std::fmod(kept[i].h - prev + 360.0f, 360.0f);
    if (gap >= widest) widest = gap, start = i;
  }
  std::rotate(kept.begin(), kept.begin() + long(start), kept.end());
  if (kept.size() == 2 && hue_distance(kept[0].h, kept[1].h) > 90) {
    const Hsv a = kept[0], b = kept[1];
    const float mid = a.h + (std::fmod(b.h - a.h + 540.0f, 360.0f) - 180.0f) / 2;
    kept.insert(kept.begin() + 1, Hsv{mid, 0.4f * (a.s + b.s), 0.5f * (a.v + b.v)});
  }
  return kept;
}

}  // namespace

std::vector<Rgb> auto_stops(const common::Image& img) {
  if (img.empty()) return NO_PICTURE_STOPS;
  const ColourSample sample = sample_colours(img);
  if (!sample.counted) return NO_PICTURE_STOPS;
  if (double(sample.colourful) < COLOURFUL_SHARE * double(sample.counted)) return quiet_stops(sample);
  std::vector<Rgb> rgb;
  for (const Hsv& c : stops_from_hues(dominant_hues(sample))) rgb.push_back(to_rgb(c));
  return rgb;
}

namespace {

// The file name for messages, with bytes that are not UTF-8 replaced.
std::string display_name(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  std::string name = (slash == std::string::npos) ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
  if (name.empty() || name == "." || name == "..") name = path;
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = name[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= name.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(name[i + k]) >> 6) == 2;
    if (ok) {
      out.append(name, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

common::Result<common::Image> load_picture(const std::string& path) {
  const std::string name = display_name(path);
  auto size_error = [&](uint64_t w, uint64_t h) {
    return common::err("«" + name + "»: неподходящий размер " + std::to_string(w) + "×" + std::to_string(h));
  };
  auto too_big = [](uint64_t w, uint64_t h) {
    return w == 0 || h == 0 || std::max(w, h) > 16000 || w * h > common::MAX_DECODED_PIXELS;
  };
  const common::FileRead file = common::read_file(path, common::PICTURE_FILE_LIMIT);
  if (file.error) return common::err("Не удалось открыть «" + name + "»: " + file.error_text(false));
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data.data());
  const size_t size = file.data.size();
  // A header that announces an absurd size is refused before decoding, so a
  // tiny file cannot make us allocate gigabytes.
  if (auto dims = common::image_dimensions(bytes, size); dims && too_big(dims->first, dims->second))
    return size_error(dims->first, dims->second);
  auto img = common::decode_image(bytes, size);
  if (!img) return common::err("Не удалось открыть «" + name + "»: " + img.error());
  if (too_big(img->width, img->height)) return size_error(img->width, img->height);
  return img;
}

}  // namespace beautify
