// The song-length database of the largest public SID collection
// ("Songlengths.md5"), and the MD5 digest that is its key.
//
// The file is text in sections. In the "[Database]" section each tune has
// a comment line naming its path and an entry
//
//   ; /MUSICIANS/H/Hubbard_Rob/Commando.sid
//   0123456789abcdef0123456789abcdef=3:25 0:12.500(G) 1:05.120
//
// whose key is the MD5 digest of the whole PSID file (32 hex digits, either
// case) and whose value lists one time per song, song 1 first, each "M:SS"
// or "M:SS.mmm" (one to three fraction digits), blanks between them. A time
// may be followed, with or without blanks, by an attribute in parentheses
// ("(G)", "(M)"), which is ignored. Lines may end in CR LF; blank lines,
// lines beginning with ';' and everything outside the section are skipped.
// Any other line of the section is malformed: skipped and counted. When a
// digest is listed twice, its first entry counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace tunes {

/// The MD5 digest of `bytes` as 32 lower-case hex digits, computed by libmd.
/// The database's key is the digest of the PSID file as stored, or of its
/// decrunched bytes when the file is crunched.
std::string md5_hex(std::span<const uint8_t> bytes);

/// A database time, "M:SS" or "M:SS.mmm" (minutes any number of digits,
/// seconds two digits 00-59, one to three fraction digits), in milliseconds;
/// nothing for any other text.
std::optional<uint64_t> parse_song_time(std::string_view text);

/// What a database file holds: written by parse_song_lengths, read by the
/// conversion that looks up each tune's songs.
struct SongLengths {
  /// Per tune, keyed by its digest in lower-case hex: the time of each song
  /// in milliseconds, song 1 first (never empty).
  std::unordered_map<std::string, std::vector<uint64_t>> songs_by_digest;
  /// Lines of the section that were skipped as malformed.
  size_t malformed_lines = 0;
};

/// Reads the text of a database file.
SongLengths parse_song_lengths(std::string_view text);

/// The largest database file read (the largest public one is a few
/// megabytes).
inline constexpr uint64_t kLargestSongLengthsFile = uint64_t{256} << 20;

/// Reads and parses the database file `path` (a regular file of at most
/// kLargestSongLengthsFile bytes; platform::read_whole_file); nothing when
/// it cannot be read. Its identity goes to `identity` when given.
std::optional<SongLengths> load_song_lengths(platform::FileSystem& files, const std::string& path,
                                             platform::FileInfo* identity = nullptr);

/// The song times of the tune with digest `md5_digest` (32 hex digits in
/// either case); empty when the tune is not listed.
std::span<const uint64_t> tune_song_lengths(const SongLengths& database,
                                            std::string_view md5_digest);

/// The time of song `song_number` (counted from 1) of that tune; nothing
/// when the tune is not listed or lists fewer songs.
std::optional<uint64_t> song_length(const SongLengths& database, std::string_view md5_digest,
                                    uint32_t song_number);

}  // namespace tunes
