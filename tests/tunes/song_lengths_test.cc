// The song-length database: MD5 digests against published test vectors and
// the system's md5sum, database times, a small database written here (with
// LF and CR LF line ends) with attributes, malformed lines, lines outside
// the section, and look-ups of listed and missing tunes and songs.
#include "tunes/song_lengths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using tunes::md5_hex;
using tunes::parse_song_lengths;
using tunes::parse_song_time;
using tunes::song_length;
using tunes::SongLengths;
using tunes::tune_song_lengths;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(SongLengths, Md5OfTheTestSuiteOfTheMd5Definition) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(md5_hex(bytes_of(c.message)), c.digest);
  }
}

TEST(SongLengths, Md5OfBinaryDataAsMd5sumHasIt) {
  // 100003 bytes of every value, many 64-byte blocks and a partial one.
  std::vector<uint8_t> data(100003);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 131 + i / 7) & 0xFF);
  char name[] = "/tmp/korven-md5-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  FILE* pipe = popen(("md5sum '" + std::string(name) + "' 2>/dev/null").c_str(), "r");
  char line[128] = {};
  const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
  if (pipe != nullptr) pclose(pipe);
  unlink(name);
  if (!read) GTEST_SKIP() << "md5sum not found";
  EXPECT_EQ(md5_hex(data), std::string(line, 32));
}

TEST(SongLengths, DatabaseTimes) {
  struct Case {
    const char* text;
    std::optional<uint64_t> milliseconds;
  };
  const Case cases[] = {
      {"0:00", 0},
      {"3:25", 205'000},
      {"3:25.5", 205'500},
      {"3:25.12", 205'120},
      {"3:25.123", 205'123},
      {"0:59.999", 59'999},
      {"123:45", 7'425'000},
      {"3:60", std::nullopt},
      {"3:5", std::nullopt},
      {"3", std::nullopt},
      {":25", std::nullopt},
      {"3:25.", std::nullopt},
      {"3:25.1234", std::nullopt},
      {"3:25:00", std::nullopt},
      {"3:25(G)", std::nullopt},  // an attribute is split off before
      {"-3:25", std::nullopt},
      {"", std::nullopt},
      {"307445734561825:51.615", 18'446'744'073'709'551'615u},
      {"307445734561825:51.616", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_song_time(c.text), c.milliseconds);
  }
}

/// A database in the collection's format; the keys are the digests of the
/// test messages above ("abc", "", "a", "message digest"), and the tune of
/// "abcdefghijklmnopqrstuvwxyz" is listed only outside the section.
const char* const kDatabaseLines[] = {
    "; written by hand for the test",
    "stray=line before the section",
    "[Database]",
    "; /MUSICIANS/H/Hubbard_Rob/Commando.sid",
    "900150983cd24fb0d6963f7d28e17f72=3:25 0:12.500(G) 1:05.12 (M) 10:00.5",
    "; /DEMOS/Empty.sid",
    "D41D8CD98F00B204E9800998ECF8427E=0:59.999",
    "",
    "0cc175b9c0f1b6a831c399e269772661=1:00",
    "0cc175b9c0f1b6a831c399e269772661=2:00",  // listed twice: the first counts
    "   ",
    // Malformed, each counted:
    "0cc175b9c0f1b6a831c399e26977266=1:00",      // 31 digits
    "0cc175b9c0f1b6a831c399e2697726611=1:00",    // 33 digits
    "zzc175b9c0f1b6a831c399e269772661=1:00",     // not hex
    "f96b697d7cb7938d525a2f31aaf161d0=",         // no time
    "f96b697d7cb7938d525a2f31aaf161d0=1:5",      // no time
    "f96b697d7cb7938d525a2f31aaf161d0=1:00 (G",  // attribute not closed
    "f96b697d7cb7938d525a2f31aaf161d0 1:00",     // no '='
    "f96b697d7cb7938d525a2f31aaf161d0=1:00 x",   // not a time
    "[Other]",
    "c3fcd3d76192e4007dfb496cca67e13b=1:00",
    "not an entry, but outside the section",
};

std::string database_text(std::string_view line_end) {
  std::string text;
  for (const char* line : kDatabaseLines) {
    text += line;
    text += line_end;
  }
  return text;
}

TEST(SongLengths, SmallDatabase) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"LF", database_text("\n")},
      {"CR LF", database_text("\r\n")},
      {"CR LF, byte-order mark, no line end at the end",
       "\xEF\xBB\xBF" + database_text("\r\n").substr(0, database_text("\r\n").size() - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongLengths database = parse_song_lengths(c.text);
    EXPECT_EQ(database.malformed_lines, 8u);
    EXPECT_EQ(database.songs_by_digest.size(), 3u);

    // The tune whose file is "abc": four songs, in the order listed.
    const std::string commando = md5_hex(bytes_of("abc"));
    const std::span<const uint64_t> songs = tune_song_lengths(database, commando);
    EXPECT_EQ(std::vector<uint64_t>(songs.begin(), songs.end()),
              (std::vector<uint64_t>{205'000, 12'500, 65'120, 600'500}));
    EXPECT_EQ(song_length(database, commando, 1), 205'000u);
    EXPECT_EQ(song_length(database, commando, 4), 600'500u);
    EXPECT_EQ(song_length(database, commando, 5), std::nullopt);  // a song not listed
    EXPECT_EQ(song_length(database, commando, 0), std::nullopt);
    // Upper-case keys and look-ups.
    EXPECT_EQ(song_length(database, "900150983CD24FB0D6963F7D28E17F72", 2), 12'500u);
    EXPECT_EQ(song_length(database, md5_hex(bytes_of("")), 1), 59'999u);
    EXPECT_EQ(song_length(database, md5_hex(bytes_of("a")), 1), 60'000u);
    // Tunes not listed: only in a malformed line, only outside the section,
    // and a key that is no digest.
    EXPECT_TRUE(tune_song_lengths(database, md5_hex(bytes_of("message digest"))).empty());
    EXPECT_TRUE(
        tune_song_lengths(database, md5_hex(bytes_of("abcdefghijklmnopqrstuvwxyz"))).empty());
    EXPECT_TRUE(tune_song_lengths(database, "not a digest").empty());
  }
}

TEST(SongLengths, TextsWithoutEntries) {
  EXPECT_EQ(parse_song_lengths("").songs_by_digest.size(), 0u);
  // Entries before any section are ignored, not counted.
  const SongLengths outside = parse_song_lengths("900150983cd24fb0d6963f7d28e17f72=1:00\nxyz\n");
  EXPECT_EQ(outside.songs_by_digest.size(), 0u);
  EXPECT_EQ(outside.malformed_lines, 0u);
  // A section only: nothing listed, nothing malformed.
  const SongLengths empty = parse_song_lengths("[Database]\r\n");
  EXPECT_EQ(empty.songs_by_digest.size(), 0u);
  EXPECT_EQ(empty.malformed_lines, 0u);
}

}  // namespace
