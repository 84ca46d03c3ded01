// The bit reader of the PP20 decoding core.
//
// Stream bits come from each 32-bit word's least significant end, and a
// value of n bits is built with its first bit as the most significant. A
// word stored bit-reversed therefore yields its bits from the top down, so
// every fetched word is reversed once and placed below the unread bits of a
// 64-bit buffer whose top bit is always the next stream bit: reading n bits
// is then one shift. The buffer holds up to 64 bits; when a read needs more
// than it holds, words are added while 32 or fewer bits remain, so a read of
// up to 32 bits always finds enough after one refill unless the stream ends.
// This gives the same bits as taking them one at a time from a 32-bit word
// with a bit count or with a marker bit: only the moment of fetching differs.
//
// The reader also knows exactly how many stream bits are left (the buffered
// ones plus 32 per word not yet fetched), which is what the well-formedness
// rule needs: a read past the last bit fails instead of inventing bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pp20/pp20.h"

namespace pp20::detail {

constexpr std::array<uint8_t, 256> make_reversed_bytes() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) reversed |= 0x80u >> bit;
    }
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}

/// Each byte with its bit order reversed.
inline constexpr std::array<uint8_t, 256> kReversedBytes = make_reversed_bytes();

/// The state of reading one stream. `words_left` counts the words not yet
/// fetched; the next one lies at offset 8 + 4 * (words_left - 1), so the
/// word at offset 8 is the last.
struct BitReader {
  const uint8_t* file = nullptr;
  size_t words_left = 0;
  /// Unread bits, the next one at bit 63; everything below them is zero.
  uint64_t buffer = 0;
  uint32_t buffered = 0;
};

inline void refill(BitReader& reader) {
  while (reader.buffered <= 32 && reader.words_left > 0) {
    --reader.words_left;
    const uint8_t* word = reader.file + kPp20StreamStart + 4 * reader.words_left;
    // The big-endian word b0 b1 b2 b3 reversed bit for bit is
    // rev(b3) rev(b2) rev(b1) rev(b0).
    const uint32_t reversed = static_cast<uint32_t>(kReversedBytes[word[3]]) << 24 |
                              static_cast<uint32_t>(kReversedBytes[word[2]]) << 16 |
                              static_cast<uint32_t>(kReversedBytes[word[1]]) << 8 |
                              static_cast<uint32_t>(kReversedBytes[word[0]]);
    reader.buffer |= static_cast<uint64_t>(reversed) << (32 - reader.buffered);
    reader.buffered += 32;
  }
}

/// Starts reading the stream of `file` (`length` bytes, at least 16 and a
/// multiple of 4) with the first word's lowest `skip` bits (at most 31)
/// left out.
inline void start_reading(BitReader& reader, const uint8_t* file, size_t length, uint32_t skip) {
  reader.file = file;
  reader.words_left = (length - kPp20StreamStart - kPp20TrailerLength) / 4;
  reader.buffer = 0;
  reader.buffered = 0;
  refill(reader);
  reader.buffer <<= skip;
  reader.buffered -= skip;
}

/// The next `count` bits (1 to 32), first bit most significant. False when
/// the stream has fewer bits left; nothing is consumed then.
inline bool read_bits(BitReader& reader, uint32_t count, uint32_t& value) {
  if (reader.buffered < count) {
    refill(reader);
    if (reader.buffered < count) return false;
  }
  value = static_cast<uint32_t>(reader.buffer >> (64 - count));
  reader.buffer <<= count;
  reader.buffered -= count;
  return true;
}

/// True when every bit of the stream has been used.
inline bool stream_exhausted(const BitReader& reader) {
  return reader.buffered == 0 && reader.words_left == 0;
}

}  // namespace pp20::detail
