// History sidecars, which any program may have written into the folder: the
// strict reader refuses or reads, and what it read is written back in a form
// that reads as the same record.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "history/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto meta = history::decode_meta(fuzz::text_of(data, size));
  if (!meta) return 0;
  const std::string written = history::encode_meta(*meta);
  const auto again = history::decode_meta(written);
  if (!again) fuzz::property_failed("a sidecar that was read is written readably", written + "\n" + again.error());
  if (!(*again == *meta)) fuzz::property_failed("a sidecar reads back as itself", written);
  return 0;
}
