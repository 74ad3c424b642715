#pragma once
// Reading back the "data:image/png;base64," addresses the commands answer
// with: an independent Base64 decoder, so the encoder is not checked by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec.h"
#include "common/image.h"

namespace testing_support {

inline std::vector<uint8_t> base64_decode(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = val(c);
    if (v < 0) break;  // padding ends the data
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) out.push_back(uint8_t(acc >> (bits -= 8)));
  }
  return out;
}

// Decodes a PNG data address back into its picture.
inline common::Image from_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  const auto bytes = base64_decode(std::string_view(url).substr(prefix.size()));
  EXPECT_TRUE(bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P');
  auto img = common::decode_image(bytes.data(), bytes.size());
  EXPECT_TRUE(img.ok()) << img.error();
  return img.ok() ? *img : common::Image();
}

}  // namespace testing_support
