#pragma once
// Small pictures of past shots for the history list.
#include <cstdint>
#include <string>
#include <utility>

#include "common/result.h"

namespace history {

// The size a picture of w x h takes with its longest side at most `side`:
// pictures are only ever made smaller, never below 1 x 1.
std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t w, uint32_t h, uint32_t side);

// "data:image/png;base64,..." of the picture at `path` (format by its
// extension). Errors: "load {}: {}", "encode thumbnail: {}".
common::Result<std::string> thumbnail(const std::string& path, uint32_t side);

}  // namespace history
