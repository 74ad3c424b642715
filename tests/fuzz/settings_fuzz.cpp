// A style as the pages and `--settings` send it: the reader refuses or reads,
// and what it read is written back in a form that reads as the same style.
#include <cstdint>

#include "beautify/settings.h"
#include "common/json.h"
#include "fuzz/fuzz_support.h"

namespace json = common::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto style = json::decode_text<beautify::Settings>(fuzz::text_of(data, size));
  if (!style) return 0;
  const std::string written = json::dump(json::write_json(*style));
  const auto again = json::decode_text<beautify::Settings>(written);
  if (!again) fuzz::property_failed("a style that was read is written readably", written + "\n" + again.error());
  if (!(*again == *style)) fuzz::property_failed("a style reads back as itself", written);
  return 0;
}
