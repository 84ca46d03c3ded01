// korven --info run as a process: the facts of every tune form (PSID,
// crunched PSID, text info file and icon with their data files, .MUS, a tune
// from standard input) as text and as JSON read back by a JSON library,
// Windows-1252 texts in UTF-8; the facts of every sample PSID tune against
// the collection's manifest; a tune that cannot be loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter/process_runner.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using nlohmann::json;
using test_support::PsidImage;
using test_support::TemporaryFolder;

using InfoRun = process::Captured;

/// korven with `arguments` (and `input` as standard input, when given).
InfoRun run_info(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                 const std::string& input = "") {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path(), input);
}

// Each case is run twice, as JSON compared key by key and then as text; a failed ASSERT leaves the
// whole test, so later cases are not tried.
TEST(KorvenInfo, FactsOfEveryTuneForm) {
  TemporaryFolder folder;
  PsidImage psid;
  psid.songs = 3;
  psid.start_song = 2;
  // Bit n-1 belongs to song n: 0b100 sets bit 2 alone, so songs 1 and 2 are expected as "video"
  // and song 3 as "timer".
  psid.speed = 0b100;  // song 3 by the timer
  psid.name = "Shades";
  psid.author = "Chris H\xFClsbeck";           // Windows-1252 u umlaut
  psid.copyright = "1986 \x93Markt\x94 \x80";  // curly quotes and the euro sign
  // Bits 2-3 hold 1 (PAL) and bits 4-5 hold 2 (8580): 0x04 + 0x20.
  psid.flags = 0x0024;                         // PAL, 8580
  // Four bytes from 0x1000 make the end address 0x1003, the last byte itself and not the one after
  // it. The expected play address is that same byte.
  psid.put(0x1000, {0x60, 0x60, 0x60, 0x60});
  folder.write("tune.sid", psid.bytes());
  const auto crunched = test_support::pp20_encode(psid.bytes());
  // The result is dereferenced below, so a failed encoding has to end the test here.
  ASSERT_TRUE(crunched);
  folder.write("crunched.sid", *crunched);

  test_support::InfoText text;
  // The number of songs, then the start song. With speed "1" only bit 0 is set, which gives song 1
  // the timer and song 2 the video pacing.
  text.songs = "2,2";
  text.speed = "1";
  text.name = "Text Tune";
  text.author = "J\xF6rg";
  // The case below passes "pair", so korven has to find this file despite the missing extension
  // and the different letter case.
  folder.write("PAIR.SID", text.bytes());
  folder.write("PAIR.DAT", std::vector<uint8_t>{0x60, 0x60, 0x60});

  // The ADDRESS numbers are hexadecimal without a prefix: load, init and play, expected back as
  // 0x2000 and 0x2003.
  folder.write("ICON.INF",
               test_support::playsid_icon({0xE3, 0x10, 0x00, 0x01},
                                          {"ADDRESS=2000,2000,2003", "SONGS=1", "SPEED=0",
                                           "NAME=Icon Tune", "AUTHOR=Someone", "COPYRIGHT=1991"}));
  folder.write("ICON.DAT", std::vector<uint8_t>{0x60, 0x60});

  test_support::MusImage mus;
  mus.voices = {{{0x4F}, {0x4F}, {0x4F}}};
  folder.write("SONG.MUS", mus.bytes());
  // For .MUS music the data length is expected to be the size of the whole file, so it is taken
  // from the image and follows any change to the voices.
  const size_t mus_length = mus.bytes().size();

  struct Case {
    const char* name;
    std::string tune;   ///< the argument
    // This is the path of a file to read from, not its content: the "-" case passes the path of
    // crunched.sid.
    std::string input;  ///< standard input ("" for none)
    // Keys left out here are not compared, so a case may list only some of the facts.
    json expected;      ///< keys that must have these values
  };
  // The JSON library makes an object of a brace list only when every element is a pair starting
  // with a string; other lists, such as the song pacing, become arrays. A nullptr is JSON null:
  // the key must still be printed.
  const json psid_facts = {{"form", "psid"},
                           {"header_version", 2},
                           {"data_file", nullptr},
                           {"title", "Shades"},
                           {"author", "Chris H\u00fclsbeck"},
                           {"released", "1986 \u201cMarkt\u201d \u20ac"},
                           {"songs", 3},
                           {"start_song", 2},
                           {"song_pacing", {"video", "video", "timer"}},
                           {"load_address", 0x1000},
                           {"init_address", 0x1000},
                           {"play_address", 0x1003},
                           {"data_length", 4},
                           {"end_address", 0x1003},
                           {"mus_data", false},
                           {"clock", "pal"},
                           {"sid_model", "8580"},
                           {"second_sid", nullptr}};
  // Crunching may change this one fact only; length and addresses stay those of the unpacked tune.
  json crunched_facts = psid_facts;
  crunched_facts["crunched"] = true;
  json plain_facts = psid_facts;
  plain_facts["crunched"] = false;
  const Case cases[] = {
      {"a PSID file", folder.path("tune.sid"), "", plain_facts},
      {"a crunched PSID file", folder.path("crunched.sid"), "", crunched_facts},
      {"a PSID file on standard input", "-", folder.path("crunched.sid"), crunched_facts},
      {"a text info file and its data file",
       folder.path("pair"),
       "",
       {{"form", "info_text"},
        {"header_version", nullptr},
        {"data_file", folder.path("PAIR.DAT")},
        {"crunched", false},
        {"title", "Text Tune"},
        {"author", "J\u00f6rg"},
        {"released", "1990 Someone"},
        {"songs", 2},
        {"start_song", 2},
        {"song_pacing", {"timer", "video"}},
        {"load_address", 0x1000},
        {"init_address", 0x1000},
        {"play_address", 0x1003},
        {"data_length", 3},
        {"end_address", 0x1002},
        {"clock", nullptr},
        {"sid_model", nullptr}}},
      {"a PlaySID icon and its data file",
       folder.path("ICON.INF"),
       "",
       {{"form", "playsid_icon"},
        {"data_file", folder.path("ICON.DAT")},
        {"title", "Icon Tune"},
        {"songs", 1},
        {"start_song", 1},
        {"song_pacing", {"video"}},
        {"load_address", 0x2000},
        {"play_address", 0x2003},
        {"end_address", 0x2001}}},
      {".MUS music",
       folder.path("SONG.MUS"),
       "",
       {{"form", "mus"},
        {"data_file", nullptr},
        {"songs", 1},
        {"start_song", 1},
        {"song_pacing", {"timer"}},
        {"load_address", 0x0FFE},
        {"init_address", 0xC7B0},
        {"play_address", 0},
        {"data_length", mus_length},
        {"mus_data", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InfoRun run = run_info(folder, {c.tune, "--info=json"}, c.input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json facts = json::parse(run.out);  // throws on anything but one JSON object
    ASSERT_TRUE(facts.is_object());
    for (const auto& [key, value] : c.expected.items()) {
      // at() throws for a key that is not there, so an expected null is not met by leaving the key
      // out.
      EXPECT_EQ(facts.at(key), value) << key;
    }
    // The text form names the same facts, one a line, UTF-8 included.
    const InfoRun text_run = run_info(folder, {"--info", c.tune}, c.input);
    ASSERT_EQ(text_run.status, 0) << text_run.err;
    EXPECT_NE(text_run.out.find("\ntitle:"), std::string::npos) << text_run.out;
    // The icon and .MUS cases list no author, and reading an absent key of a const object with []
    // is undefined.
    if (c.expected.contains("author")) {
      // The match runs from line break to line break, so the padding after the label and the end
      // of the value count too.
      EXPECT_NE(
          text_run.out.find("\nauthor:        " + c.expected["author"].get<std::string>() + "\n"),
          std::string::npos)
          << text_run.out;
    }
  }
  // Nothing was converted.
  EXPECT_FALSE(std::filesystem::exists(folder.path("tune.wav")));
}

// A missing file and a file of a refused kind must end alike: status 1, the same message, and
// nothing on standard output that a JSON reader could take for a result.
TEST(KorvenInfo, ATuneThatCannotBeLoadedIsTheErrorEnding) {
  TemporaryFolder folder;
  PsidImage rsid;
  rsid.magic = "RSID";
  folder.write("rsid.sid", rsid.bytes());
  for (const char* name : {"missing.sid", "rsid.sid"}) {
    SCOPED_TRACE(name);
    const InfoRun run = run_info(folder, {folder.path(name), "--info=json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with("\xE2\x96\xA0 ERROR - file not found/invalid music file !\r\n"))
        << run.err;
  }
}

/// A number of the manifest ("0x1000" or "12").
uint64_t number(const std::string& text) {
  // Base 0 takes the base from the prefix: "0x1000" gives 4096 and "12" gives 12, but "010" would
  // be octal 8. Empty text throws, which fails the test.
  return std::stoull(text, nullptr, 0);
}

TEST(KorvenInfo, SampleTunesAsTheManifestDescribesThem) {
  const std::filesystem::path samples = KORVEN_SAMPLE_DIR;
  std::ifstream manifest(samples / "MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no sample tunes at " << samples;
  std::string line;
  std::getline(manifest, line);
  std::vector<std::string> columns;
  {
    std::istringstream header(line);
    for (std::string column; std::getline(header, column, '\t');) columns.push_back(column);
  }
  TemporaryFolder folder;
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::map<std::string, std::string> row;
    std::istringstream fields(line);
    std::string field;
    // The index is tested first, so surplus fields are ignored. In a short row the remaining
    // columns stay unset and later read as "".
    for (size_t i = 0; i < columns.size() && std::getline(fields, field, '\t'); ++i) {
      row[columns[i]] = field;
    }
    if (!row["path"].starts_with("psid/") || row["magic"] != "PSID") continue;
    SCOPED_TRACE(row["path"]);
    std::map<std::string, std::string> decoded;
    std::istringstream pairs(row["decoded"]);
    // The column holds key=value words separated by white space. Each is split at its first '=',
    // and words without one are dropped.
    for (std::string pair; pairs >> pair;) {
      const size_t equals = pair.find('=');
      if (equals != std::string::npos) decoded[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    const InfoRun run = run_info(folder, {(samples / row["path"]).string(), "--info=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json facts = json::parse(run.out);
    EXPECT_EQ(facts["header_version"], number(row["version"]));
    // Only the low byte of the count is expected: 257 in the manifest becomes 1.
    EXPECT_EQ(facts["songs"], number(row["songs"]) % 256);
    const uint64_t start = number(row["start_song"]) % 256;
    // The start song is reduced the same way, and 0 then means song 1: both 0 and 256 give 1.
    EXPECT_EQ(facts["start_song"], start == 0 ? 1 : start);
    EXPECT_EQ(facts["init_address"], number(row["init"]));
    EXPECT_EQ(facts["play_address"], number(row["play"]));
    const uint64_t load = number(row["load"]);
    // A load address of 0 in a PSID header means that the data begins with the real one, which the
    // manifest lists as load_from_data.
    EXPECT_EQ(facts["load_address"], load != 0 ? load : number(decoded["load_from_data"]));
    // Not every row has this key; [] would insert an empty text, on which number() throws.
    if (decoded.count("c64_end") != 0) {
      EXPECT_EQ(facts["end_address"], number(decoded["c64_end"]));
    }
    // The manifest keeps the texts in UTF-8, as --info gives them.
    EXPECT_EQ(facts["title"], row["name"]);
    EXPECT_EQ(facts["author"], row["author"]);
    EXPECT_EQ(facts["released"], row["released"]);
    if (decoded.count("sid2") != 0) {
      ASSERT_TRUE(facts["second_sid"].is_object()) << run.out;
      // The first character is replaced by "0x" so that number() reads hexadecimal: "$D420"
      // becomes "0xD420".
      EXPECT_EQ(facts["second_sid"]["address"], number("0x" + decoded["sid2"].substr(1)));
    }
    ++checked;
  }
  // Guards against passing without comparing anything, for instance when a renamed column makes
  // the filter above skip every row.
  EXPECT_GT(checked, 40);
}

}  // namespace

}  // namespace converter
