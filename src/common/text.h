#pragma once
// Plain-text helpers for values read from settings, files and programs.
#include <string_view>

namespace common {

// `s` without the ASCII white space (space, tab, newline, return, form
// feed, vertical tab) at either end.
inline std::string_view trim_space(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace common
