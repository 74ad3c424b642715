#pragma once
// Shortcut texts such as "Super+Shift+2": modifier names and one key joined
// by "+", case-insensitive, white space around names ignored.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lib {

enum Modifier : uint32_t {
  MOD_SHIFT = 1,
  MOD_CTRL = 2,
  MOD_ALT = 4,
  MOD_SUPER = 8,
};

struct Accelerator {
  uint32_t mods = 0;
  std::string key;  // canonical upper-case key name ("2", "A", "F5", "PRINTSCREEN")

  bool operator==(const Accelerator&) const = default;
  // The same shortcut in the desktop toolkit's syntax, e.g. "<Super><Shift>2".
  std::string to_gtk() const;
  // Canonical text, e.g. "Super+Shift+2".
  std::string to_string() const;
};

// Errors are the parser's own message (the caller prefixes "cannot parse: ").
common::Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace lib
