// Reading the song-length database from its file and line by line, and the
// MD5 digest through libmd.
#include "tunes/song_lengths.h"

#include <md5.h>

#include <array>
#include <limits>
#include <utility>

namespace tunes {
namespace {

constexpr size_t kDigestDigits = 32;
constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The caller must have checked `c` with is_digit; a character below '0' would wrap to a huge
// value.
uint64_t digit_value(char c) {
  return static_cast<uint64_t>(static_cast<unsigned char>(c) - '0');
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

/// The lower-case form of a hex digit; 0 for any other character.
char lower_hex_digit(char c) {
  // 0 can mark a failure because the zero character is no hex digit itself.
  if (is_digit(c) || (c >= 'a' && c <= 'f')) return c;
  if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
  return 0;
}

/// 32 hex digits in lower case; nothing for any other text.
std::optional<std::string> normalized_digest(std::string_view text) {
  if (text.size() != kDigestDigits) return std::nullopt;
  std::string digest(text);
  for (char& c : digest) {
    c = lower_hex_digit(c);
    if (c == 0) return std::nullopt;
  }
  return digest;
}

// The result is a view into the caller's text, not a copy. A carriage return is dropped only at
// the end, which lets lines ending in CR LF parse like those ending in LF.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

/// The times of an entry's value; nothing when any part is not a time, an
/// attribute is not closed, or there is no time at all.
std::optional<std::vector<uint64_t>> song_times(std::string_view value) {
  // A time ends at a blank or at '(', so "0:30 1:05.5(G) 2:00" gives 30000, 65500 and 120000
  // milliseconds.
  std::vector<uint64_t> times;
  size_t at = 0;
  while (true) {
    while (at < value.size() && is_blank(value[at])) ++at;
    if (at == value.size()) break;
    const size_t first = at;
    while (at < value.size() && !is_blank(value[at]) && value[at] != '(') ++at;
    const std::optional<uint64_t> time = parse_song_time(value.substr(first, at - first));
    if (!time) return std::nullopt;
    times.push_back(*time);
    while (at < value.size() && is_blank(value[at])) ++at;
    // An attribute is skipped unread, and only one may follow a time. A second '(' directly after
    // it would begin the next pass as an empty time, which parse_song_time refuses.
    if (at < value.size() && value[at] == '(') {
      const size_t close = value.find(')', at);
      if (close == std::string_view::npos) return std::nullopt;
      at = close + 1;
    }
  }
  if (times.empty()) return std::nullopt;
  return times;
}

}  // namespace

std::string md5_hex(std::span<const uint8_t> bytes) {
  MD5_CTX context;
  MD5Init(&context);
  if (!bytes.empty()) MD5Update(&context, bytes.data(), bytes.size());
  std::array<uint8_t, MD5_DIGEST_LENGTH> digest{};
  MD5Final(digest.data(), &context);
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kDigestDigits);
  for (const uint8_t byte : digest) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
  }
  return text;
}

// Converts in two steps, first to whole seconds, then to milliseconds: "3:07.25" gives 3 * 60 + 7
// = 187 seconds, then 187 * 1000 + 250 = 187250.
std::optional<uint64_t> parse_song_time(std::string_view text) {
  size_t at = 0;
  uint64_t seconds = 0;
  while (at < text.size() && is_digit(text[at])) {
    const uint64_t digit = digit_value(text[at]);
    // Tested before multiplying, because unsigned arithmetic would wrap silently. Until the colon
    // is passed, `seconds` holds the minutes.
    if (seconds > (kLargest - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
    ++at;
  }
  // The minutes read so far need a colon and two digits of seconds.
  if (at == 0 || text.size() - at < 3 || text[at] != ':' || !is_digit(text[at + 1]) ||
      !is_digit(text[at + 2])) {
    return std::nullopt;
  }
  const uint64_t below_sixty = digit_value(text[at + 1]) * 10 + digit_value(text[at + 2]);
  if (below_sixty >= 60 || seconds > (kLargest - below_sixty) / 60) return std::nullopt;
  seconds = seconds * 60 + below_sixty;
  at += 3;

  uint64_t milliseconds = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // The first decimal counts hundreds of milliseconds, so ".5" is 500 and ".05" is 50.
    uint64_t unit = 100;
    size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) {
      // A fourth decimal fails the whole time instead of being rounded away.
      if (++digits > 3) return std::nullopt;
      milliseconds += digit_value(text[at]) * unit;
      unit /= 10;
      ++at;
    }
    if (digits == 0) return std::nullopt;
  }
  // Anything left after the time makes it invalid, so "1:00x" is refused.
  if (at != text.size() || seconds > (kLargest - milliseconds) / 1000) return std::nullopt;
  return seconds * 1000 + milliseconds;
}

SongLengths parse_song_lengths(std::string_view text) {
  SongLengths database;
  // A byte-order mark, as an editor may put at the start, is not part of
  // the first line.
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  bool in_database = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // The line is cut off before any `continue`, so each pass shortens the text and the loop ends.
    // `line` stays valid, as only the view moves. A last line without a newline takes all that
    // remains.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The match is exact, case included. Any other section switches reading off again, and lines
      // outside the database section are skipped without counting as malformed.
      in_database = line == "[Database]";
      continue;
    }
    if (!in_database) continue;

    const size_t equals = line.find('=');
    // Blanks before '=' are not trimmed: they make the key longer than 32 characters and the line
    // malformed.
    const std::optional<std::string> digest =
        equals == std::string_view::npos ? std::nullopt : normalized_digest(line.substr(0, equals));
    std::optional<std::vector<uint64_t>> times;
    if (digest) times = song_times(line.substr(equals + 1));
    // `times` is empty both for a bad digest and for a bad list of times, so one bad time drops
    // the whole entry.
    if (!times) {
      ++database.malformed_lines;
      continue;
    }
    database.songs_by_digest.emplace(*digest, std::move(*times));
  }
  return database;
}

// The span points into `database`, which must outlive it unchanged. An empty span stands for a bad
// digest as well as for an unknown tune.
std::span<const uint64_t> tune_song_lengths(const SongLengths& database,
                                            std::string_view md5_digest) {
  // Stored keys went through the same function, so digests in upper and lower case find the same
  // entry.
  const std::optional<std::string> digest = normalized_digest(md5_digest);
  if (!digest) return {};
  const auto entry = database.songs_by_digest.find(*digest);
  if (entry == database.songs_by_digest.end()) return {};
  return entry->second;
}

std::optional<uint64_t> song_length(const SongLengths& database, std::string_view md5_digest,
                                    uint32_t song_number) {
  const std::span<const uint64_t> times = tune_song_lengths(database, md5_digest);
  // Songs count from 1. Testing for 0 first keeps the subtraction below from wrapping.
  if (song_number == 0 || song_number > times.size()) return std::nullopt;
  return times[song_number - 1];
}

std::optional<SongLengths> load_song_lengths(platform::FileSystem& files, const std::string& path,
                                             platform::FileInfo* identity) {
  const std::optional<std::string> text =
      platform::read_whole_file(files, path, kLargestSongLengthsFile, identity);
  // Only a failed read gives nothing; a text without a single valid entry still gives a database,
  // with its malformed lines counted.
  if (!text) return std::nullopt;
  return parse_song_lengths(*text);
}

}  // namespace tunes
