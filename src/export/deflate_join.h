#pragma once
// One zlib stream made of raw deflate streams compressed independently (one
// per band of a picture, on as many cores as there are), the way parallel
// gzip tools join theirs: the final-block flag of every stream but the last
// is cleared and an empty stored block brings it to a byte boundary, so the
// next stream's blocks simply follow. The compressor need not know; a walk
// over the stream's block headers and codes finds where its last block is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace export_::deflate {

// Bit positions (from the first byte's lowest bit) of a complete raw
// deflate stream's last block: its header and the bit after its end code.
// Nothing when the stream is damaged or ends early.
struct FinalBlock {
  size_t header_bit = 0;
  size_t end_bit = 0;
};
std::optional<FinalBlock> find_final_block(std::span<const uint8_t> stream);

// Appends `stream` (a complete raw deflate stream) to `out`. Unless `last`,
// the stream is made to continue: its final flag cleared and an empty
// stored block added, ending on a byte boundary. False when the stream
// cannot be walked.
bool append_stream(std::vector<uint8_t>& out, std::span<const uint8_t> stream, bool last);

// Adler-32 of two pieces joined, from the pieces' own sums and the second's
// length.
uint32_t adler32_combine(uint32_t first, uint32_t second, size_t second_length);

}  // namespace export_::deflate
