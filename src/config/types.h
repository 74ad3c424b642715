#pragma once
// Value types shared by the configuration and the beautify records.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/json.h"

namespace config {

// A colour of three bytes; in JSON exactly three integers 0-255.
using Rgb = std::array<uint8_t, 3>;

enum class WatermarkPosition : uint8_t {
  TopLeft, TopCenter, TopRight, MiddleLeft, Center, MiddleRight, BottomLeft, BottomCenter, BottomRight,
};

const char* to_string(WatermarkPosition p);
// Every position's JSON name in enumeration order: the table `to_string` reads.
std::span<const char* const> watermark_position_names();
void read_json(const common::json::Value& v, WatermarkPosition& out, common::json::Ctx& ctx);
common::json::Value write_json(WatermarkPosition p);

}  // namespace config
