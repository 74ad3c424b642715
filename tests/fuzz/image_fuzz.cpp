// Pictures as they arrive from files, drags and history: the header reader
// and the decoders must refuse or decode, never misbehave; what the header
// reader announces is what the decoder delivers, since the loader refuses
// oversized pictures on the header alone.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "beautify/background.h"
#include "common/codec.h"
#include "common/file.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string g_picture_path;

std::string dims_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto dir = std::filesystem::temp_directory_path() / ("morvane-fuzz-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  g_picture_path = (dir / "picture").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dims = common::image_dimensions(data, size);
  const auto img = common::decode_image(data, size);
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
