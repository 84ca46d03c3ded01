// PowerPacker "PP20" crunched data: the file layout, the five efficiency
// tables and the one decoding core both programs share. Each program has its
// own driver around the core: lintor's in decruncher/, the loaders' in
// tunes/decrunch_in_memory.h.
//
// A PP20 file is "PP20", four offset widths (the efficiency table), a bit
// stream of 32-bit big-endian words, and a trailer: the decrunched length
// (24 bits, big-endian) and the skip count. The stream is read from its last
// word (at L - 8) down to its first (at offset 8), each word from its least
// significant bit up, the lowest skip-count bits of the first word read being
// padding. The output is written from its end down to its start.
//
// A stream is well-formed when the output becomes complete exactly as the
// stream's last bit is used. Running out of bits early, finishing the output
// while bits remain, overrunning the output, or a match that reaches above
// the bytes written so far make it malformed; both programs reject such
// files, so they accept exactly the same ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pp20 {

/// The smallest possible PP20 file: magic, table, one stream word, trailer.
inline constexpr size_t kPp20MinimumLength = 16;
/// Offset of the first (lowest) stream word; the efficiency table lies just
/// below it at offset 4.
inline constexpr size_t kPp20StreamStart = 8;
inline constexpr size_t kPp20TrailerLength = 4;
/// The largest skip count: the first word must keep at least one bit.
inline constexpr uint8_t kPp20MaximumSkip = 31;
/// The width of the short offset of match code 3 (selector bit 0).
inline constexpr uint8_t kPp20ShortOffsetWidth = 7;

/// An efficiency table that PowerPacker writes, with the name it goes by.
struct Pp20EfficiencyTable {
  /// The four bytes at offsets 4 to 7 as one big-endian value.
  uint32_t bytes;
  std::string_view name;
};

/// The five known efficiency tables, from fastest to best.
inline constexpr Pp20EfficiencyTable kPp20EfficiencyTables[] = {
    {0x09090909, "fast"},      {0x090A0A0A, "mediocre"}, {0x090A0B0B, "good"},
    {0x090A0C0C, "very good"}, {0x090A0C0D, "best"},
};

/// True when `file` begins with the magic "PP20".
bool is_pp20(std::span<const uint8_t> file);

/// The name of a known efficiency table, or nullopt for any other value.
std::optional<std::string_view> pp20_efficiency_name(uint32_t table_bytes);

/// The decrunched length of the trailer (the upper three of the last four
/// bytes). `file` must be at least 4 bytes long.
uint32_t pp20_decrunched_length(std::span<const uint8_t> file);

/// The decoding core. Decodes the bit stream of the whole crunched file
/// `file` (magic, table, stream, trailer) into `output`, whose size is the
/// decrunched length; the table and the skip count are taken from `file` as
/// found. True when the stream is well-formed, and then `output` holds the
/// decrunched data. False for a malformed stream, for a file shorter than 16
/// bytes or whose length is not a multiple of 4, and for a skip count above
/// 31; `output` then holds whatever had been decoded. Reads stay inside
/// `file` and writes inside `output` for any bytes at all. The two spans must
/// not overlap.
bool decode_pp20_stream(std::span<const uint8_t> file, std::span<uint8_t> output);

}  // namespace pp20
