#include "common/codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

// libjpeg's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
// stb_image is compiled here with only the two formats it decodes for us:
// none of its other loaders can be reached, whatever a file's first bytes
// say. Static, so that no other copy of the library can stand in for it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 32767
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop
#include <webp/decode.h>

#include "common/file.h"
#include "common/png_predict.h"

namespace common {
namespace {

// Decoded pictures live in memory whole (4 bytes a pixel), and every use
// makes a copy or two: these bounds keep a hostile or broken header from
// asking for gigabytes. The largest phone cameras stay within them.
constexpr uint64_t MAX_SIDE = 65535;
constexpr uint64_t MAX_PIXELS = MAX_DECODED_PIXELS;

std::string dims_text(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string size_problem(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return "invalid image dimensions " + dims_text(w, h);
  if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_PIXELS)
    return "image too large: " + dims_text(w, h) + " (at most 65535 pixels a side and 128 megapixels)";
  return {};
}

enum class Format { Png, Jpeg, Webp, Other };

Format sniff(const uint8_t* d, size_t n) {
  static const uint8_t PNG_MAGIC[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(d, PNG_MAGIC, 8) == 0) return Format::Png;
  if (n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Format::Jpeg;
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Format::Webp;
  return Format::Other;
}

// ---- PNG (libpng) -----------------------------------------------------------
// libpng reports errors by longjmp; the stage functions holding the setjmp
// own no C++ objects, the caller holds everything that needs freeing.

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[256];
};

[[noreturn]] void png_on_error(png_structp png, png_const_charp msg) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg);
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->size - src->pos < n) png_error(png, "unexpected end of file");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

// libpng's own memory for one picture: its state, two rows and the
// inflater. A few kilobytes of a text chunk inflate to megabytes, and
// libpng keeps each one, so the chunks the picture does not need are
// skipped (below) and whatever else libpng asks for has this budget.
constexpr size_t PNG_OWN_MEMORY = size_t(16) << 20;

struct PngMemory {
  size_t used = 0;
  size_t peak = 0;
};

// Each block carries its size in front, so that freeing gives it back.
constexpr size_t PNG_BLOCK_HEAD = alignof(std::max_align_t);

png_voidp png_take(png_structp png, png_alloc_size_t size) {
  auto* mem = static_cast<PngMemory*>(png_get_mem_ptr(png));
  if (size > PNG_OWN_MEMORY - mem->used) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(size + PNG_BLOCK_HEAD));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  mem->used += size;
  mem->peak = std::max(mem->peak, mem->used);
  return block + PNG_BLOCK_HEAD;
}

void png_give(png_structp png, png_voidp ptr) {
  if (!ptr) return;
  auto* block = static_cast<uint8_t*>(ptr) - PNG_BLOCK_HEAD;
  png_alloc_size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<PngMemory*>(png_get_mem_ptr(png))->used -= size;
  std::free(block);
}

// Every chunk libpng knows except the ones that make the pixels: no colour
// management is done, so profiles and gamma change nothing here.
const png_byte PNG_SKIPPED_CHUNKS[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";

std::atomic<size_t> g_png_peak{0};

struct PngReader {
  PngMemory memory;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    g_png_peak.store(memory.peak);
  }
};

// Reads the header and arranges every colour type and depth to arrive as
// 8-bit RGBA.
bool png_header(png_structp png, png_infop info, uint32_t* width, uint32_t* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !has_trns) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unsupported PNG pixel layout");
  *width = w;
  *height = h;
  return true;
}

bool png_pixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Chunks after the image data are not read: once every row is in, the
  // picture is whole even if a trailing chunk is damaged.
  png_read_image(png, rows);
  return true;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }

Result<std::pair<uint32_t, uint32_t>> png_dimensions(const uint8_t* data, size_t size) {
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return err("PNG header is damaged");
  return std::pair<uint32_t, uint32_t>(be32(data + 16), be32(data + 20));
}

// ---- PNG in one go -------------------------------------------------------------

// The files this program writes and screen tools make are 8-bit RGB or RGBA,
// not interlaced: for those the image data is inflated in one go by
// libdeflate (two to three times zlib's speed) and the rows unfiltered here.
// Anything else, anything damaged or merely unusual, and pictures whose raw
// rows would take more memory than streaming them through libpng is worth,
// are left to libpng, so that every answer but the fast one stays libpng's.
constexpr size_t WHOLE_PNG_RAW_BYTES = size_t(64) << 20;

std::atomic<bool> g_whole_png{true};

bool chunk_crc_ok(const uint8_t* chunk, uint32_t length) {
  return libdeflate_crc32(0, chunk + 4, size_t(length) + 4) == be32(chunk + 8 + length);
}

#if defined(__x86_64__)
// One pixel's bytes in the low lanes of a vector, and back.
template <size_t bpp> inline __m128i load_pixel(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, bpp);
  return _mm_cvtsi32_si128(int(v));
}
template <size_t bpp> inline void store_pixel(uint8_t* p, __m128i v) {
  const uint32_t bits = uint32_t(_mm_cvtsi128_si32(v));
  std::memcpy(p, &bits, bpp);
}
#endif

// Undoes one row's filter into `out` (n bytes, bpp bytes a pixel); `prev` is
// the row above unfiltered, or nullptr on the first row. False for a filter
// type PNG does not have. Sub, Average and Paeth depend on the pixel before,
// so they go a pixel at a time, its channels side by side in one vector.
template <size_t bpp> bool unfilter_row(uint8_t type, const uint8_t* in, const uint8_t* prev, size_t n, uint8_t* out) {
  if (type > 4) return false;
  if (type == 0 || (type == 2 && !prev)) {
    std::memcpy(out, in, n);
    return true;
  }
  if (type == 2) {
    size_t i = 0;
#if defined(__x86_64__)
    // The compiler leaves this loop a byte at a time: the rows might overlap.
    for (; i + 16 <= n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i))));
#endif
    for (; i < n; ++i) out[i] = uint8_t(in[i] + prev[i]);
    return true;
  }
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero, corner = zero;  // bytes for Sub and Average, 16-bit lanes for Paeth
  for (size_t i = 0; i < n; i += bpp) {
    const __m128i x = load_pixel<bpp>(in + i);
    const __m128i up = prev ? load_pixel<bpp>(prev + i) : zero;
    if (type == 1) {
      left = _mm_add_epi8(x, left);
    } else if (type == 3) {
      left = _mm_add_epi8(x, sse2::average8(left, up));
    } else {
      const __m128i b = _mm_unpacklo_epi8(up, zero);
      const __m128i pred = sse2::paeth16(_mm_unpacklo_epi8(left, zero), b, corner);
      left = _mm_add_epi8(x, _mm_packus_epi16(pred, pred));
      corner = b;
    }
    store_pixel<bpp>(out + i, left);
  }
#else
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? out[i - bpp] : 0, b = prev ? prev[i] : 0, c = i >= bpp && prev ? prev[i - bpp] : 0;
    out[i] = uint8_t(in[i] + (type == 1 ? a : type == 3 ? (a + b) >> 1 : paeth_predictor(a, b, c)));
  }
#endif
  return true;
}

// The size is within the limits (checked on the same header bytes before).
std::optional<Image> decode_png_whole(const uint8_t* data, size_t size) {
  if (!g_whole_png.load(std::memory_order_relaxed)) return std::nullopt;
  // Signature, then IHDR as the first chunk.
  if (size < 33 || be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0 || !chunk_crc_ok(data + 8, 13))
    return std::nullopt;
  const uint8_t* ihdr = data + 16;
  const uint32_t w = be32(ihdr), h = be32(ihdr + 4);
  const uint8_t depth = ihdr[8], color = ihdr[9];
  if (depth != 8 || (color != 2 && color != 6) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return std::nullopt;
  const size_t bpp = color == 6 ? 4 : 3, row_bytes = size_t(w) * bpp;
  const size_t raw_size = (row_bytes + 1) * h;
  if (raw_size > WHOLE_PNG_RAW_BYTES) return std::nullopt;

  // The image data: consecutive IDAT chunks, before which only chunks that
  // change nothing here may come (a transparency key would).
  std::vector<std::pair<const uint8_t*, uint32_t>> idat;
  size_t pos = 33;
  for (;;) {
    if (size - pos < 12) return std::nullopt;
    const uint32_t length = be32(data + pos);
    if (length > 0x7fffffffu || size - pos - 12 < length) return std::nullopt;
    const uint8_t* type = data + pos + 4;
    const bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
    if (!is_idat && !idat.empty()) break;  // the image data is whole
    if (is_idat || std::memcmp(type, "PLTE", 4) == 0) {
      if (!chunk_crc_ok(data + pos, length)) return std::nullopt;
      if (is_idat) idat.emplace_back(data + pos + 8, length);
    } else if (std::memcmp(type, "tRNS", 4) == 0 || !(type[0] & 0x20)) {
      return std::nullopt;  // a transparency key, or a critical chunk libpng would judge
    }
    pos += size_t(length) + 12;
  }
  std::vector<uint8_t> joined;
  const uint8_t* stream = idat[0].first;
  size_t stream_size = idat[0].second;
  if (idat.size() > 1) {
    size_t total = 0;
    for (const auto& [p, n] : idat) total += n;
    joined.reserve(total);
    for (const auto& [p, n] : idat) joined.insert(joined.end(), p, p + n);
    stream = joined.data(), stream_size = joined.size();
  }
  Pixels raw;
  raw.resize(raw_size);
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(libdeflate_alloc_decompressor(),
                                                                                        libdeflate_free_decompressor);
  if (!inflater) return std::nullopt;
  size_t consumed = 0;
  // Exactly the rows, and the stream ends with the data.
  if (libdeflate_zlib_decompress_ex(inflater.get(), stream, stream_size, raw.data(), raw_size, &consumed, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      consumed != stream_size)
    return std::nullopt;

  Image img;
  img.width = w, img.height = h;
  img.pixels.resize(size_t(w) * h * 4);
  // One byte to spare, so that each pixel is widened with one 4-byte read.
  std::vector<uint8_t> rgb[2];
  if (bpp == 3) rgb[0].resize(row_bytes + 1), rgb[1].resize(row_bytes + 1);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.data() + (row_bytes + 1) * y;
    if (bpp == 4) {
      if (!unfilter_row<4>(in[0], in + 1, y ? img.row(y - 1) : nullptr, row_bytes, img.row(y))) return std::nullopt;
      continue;
    }
    uint8_t* cur = rgb[y & 1].data();
    if (!unfilter_row<3>(in[0], in + 1, y ? rgb[(y - 1) & 1].data() : nullptr, row_bytes, cur)) return std::nullopt;
    uint8_t* out = img.row(y);
    for (uint32_t x = 0; x < w; ++x, cur += 3, out += 4) {
#if defined(__x86_64__)
      uint32_t v;  // little-endian: the three bytes, then the fourth made opaque
      std::memcpy(&v, cur, 4);
      v |= 0xff000000u;
      std::memcpy(out, &v, 4);
#else
      out[0] = cur[0], out[1] = cur[1], out[2] = cur[2], out[3] = 255;
#endif
    }
  }
  return img;
}

Result<Image> decode_png(const uint8_t* data, size_t size) {
  // libpng reads on to the first image data before it reports the size, so
  // the limits are checked on the header bytes first.
  auto dims = png_dimensions(data, size);
  if (!dims) return err(dims.error());
  if (std::string problem = size_problem(dims->first, dims->second); !problem.empty()) return err(problem);
  if (auto whole = decode_png_whole(data, size)) return std::move(*whole);

  PngSource src{data, size, 0, "PNG decoder failed"};
  PngReader r;
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &src, png_on_error, png_on_warning, &r.memory, png_take,
                                   png_give);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.png || !r.info) return err("out of memory");
  png_set_read_fn(r.png, &src, png_read_bytes);
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, PNG_SKIPPED_CHUNKS, int(sizeof PNG_SKIPPED_CHUNKS / 5));
  // A damaged colour profile or similar is no reason to refuse a picture.
  png_set_benign_errors(r.png, 1);
  png_set_option(r.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);

  uint32_t w = 0, h = 0;
  if (!png_header(r.png, r.info, &w, &h)) return err(src.message);
  if (std::string problem = size_problem(w, h); !problem.empty()) return err(problem);
  Image img(w, h);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = img.row(y);
  if (!png_pixels(r.png, rows.data())) return err(src.message);
  return img;
}

// ---- JPEG (libjpeg-turbo) -----------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's default handler ends the process; this one unwinds to the stage
// function's setjmp with the message kept.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are ignored, except running out of data: libjpeg would paint the
// missing part grey and call the result a picture.
void jpeg_on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_error_exit(cinfo);
}

struct JpegReader {
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegReader() {
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpeg_error_exit;
    error.mgr.emit_message = jpeg_on_message;
    std::snprintf(error.message, sizeof error.message, "JPEG decoder failed");
    cinfo.err = &error.mgr;
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

bool jpeg_header(JpegReader* r, const uint8_t* data, size_t size) {
  if (setjmp(r->error.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  jpeg_mem_src(&r->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&r->cinfo, TRUE);
  const J_COLOR_SPACE space = r->cinfo.jpeg_color_space;
  r->cinfo.out_color_space = space == JCS_CMYK || space == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

bool jpeg_pixels(JpegReader* r, Image* img) {
  if (setjmp(r->error.jump)) return false;
  jpeg_start_decompress(&r->cinfo);
  if (r->cinfo.output_width != img->width || r->cinfo.output_height != img->height || r->cinfo.output_components != 4)
    ERREXIT(&r->cinfo, JERR_CONVERSION_NOTIMPL);
  JSAMPROW rows[16];
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    const JDIMENSION first = r->cinfo.output_scanline;
    JDIMENSION count = r->cinfo.output_height - first;
    if (count > 16) count = 16;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = img->row(first + i);
    jpeg_read_scanlines(&r->cinfo, rows, count);
  }
  return true;
}

// CMYK to RGB the way print files store it: Adobe's writers keep the ink
// values inverted, everyone else stores them plainly.
void cmyk_to_rgba(Image& img, bool inverted) {
  uint8_t* p = img.pixels.data();
  for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i, p += 4) {
    uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = uint8_t((c * k + 127) / 255);
    p[1] = uint8_t((m * k + 127) / 255);
    p[2] = uint8_t((y * k + 127) / 255);
    p[3] = 255;
  }
}

Result<Image> decode_jpeg(const uint8_t* data, size_t size) {
  auto r = std::make_unique<JpegReader>();
  if (!jpeg_header(r.get(), data, size)) return err(r->error.message);
  const uint32_t w = r->cinfo.image_width, h = r->cinfo.image_height;
  if (std::string problem = size_problem(w, h); !problem.empty()) return err(problem);
  Image img(w, h);
  if (!jpeg_pixels(r.get(), &img)) return err(r->error.message);
  if (r->cinfo.out_color_space == JCS_CMYK) cmyk_to_rgba(img, r->cinfo.saw_Adobe_marker);
  return img;
}

Result<std::pair<uint32_t, uint32_t>> jpeg_dimensions(const uint8_t* data, size_t size) {
  auto r = std::make_unique<JpegReader>();
  if (!jpeg_header(r.get(), data, size)) return err(r->error.message);
  return std::pair<uint32_t, uint32_t>(r->cinfo.image_width, r->cinfo.image_height);
}

// ---- WebP (libwebp) -------------------------------------------------------------

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid WebP decoding parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP data is truncated";
    default: return "WebP decoder failed";
  }
}

Result<Image> decode_webp(const uint8_t* data, size_t size) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return err("WebP decoder version mismatch");
  const VP8StatusCode header = WebPGetFeatures(data, size, &config.input);
  if (header != VP8_STATUS_OK) return err(webp_status_text(header));
  if (config.input.has_animation) return err("animated WebP is not supported");
  const int w = config.input.width, h = config.input.height;
  if (std::string problem = size_problem(uint64_t(w), uint64_t(h)); !problem.empty()) return err(problem);
  Image img{uint32_t(w), uint32_t(h)};
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = img.pixels.data();
  config.output.u.RGBA.stride = w * 4;
  config.output.u.RGBA.size = img.pixels.size();
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return err(webp_status_text(status));
  return img;
}

// ---- BMP, GIF and the rest (stb_image) -------------------------------------------

std::string stb_reason() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "unknown image type";
}

Result<std::pair<uint32_t, uint32_t>> stb_dimensions(const uint8_t* data, size_t size) {
  if (size > size_t(INT_MAX)) return err("file too large");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return err(stb_reason());
  // A BMP stored top-down gives its height negative, which stb's loader
  // takes as the height upright but its header reader passes on as it is.
  return std::pair<uint32_t, uint32_t>(uint32_t(w), uint32_t(std::abs(int64_t(h))));
}

// stb_image reads zeros past the end of its input, so a cut-off bitmap would
// decode with a black band; uncompressed ones declare how long they must be.
// A header cut short would be read on as zeros too: a made-up palette length
// painted whatever stb's stack held (two decodes of one file differed), and
// the checks below read only whole headers.
bool bmp_truncated(const uint8_t* d, size_t size) {
  if (size < 18 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t offset = le32(d + 10), header = le32(d + 14);
  if (size < 14 + uint64_t(header)) return true;
  uint64_t w = 0, h = 0, bpp = 0, compression = 0;
  if (header == 12) {
    w = le16(d + 18), h = le16(d + 20), bpp = le16(d + 24);
  } else if (header >= 40 && size >= 34) {
    w = uint64_t(std::abs(int64_t(int32_t(le32(d + 18)))));
    h = uint64_t(std::abs(int64_t(int32_t(le32(d + 22)))));
    bpp = le16(d + 28), compression = le32(d + 30);
  } else {
    return false;
  }
  if (compression != 0 && compression != 3) return false;  // RLE and friends: no fixed size
  const uint64_t row = (w * bpp + 31) / 32 * 4;
  return uint64_t(offset) + row * h > size;
}

// stb_image takes a pixel's colour from a table of 256 that it fills only as
// far as the file's palette goes, and works out that palette's length from
// where the pixels start: an index past the palette, or pixels said to start
// inside the header (a negative length it does not refuse), would paint
// whatever its stack held. Such a file is damaged, and so refused; a short
// palette whose pixels keep within it is fine. The arithmetic is stb's.
bool bmp_index_past_palette(const uint8_t* d, size_t size) {
  if (size < 30 || d[0] != 'B' || d[1] != 'M') return false;
  const int64_t offset = int32_t(le32(d + 10)), header = le32(d + 14);
  int64_t w = 0, h = 0, bpp = 0, palette = 0;
  if (header == 12) {
    w = le16(d + 18), h = le16(d + 20), bpp = le16(d + 24);
    palette = (offset - 14 - 24) / 3;
  } else if (header == 40 || header == 56 || header == 108 || header == 124) {
    if (size < 34 || le32(d + 30) != 0) return false;  // compressed: stb refuses those with a palette
    w = std::abs(int64_t(int32_t(le32(d + 18))));
    h = std::abs(int64_t(int32_t(le32(d + 22))));
    bpp = le16(d + 28);
    palette = (offset - 14 - header) >> 2;
  } else {
    return false;
  }
  if ((bpp != 1 && bpp != 4 && bpp != 8) || offset < 0) return false;  // no palette, or refused by stb
  if (palette < 1) return true;
  if (palette > 256) return false;  // refused by stb
  const int64_t row = bpp == 1 ? (w + 7) / 8 : bpp == 4 ? (w + 1) / 2 : w;
  const int64_t stride = (row + 3) / 4 * 4;
  // Bytes past the end read as 0, which every palette holds.
  const auto byte_at = [&](int64_t at) -> unsigned { return at < int64_t(size) ? d[at] : 0; };
  for (int64_t y = 0; y < h && offset + y * stride < int64_t(size); ++y) {
    const int64_t start = offset + y * stride;
    for (int64_t x = 0; x < w; ++x) {
      const unsigned index = bpp == 8   ? byte_at(start + x)
                             : bpp == 4 ? byte_at(start + x / 2) >> (x % 2 ? 0 : 4) & 15
                                        : byte_at(start + x / 8) >> (7 - x % 8) & 1;
      if (index >= palette) return true;
    }
  }
  return false;
}

// stb_image reads a BMP's compression as a signed number and refuses the
// kinds it does not decode by their positive values, so one with the top bit
// set passes as uncompressed, past the checks of length and palette, which
// read it as what it is: a kind no writer uses. A palette said to end before it starts
// then painted whatever stb's stack held. Such a file is damaged.
bool bmp_unknown_compression(const uint8_t* d, size_t size) {
  return size >= 34 && d[0] == 'B' && d[1] == 'M' && le32(d + 14) != 12 && int32_t(le32(d + 30)) < 0;
}

Result<Image> decode_stb(const uint8_t* data, size_t size) {
  auto dims = stb_dimensions(data, size);
  if (!dims) return err(dims.error());
  if (std::string problem = size_problem(dims->first, dims->second); !problem.empty()) return err(problem);
  if (bmp_truncated(data, size)) return err("BMP data is truncated");
  if (bmp_unknown_compression(data, size)) return err("BMP compression is unknown");
  if (bmp_index_past_palette(data, size)) return err("BMP pixels refer past the end of its palette");
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(data, int(size), &w, &h, &comp, 4),
                                               stbi_image_free);
  if (!px) return err(stb_reason());
  Image img{uint32_t(w), uint32_t(h)};
  std::memcpy(img.pixels.data(), px.get(), img.pixels.size());
  return img;
}

}  // namespace

Result<Image> decode_image(const uint8_t* data, size_t size) {
  if (size == 0) return err("no image data");
  switch (sniff(data, size)) {
    case Format::Png: return decode_png(data, size);
    case Format::Jpeg: return decode_jpeg(data, size);
    case Format::Webp: return decode_webp(data, size);
    default: return decode_stb(data, size);
  }
}

Result<Image> decode_image_file(const std::string& path) {
  const FileRead file = read_file(path, PICTURE_FILE_LIMIT);
  if (file.error) return err(file.error_text(false));
  return decode_image(reinterpret_cast<const uint8_t*>(file.data.data()), file.data.size());
}

Result<std::pair<uint32_t, uint32_t>> image_dimensions(const uint8_t* data, size_t size) {
  if (size == 0) return err("no image data");
  switch (sniff(data, size)) {
    case Format::Png: return png_dimensions(data, size);
    case Format::Jpeg: return jpeg_dimensions(data, size);
    case Format::Webp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(data, size, &w, &h)) return err("WebP header is damaged");
      return std::pair<uint32_t, uint32_t>(uint32_t(w), uint32_t(h));
    }
    default: return stb_dimensions(data, size);
  }
}

size_t detail::png_memory_peak() { return g_png_peak.load(); }

void detail::set_whole_png_decoding(bool on) { g_whole_png.store(on); }

}  // namespace common
