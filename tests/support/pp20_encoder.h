// A PP20 cruncher for tests: turns any bytes into a well-formed PP20 file
// with any efficiency table, so the decoders can be checked on round trips
// of every size and kind of data. Not part of either program.
//
// The data is parsed greedily (hash-chained match search) into literal runs
// and matches of every code; long runs give long length groups, runs of one
// byte give offset-0 repeats, near repeats the 7-bit selector. A given skip
// count is reached by choosing, per match, among equivalent encodings (the
// other selector, or the match split in two) so that the stream's bit count
// leaves exactly that many padding bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace test_support {

/// How to crunch.
struct Pp20EncoderOptions {
  /// The efficiency table (bytes 4 to 7 as one big-endian value); any
  /// widths from 0 to 24 work.
  uint32_t table = 0x090A0C0D;
  /// The skip count the file must have (0 to 31); unset: the one the stream
  /// gives.
  std::optional<uint8_t> skip_count;
  /// Only literal runs, no match at all (the output then consists of one
  /// literal run).
  bool literals_only = false;
  /// How many earlier places the match search looks at, per position.
  uint32_t search_depth = 32;
};

/// What a crunch used, so tests can see that their data reaches every part
/// of the format.
struct Pp20EncoderStats {
  uint64_t literal_runs = 0;
  uint64_t longest_literal_run = 0;
  /// Matches per match code 0 to 3.
  uint64_t matches[4] = {};
  /// Code-3 matches with the 7-bit offset (selector 0) and with the table's.
  uint64_t short_offsets = 0;
  uint64_t long_offsets = 0;
  /// The most 3-bit length groups one code-3 match took.
  uint64_t most_length_groups = 0;
  /// Matches with offset 0 (repeating the byte just above).
  uint64_t offset_zero = 0;
};

/// A PP20 file that decodes to `data`. nullopt for empty data, data longer
/// than 16,777,215 bytes (the trailer's 24 bits), and a skip count that no
/// choice of encodings reaches (tiny or matchless data).
/// With `stats`, what the stream holds is counted there.
std::optional<std::vector<uint8_t>> pp20_encode(std::span<const uint8_t> data,
                                                const Pp20EncoderOptions& options = {},
                                                Pp20EncoderStats* stats = nullptr);

/// Kinds of test data for round trips.
enum class Pp20SampleKind {
  kRandom,      ///< incompressible bytes: literal runs only, crunched form longer
  kRepetitive,  ///< runs of one byte and short patterns: long matches, offset 0
  kMixed,       ///< text-like phrases, runs, random stretches, far repeats
  /// a few kilobytes of random bytes, then mixed data: the first bytes
  /// decoded take more stream than they give output
  kIncompressiblePrefix,
};

/// `size` bytes of the given kind, the same for the same seed.
std::vector<uint8_t> pp20_sample_data(Pp20SampleKind kind, size_t size, uint32_t seed);

/// A PP20 file around a hand-made stream. `bits` lists the stream bits in
/// reading order as '0' and '1' (every other character is ignored, so
/// groups can be spaced). With no `skip` the first word gets as many
/// padding bits as make the stream fill whole words; with a `skip` that
/// does not, the last word (at offset 8) is filled up with zero bits. The
/// padding bits are ones. The trailer carries `decrunched_length`, which
/// need not match the stream.
std::vector<uint8_t> pp20_file_from_bits(std::string_view bits, uint32_t decrunched_length,
                                         uint32_t table = 0x090A0C0D,
                                         std::optional<uint8_t> skip = std::nullopt);

}  // namespace test_support
