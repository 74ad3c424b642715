#pragma once
// UTF-8 helpers shared by the JSON reader, the configuration file, the
// environment checks and the text search.
#include <string>
#include <string_view>

namespace common {

// Appends one Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// True when every byte sequence is well-formed UTF-8 (no overlong forms,
// surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view s);

}  // namespace common
