#pragma once
// Standard Base64 (alphabet with "+" and "/", padded with "="), as used in
// "data:" addresses handed to the pages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) {
  return base64_encode(bytes.data(), bytes.size());
}

}  // namespace common
