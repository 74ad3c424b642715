// Pictures as they arrive from files, drags and history: the header reader
// and the decoders must refuse or decode, never misbehave; what the header
// reader announces is what the decoder delivers, since the loader refuses
// oversized pictures on the header alone.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "beautify/background.h"
#include "common/codec.h"
#include "common/file.h"
#include "fuzz/fuzz_support.h"

namespace {

// A header may ask for up to the decoders' budget (128 megapixels), and a
// few bytes of GIF or JPEG can fill that much: the time of such an input goes
// into clearing and faulting in fresh pages for the decoders' buffers (each
// its own mapping under the sanitizers), not into other code: a small picture
// runs through the same loops and the same checks of its header. Pictures
// of more than a megapixel are left out below the budget (a 4-megapixel limit
// ran at half the speed); the sides are not limited, so 65535 x 1 and the
// loader's 16000 still decode, and pictures above the budget still go to the
// decoders, which must refuse them on the header.
constexpr uint64_t FUZZ_MAX_PIXELS = 1'000'000;

std::filesystem::path g_dir;
std::string g_picture_path;

std::string dims_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = std::filesystem::temp_directory_path() / ("morvane-fuzz-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  g_picture_path = (g_dir / "picture").string();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dims = common::image_dimensions(data, size);
  const uint64_t pixels = dims ? uint64_t(dims->first) * dims->second : 0;
  if (pixels > FUZZ_MAX_PIXELS && pixels <= common::MAX_DECODED_PIXELS) return 0;
  const auto img = common::decode_image(data, size);
  if (pixels > common::MAX_DECODED_PIXELS && (img || img.error().find("image too large") == std::string::npos))
    fuzz::property_failed("a picture above the budget is refused on its header",
                          dims_text(dims->first, dims->second) + ": " + (img ? "decoded" : img.error()));
  // A PNG read in one go reads as libpng reads it, refusals included.
  if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
    common::detail::set_whole_png_decoding(false);
    const auto slow = common::decode_image(data, size);
    common::detail::set_whole_png_decoding(true);
    if (slow.ok() != img.ok() || (slow && slow->pixels != img->pixels) || (!slow && slow.error() != img.error()))
      fuzz::property_failed("a PNG read in one go reads as libpng reads it",
                            (img ? std::string("decoded") : img.error()) + " / " + (slow ? "decoded" : slow.error()));
  }
  if (!img) return 0;
  if (img->pixels.size() != size_t(img->width) * img->height * 4)
    fuzz::property_failed("a decoded picture holds four bytes a pixel", dims_text(img->width, img->height));
  if (dims && (dims->first != img->width || dims->second != img->height))
    fuzz::property_failed(
        "the header's size is the decoded size",
        "header " + dims_text(dims->first, dims->second) + ", decoded " + dims_text(img->width, img->height));

  // The loader behind "open a file" and the background picture: it reads the
  // file and refuses sides above 16000, else it gives the same pixels.
  if (common::write_file(g_picture_path, fuzz::text_of(data, size)) != 0) return 0;
  const auto loaded = beautify::load_picture(g_picture_path);
  const bool fits = img->width <= 16000 && img->height <= 16000;
  if (loaded.ok() != fits)
    fuzz::property_failed("the loader takes exactly the pictures of at most 16000 a side",
                          dims_text(img->width, img->height) + ": " + (loaded ? "loaded" : loaded.error()));
  if (loaded && loaded->pixels != img->pixels) fuzz::property_failed("the loader gives the decoded pixels", "");
  return 0;
}
