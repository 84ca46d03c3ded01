// The PP20 decoding core: literal runs and matches, written once for both
// programs. The output is filled from its end downward; `position` is the
// offset just above the next byte to write, so `output.size() - position`
// bytes are done.
//
// The loop alternates a flag bit and its item: flag 0 is a literal run that
// is always followed by a match (no flag between), flag 1 a match. After
// every literal run and every match the stream must be used up exactly when
// the output is complete; any other ending, any write below the start of the
// output and any match reaching above the bytes written is a malformed
// stream. Those checks are what keep every read inside the file and every
// write inside the output, whatever the bytes.
#include <algorithm>
#include <cstring>

#include "pp20/pp20.h"
#include "pp20/pp20_bit_reader.h"

namespace pp20 {

using detail::BitReader;
using detail::read_bits;
using detail::stream_exhausted;

namespace {

/// A match offset of `width` bits. Widths above 32 come only from tables no
/// packer writes; their bits above the lowest 32 must be zero, since a larger
/// offset reaches above any output.
bool read_offset(BitReader& reader, uint32_t width, uint64_t& offset) {
  uint32_t value = 0;
  while (width > 32) {
    const uint32_t high = std::min<uint32_t>(width - 32, 32);
    if (!read_bits(reader, high, value) || value != 0) return false;
    width -= high;
  }
  if (width == 0) {
    offset = 0;
    return true;
  }
  if (!read_bits(reader, width, value)) return false;
  offset = value;
  return true;
}

/// Decoding has reached a point where it may end: true to go on, and
/// `finished` set when the stream is well-formed and complete.
inline bool may_go_on(const BitReader& reader, size_t position, bool& finished) {
  const bool exhausted = stream_exhausted(reader);
  finished = position == 0 && exhausted;
  return position != 0 && !exhausted;
}

}  // namespace

bool decode_pp20_stream(std::span<const uint8_t> file, std::span<uint8_t> output) {
  const size_t length = file.size();
  if (length < kPp20MinimumLength || length % 4 != 0) return false;
  const uint32_t skip = file[length - 1];
  if (skip > kPp20MaximumSkip) return false;
  const uint32_t widths[4] = {file[4], file[5], file[6], file[7]};

  BitReader reader;
  detail::start_reading(reader, file.data(), length, skip);
  uint8_t* const out = output.data();
  const size_t size = output.size();
  size_t position = size;
  bool finished = false;
  uint32_t bits = 0;

  // An empty output is complete before the first bit, and the stream always
  // has one: never well-formed.
  if (position == 0) return false;

  for (;;) {
    if (!read_bits(reader, 1, bits)) return false;
    if (bits == 0) {
      // Literal run: 1 + the 2-bit groups, continued while a group is 3.
      size_t count = 1;
      do {
        if (!read_bits(reader, 2, bits)) return false;
        count += bits;
      } while (bits == 3 && count <= position);
      if (count > position) return false;
      for (size_t i = 0; i < count; ++i) {
        if (!read_bits(reader, 8, bits)) return false;
        out[--position] = static_cast<uint8_t>(bits);
      }
      if (!may_go_on(reader, position, finished)) return finished;
    }

    // Match: code c copies c + 2 bytes with an offset of the table's width
    // c; code 3 may take the short 7-bit offset and adds 3-bit groups to its
    // length while a group is 7.
    uint32_t code = 0;
    if (!read_bits(reader, 2, code)) return false;
    uint32_t width = widths[code];
    size_t match_length = code + 2;
    uint64_t offset = 0;
    if (code == 3) {
      if (!read_bits(reader, 1, bits)) return false;
      if (bits == 0) width = kPp20ShortOffsetWidth;
      if (!read_offset(reader, width, offset)) return false;
      do {
        if (!read_bits(reader, 3, bits)) return false;
        match_length += bits;
      } while (bits == 7 && match_length <= position);
    } else if (!read_offset(reader, width, offset)) {
      return false;
    }
    const uint64_t distance = offset + 1;
    if (match_length > position || distance > size - position) return false;

    // The copy runs downward byte by byte, so a distance shorter than the
    // length repeats the last `distance` bytes.
    uint8_t* target = out + position;
    const uint8_t* source = target + distance;
    position -= match_length;
    if (distance >= match_length) {
      std::memcpy(target - match_length, source - match_length, match_length);
    } else {
      for (size_t i = 0; i < match_length; ++i) {
        --target;
        --source;
        *target = *source;
      }
    }
    if (!may_go_on(reader, position, finished)) return finished;
  }
}

}  // namespace pp20
