#pragma once
// The stored ink list of the beautify window, behind its own lock. The page
// replaces it whole after every change; composition copies it.
#include <string_view>
#include <vector>

#include "annotations/model.h"
#include "beautify/state.h"
#include "common/result.h"

namespace annotations {

// The cell itself (constant-initialised); use the functions below. Tests
// reach in to poison it.
inline constinit beautify::Slot<std::vector<InkItem>> BEAUTIFY_INK;

// Replaces the whole list. Error: "beautify state poisoned".
common::Status set_beautify_ink(std::vector<InkItem> items);
// A new picture or a closed window: no ink any more. A poisoned slot stays
// as it is.
void clear_beautify_ink();
// A copy taken under the lock, so rendering never holds it.
// Error: "beautify state poisoned".
common::Result<std::vector<InkItem>> beautify_ink();

// Reads a JSON array of ink items and stores it; on failure the reader's
// text is returned and the stored list stays as it was.
common::Status set_ink_from_json_text(std::string_view text);

}  // namespace annotations
