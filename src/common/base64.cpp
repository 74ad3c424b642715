/*
 * Encodes three bytes at a time into four characters, writing through a pointer into a string
 * sized beforehand.
 */
#include "common/base64.h"

namespace common {

std::string base64_encode(const uint8_t* data, size_t size) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give 8 characters.
  out.resize((size + 2) / 3 * 4);
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t n = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    *o++ = ALPHABET[n >> 18];
    *o++ = ALPHABET[(n >> 12) & 63];
    *o++ = ALPHABET[(n >> 6) & 63];
    *o++ = ALPHABET[n & 63];
  }
  // One byte left gives two characters and "==", two give three and "="; the second byte is read
  // only if present.
  if (const size_t rest = size - i; rest > 0) {
    const uint32_t n = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    *o++ = ALPHABET[n >> 18];
    *o++ = ALPHABET[(n >> 12) & 63];
    *o++ = rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

}  // namespace common
