/*
 * Keeps the ink list in one locked slot: a writer swaps in a finished list, a reader takes a copy,
 * and a failed lock becomes an error.
 */
#include "annotations/ink_state.h"

namespace annotations {

common::Status set_beautify_ink(std::vector<InkItem> items) {
  {
    auto g = BEAUTIFY_INK.lock();
    if (!g) return common::err("beautify state poisoned");
    (*g)->swap(items);
  }
  // The old list is freed here, outside the lock, with `items`.
  return common::ok();
}

void clear_beautify_ink() { (void)set_beautify_ink({}); }

common::Result<std::vector<InkItem>> beautify_ink() {
  auto g = BEAUTIFY_INK.lock();
  if (!g) return common::err("beautify state poisoned");
  return **g;
}

common::Status set_ink_from_json_text(std::string_view text) {
  auto doc = common::json::parse(text);
  if (!doc) return common::err(doc.error());
  auto items = parse_ink(*doc);
  if (!items) return common::err(items.error());
  // Reached only with a fully parsed list, so the lock is not held during parsing.
  return set_beautify_ink(std::move(*items));
}

}  // namespace annotations
