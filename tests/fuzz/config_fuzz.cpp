// config.json as a user or an older version left it: the reader refuses or
// reads, the upgrade keeps it readable, and the stored form reads back as the
// same configuration.
#include <cstdint>

#include "common/json.h"
#include "config/model.h"
#include "config/store.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = config::parse_config_text(fuzz::text_of(data, size));
  if (!cfg) return 0;
  config::upgrade(*cfg);
  const std::string stored = config::config_to_text(*cfg);
  const auto again = config::parse_config_text(stored);
  if (!again) fuzz::property_failed("a configuration that was read is stored readably", stored + "\n" + again.error());
  if (!(*again == *cfg)) fuzz::property_failed("a stored configuration reads back as itself", stored);
  return 0;
}
