#pragma once
// A small PNG writer on libdeflate: 8-bit RGBA, no interlacing, no colour
// profile. libpng's own writer costs several times more for the same files,
// and previews and saved shots are on the user's critical path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace export_::png {

enum class Filtering {
  None,      // filter type 0 on every row: cheapest, for in-memory previews
  Adaptive,  // per row the filter with the smallest sum of |signed bytes|
};

// The five PNG row filters, by their type byte.
enum FilterType : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4 };

// Heuristic cost of each filter type for one row of n bytes (4 bytes per
// pixel); prev is the row above, or nullptr for the first row.
void filter_costs(const uint8_t* cur, const uint8_t* prev, size_t n, uint64_t costs[5]);
// The filtered bytes of one row for a given type.
void apply_filter(uint8_t type, const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out);

// The two above on a chosen instruction set: the vector forms must agree
// with the plain byte-by-byte one. best_simd() is what this processor runs.
enum class Simd { Plain, Sse2, Avx2 };
Simd best_simd();
void filter_costs_with(Simd simd, const uint8_t* cur, const uint8_t* prev, size_t n, uint64_t costs[5]);
void apply_filter_with(Simd simd, uint8_t type, const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out);

// Takes the file's bytes as they are made.
using Emit = std::function<void(const uint8_t* data, size_t size)>;

// The whole file of a picture to be kept: rows filtered adaptively and
// compressed at `level` in bands on up to `threads` cores, the bands' streams
// joined into one, and the file emitted as the bands finish, so that neither
// the filtered rows nor the compressed stream are ever held whole.
// 0 threads: common::parallelism(). Errors are the encoder's text
// without a prefix.
// Filtering::None splits the rows evenly between the threads instead.
common::Status write_file_banded(const common::Image& img, int level, unsigned threads, const Emit& emit,
                                 Filtering filtering = Filtering::Adaptive);

// The level files to keep are compressed at. On composed screenshots at
// scale 2 (a text-heavy page, a flat one) 7 takes 35-40 % less time than 8
// for files 3-12 % larger: 2 % smaller than common image tools' defaults
// make the same picture on the text, 8 % larger on the flat one. 6 saves
// little more time, but misses the long matches of flat pictures and makes
// those 20 % larger than 7.
inline constexpr int FILE_LEVEL = 7;

}  // namespace export_::png
