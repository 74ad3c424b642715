#pragma once
// A colour of three bytes: red, green, blue. In JSON exactly three integers
// 0-255 (the generic array reader enforces both).
#include <array>
#include <cstdint>

namespace common {

using Rgb = std::array<uint8_t, 3>;

}  // namespace common
