#pragma once
// Shared by the fuzz targets: a failed property ends the run the way a
// sanitizer report does, with the evidence on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void property_failed(const char* property, const std::string& detail) {
  std::fprintf(stderr, "==FUZZ PROPERTY== %s\n%s\n", property, detail.c_str());
  std::abort();
}

}  // namespace fuzz
