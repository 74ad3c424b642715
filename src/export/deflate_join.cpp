#include "export/deflate_join.h"

#include <array>
#include <cstring>

namespace export_::deflate {
namespace {

// Bits least significant first, as deflate packs them, read through a
// 64-bit buffer refilled a word at a time: the walk reads every code of a
// stream, and this is most of its time.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> data) : data_(data) {}

  size_t pos() const { return pos_; }
  bool have(size_t n) const { return pos_ + n <= data_.size() * 8; }

  // Up to 32 bits without consuming them; bits past the end read as zero.
  uint32_t peek(unsigned n) {
    if (count_ < n) refill();
    return uint32_t(buf_) & uint32_t((uint64_t(1) << n) - 1);
  }
  bool take(unsigned n, uint32_t& out) {
    if (!have(n)) return false;
    out = peek(n);
    consume(n);
    return true;
  }
  // Moves on by n bits; the buffer holds them when n is small.
  void skip(size_t n) {
    if (n <= count_) {
      consume(unsigned(n));
      return;
    }
    pos_ += n;
    next_ = pos_ / 8;
    buf_ = 0;
    count_ = 0;
    if (const unsigned part = unsigned(pos_ % 8)) {
      refill();
      buf_ >>= part;
      count_ -= part;
    }
  }
  void align() { skip((8 - pos_ % 8) % 8); }

 private:
  void consume(unsigned n) {
    buf_ = n < 64 ? buf_ >> n : 0;
    count_ -= n;
    pos_ += n;
  }
  void refill() {
    if (next_ + 8 <= data_.size()) {
      uint64_t word;
      std::memcpy(&word, data_.data() + next_, 8);
      buf_ |= word << count_;
      next_ += (63 - count_) / 8;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      const uint64_t byte = next_ < data_.size() ? data_[next_] : 0;
      buf_ |= byte << count_;
      ++next_;
      count_ += 8;
    }
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;      // bits consumed
  size_t next_ = 0;     // next byte to load into the buffer
  uint64_t buf_ = 0;    // the bits after pos_, lowest first
  unsigned count_ = 0;  // how many of buf_'s bits are loaded
};

constexpr unsigned MAX_BITS = 15;
constexpr unsigned TABLE_BITS = 10;

// Bytes with their bits in reverse order.
constexpr std::array<uint8_t, 256> REVERSED = [] {
  std::array<uint8_t, 256> r{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned b = 0; b < 8; ++b) r[v] |= uint8_t(((v >> b) & 1u) << (7 - b));
  return r;
}();

// A canonical Huffman code: a table for codes of up to TABLE_BITS bits, and
// for the longer ones each length's first code and count.
class Huffman {
 public:
  bool build(const uint8_t* lengths, unsigned n) {
    count_.fill(0);
    for (unsigned s = 0; s < n; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    std::array<uint16_t, MAX_BITS + 2> offset{};
    for (unsigned len = 1; len <= MAX_BITS; ++len) offset[len + 1] = uint16_t(offset[len] + count_[len]);
    start_ = offset;
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s]) symbol_[offset[lengths[s]]++] = uint16_t(s);
    table_.fill(0);
    uint32_t code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= MAX_BITS; ++len) {
      first_[len] = code;
      for (unsigned k = 0; k < count_[len]; ++k, ++code, ++index) {
        if (len > TABLE_BITS) continue;
        uint32_t reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        for (uint32_t fill = reversed; fill < (1u << TABLE_BITS); fill += 1u << len)
          table_[fill] = uint16_t(symbol_[index] << 4 | len);
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 when the bits match no code.
  int decode(Bits& in) const {
    const uint16_t e = table_[in.peek(TABLE_BITS)];
    if (e) {
      if (!in.have(e & 15)) return -1;
      in.skip(e & 15);
      return e >> 4;
    }
    // A longer code: the next bits turned into code order (the first bit
    // the code's highest), then compared with each length's codes.
    const uint32_t bits = in.peek(MAX_BITS);
    const uint32_t ordered = (uint32_t(REVERSED[bits & 0xff]) << 8 | REVERSED[bits >> 8]) >> 1;
    for (unsigned len = TABLE_BITS + 1; len <= MAX_BITS; ++len) {
      const uint32_t code = ordered >> (MAX_BITS - len);
      if (code - first_[len] < count_[len]) {
        if (!in.have(len)) return -1;
        in.skip(len);
        return symbol_[start_[len] + (code - first_[len])];
      }
    }
    return -1;
  }

 private:
  std::array<uint16_t, MAX_BITS + 1> count_{};
  std::array<uint32_t, MAX_BITS + 1> first_{};
  std::array<uint16_t, MAX_BITS + 2> start_{};
  std::array<uint16_t, 288> symbol_{};
  std::array<uint16_t, 1u << TABLE_BITS> table_{};
};

constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Walks one block's codes up to its end code.
bool walk_codes(Bits& in, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    const int sym = lit.decode(in);
    if (sym < 0 || sym > 285) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    uint32_t extra;
    if (!in.take(LENGTH_EXTRA[sym - 257], extra)) return false;
    const int d = dist.decode(in);
    if (d < 0 || d > 29) return false;
    if (!in.take(d < 4 ? 0 : unsigned(d / 2 - 1), extra)) return false;
  }
}

bool read_dynamic(Bits& in, Huffman& lit, Huffman& dist) {
  uint32_t hlit, hdist, hclen;
  if (!in.take(5, hlit) || !in.take(5, hdist) || !in.take(4, hclen)) return false;
  hlit += 257, hdist += 1, hclen += 4;
  if (hlit > 286 || hdist > 30) return false;
  static const uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t cl[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!in.take(3, v)) return false;
    cl[ORDER[i]] = uint8_t(v);
  }
  Huffman lengths_code;
  lengths_code.build(cl, 19);
  uint8_t lengths[286 + 30] = {};
  for (uint32_t i = 0; i < hlit + hdist;) {
    const int sym = lengths_code.decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = uint8_t(sym);
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (sym == 16) {
      if (i == 0 || !in.take(2, repeat)) return false;
      value = lengths[i - 1], repeat += 3;
    } else if (sym == 17) {
      if (!in.take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!in.take(7, repeat)) return false;
      repeat += 11;
    }
    if (i + repeat > hlit + hdist) return false;
    while (repeat--) lengths[i++] = value;
  }
  lit.build(lengths, hlit);
  dist.build(lengths + hlit, hdist);
  return true;
}

const std::pair<Huffman, Huffman>& fixed_codes() {
  static const auto codes = [] {
    std::pair<Huffman, Huffman> c;
    uint8_t lit[288], dist[30];
    std::memset(lit, 8, 144);
    std::memset(lit + 144, 9, 112);
    std::memset(lit + 256, 7, 24);
    std::memset(lit + 280, 8, 8);
    std::memset(dist, 5, 30);
    c.first.build(lit, 288);
    c.second.build(dist, 30);
    return c;
  }();
  return codes;
}

}  // namespace

std::optional<FinalBlock> find_final_block(std::span<const uint8_t> stream) {
  Bits in(stream);
  for (;;) {
    const size_t header = in.pos();
    uint32_t final, type;
    if (!in.take(1, final) || !in.take(2, type)) return std::nullopt;
    if (type == 0) {
      in.align();
      uint32_t len, nlen;
      if (!in.take(16, len) || !in.take(16, nlen) || (len ^ 0xffff) != nlen || !in.have(size_t(len) * 8))
        return std::nullopt;
      in.skip(size_t(len) * 8);
    } else if (type == 1) {
      if (!walk_codes(in, fixed_codes().first, fixed_codes().second)) return std::nullopt;
    } else if (type == 2) {
      Huffman lit, dist;
      if (!read_dynamic(in, lit, dist) || !walk_codes(in, lit, dist)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (final) return FinalBlock{header, in.pos()};
  }
}

bool append_stream(std::vector<uint8_t>& out, std::span<const uint8_t> stream, bool last) {
  if (last) {
    out.insert(out.end(), stream.begin(), stream.end());
    return true;
  }
  const auto block = find_final_block(stream);
  if (!block) return false;
  const size_t start = out.size();
  const size_t end_byte = block->end_bit / 8, end_shift = block->end_bit % 8;
  out.insert(out.end(), stream.begin(), stream.begin() + ptrdiff_t(end_byte + (end_shift ? 1 : 0)));
  out[start + block->header_bit / 8] &= uint8_t(~(1u << (block->header_bit % 8)));
  // An empty stored block: header bits 000 right after the end code, then
  // padding to the byte and the lengths 0 and ~0. Bits past the end code in
  // the last byte are the compressor's padding and are cleared.
  if (end_shift) out.back() &= uint8_t((1u << end_shift) - 1);
  if (end_shift == 0 || end_shift > 5) out.push_back(0);
  const uint8_t marker[4] = {0x00, 0x00, 0xff, 0xff};
  out.insert(out.end(), marker, marker + 4);
  return true;
}

uint32_t adler32_combine(uint32_t first, uint32_t second, size_t second_length) {
  constexpr uint32_t BASE = 65521;
  const uint64_t rem = second_length % BASE;
  const uint64_t a1 = first & 0xffff, b1 = first >> 16, a2 = second & 0xffff, b2 = second >> 16;
  const uint64_t a = (a1 + a2 + BASE - 1) % BASE;
  const uint64_t b = (b1 + b2 + rem * a1 % BASE + BASE - rem) % BASE;
  return uint32_t(b << 16 | a);
}

}  // namespace export_::deflate
