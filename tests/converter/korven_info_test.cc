// korven --info run as a process: the facts of every tune form (PSID,
// crunched PSID, text info file and icon with their data files, .MUS, a tune
// from standard input) as text and as JSON read back by a JSON library,
// Windows-1252 texts in UTF-8; the facts of every sample PSID tune against
// the collection's manifest; many tunes in one run, RSID files and tunes
// that cannot be loaded among them, with their digests and song lengths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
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
  // The defaulted input keeps the common call short; an empty string stands for no standard input.
  return process::run_captured(KORVEN_BINARY, arguments, folder.path(), input);
}

TEST(KorvenInfo, FactsOfEveryTuneForm) {
  TemporaryFolder folder;
  PsidImage psid;
  psid.songs = 3;
  psid.start_song = 2;
  // Bit 0 belongs to song 1, so 0b100 sets the bit of song 3 and the expected pacing is video,
  // video, timer.
  psid.speed = 0b100;  // song 3 by the timer
  psid.name = "Shades";
  psid.author = "Chris H\xFClsbeck";           // Windows-1252 u umlaut
  psid.copyright = "1986 \x93Markt\x94 \x80";  // curly quotes and the euro sign
  // 0x24 sets bits 2 and 5. Bits 2 and 3 hold the clock, 01 for PAL, and bits 4 and 5 hold the SID
  // model, 10 for the 8580.
  psid.flags = 0x0024;                         // PAL, 8580
  // Four bytes from $1000 end at $1000 + 4 - 1 = $1003, which gives the expected data_length and
  // end_address.
  psid.put(0x1000, {0x60, 0x60, 0x60, 0x60});
  folder.write("tune.sid", psid.bytes());
  const auto crunched = test_support::pp20_encode(psid.bytes());
  // The encoder may return nothing, and the next line dereferences its result.
  ASSERT_TRUE(crunched);
  folder.write("crunched.sid", *crunched);

  test_support::InfoText text;
  // The first number is the count of songs and the second the start song, so both are expected as
  // 2. The speed "1" below sets only bit 0: song 1 runs by the timer and song 2 by video.
  text.songs = "2,2";
  text.speed = "1";
  text.name = "Text Tune";
  text.author = "J\xF6rg";
  // The files have capital names, while the case asks for "pair" in small letters and without an
  // extension. Finding PAIR.SID and PAIR.DAT is thus part of what is tested.
  folder.write("PAIR.SID", text.bytes());
  folder.write("PAIR.DAT", std::vector<uint8_t>{0x60, 0x60, 0x60});

  // ADDRESS lists the load, init and play addresses in hexadecimal, without a prefix. The two
  // bytes of ICON.DAT loaded at $2000 then end at $2001.
  folder.write("ICON.INF",
               test_support::playsid_icon({0xE3, 0x10, 0x00, 0x01},
                                          {"ADDRESS=2000,2000,2003", "SONGS=1", "SPEED=0",
                                           "NAME=Icon Tune", "AUTHOR=Someone", "COPYRIGHT=1991"}));
  folder.write("ICON.DAT", std::vector<uint8_t>{0x60, 0x60});

  test_support::MusImage mus;
  mus.voices = {{{0x4F}, {0x4F}, {0x4F}}};
  folder.write("SONG.MUS", mus.bytes());
  // The expected data_length is taken from the image itself, so it follows the image if the voices
  // above change.
  const size_t mus_length = mus.bytes().size();

  struct Case {
    const char* name;
    std::string tune;   ///< the argument
    std::string input;  ///< standard input ("" for none)
    // Only the keys listed here are compared, so a case may leave out facts it does not care
    // about, as the icon case does with its author.
    json expected;      ///< keys that must have these values
  };
  // The key "crunched" is left out because the same facts serve both the plain and the crunched
  // file. The two copies below add it, which also demands that a crunched tune reports its
  // unpacked length of 4.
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
                           {"load_address_hex", "$1000"},
                           {"init_address", 0x1000},
                           {"init_address_hex", "$1000"},
                           {"play_address", 0x1003},
                           {"play_address_hex", "$1003"},
                           {"data_length", 4},
                           {"end_address", 0x1003},
                           {"mus_data", false},
                           {"clock", "pal"},
                           {"sid_model", "8580"},
                           {"second_sid", nullptr}};
  json crunched_facts = psid_facts;
  crunched_facts["crunched"] = true;
  json plain_facts = psid_facts;
  plain_facts["crunched"] = false;
  // In the case for standard input the tune argument is "-" and the third value is the path of the
  // file to feed in. The expected "file" fact is then "-" too.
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
    EXPECT_EQ(facts.at("file"), c.tune);
    // The first line break must also be the last character, which rules out both indented JSON and
    // a missing line end.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    for (const auto& [key, value] : c.expected.items()) {
      // at() throws when a key is absent, so a missing fact cannot pass for one whose value is
      // null.
      EXPECT_EQ(facts.at(key), value) << key;
    }
    // The text form names the same facts, one a line, UTF-8 included.
    const InfoRun text_run = run_info(folder, {"--info", c.tune}, c.input);
    ASSERT_EQ(text_run.status, 0) << text_run.err;
    EXPECT_TRUE(text_run.out.starts_with("file:          " + c.tune + "\n")) << text_run.out;
    EXPECT_NE(text_run.out.find("\ntitle:"), std::string::npos) << text_run.out;
    // The icon and .MUS cases list no author, so this line is checked only for the others. The
    // labels are padded so that values start in column 16.
    if (c.expected.contains("author")) {
      EXPECT_NE(
          text_run.out.find("\nauthor:        " + c.expected["author"].get<std::string>() + "\n"),
          std::string::npos)
          << text_run.out;
    }
  }
  // Nothing was converted.
  EXPECT_FALSE(std::filesystem::exists(folder.path("tune.wav")));
}

/// md5sum's digest of a file, computed apart from the program.
std::string md5sum(const std::string& path) {
  // The path stands in single quotes for the shell, so it must not contain one itself.
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char digest[33] = {};
  if (pipe == nullptr) return "";
  // md5sum prints 32 hexadecimal digits before the file name, and only those are read. If it
  // prints nothing the digest is empty, which the caller catches by checking the length.
  const size_t got = fread(digest, 1, 32, pipe);
  pclose(pipe);
  return std::string(digest, got);
}

/// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline drops the line ends and yields no extra line after a final one. Empty lines inside the
  // text are kept, and the search for blocks in the text output depends on them.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(KorvenInfo, ManyTunesInOneRunInTheOrderGivenThoseThatFailIncluded) {
  TemporaryFolder folder;
  PsidImage psid;
  psid.songs = 3;
  psid.put(0x1000, {0x60});
  folder.write("good.sid", psid.bytes());
  // The copy keeps the three songs and the data, but the changed header gives it another digest.
  // That is why the song length list, which names only the good tune, has nothing for it.
  PsidImage rsid = psid;
  rsid.magic = "RSID";
  rsid.version = 3;
  folder.write("rsid.sid", rsid.bytes());
  // A folder whose name ends in .sid brings about the second kind of failure, next to the missing
  // file.
  std::filesystem::create_directory(folder.path("folder.sid"));
  const std::string good_md5 = md5sum(folder.path("good.sid"));
  const std::string rsid_md5 = md5sum(folder.path("rsid.sid"));
  ASSERT_EQ(good_md5.size(), 32u) << "md5sum gave no digest";
  // Songs 1 and 2 of the good tune are listed, song 3 is not.
  folder.write("Songlengths.md5", "[Database]\n" + good_md5 + "=0:01.25 1:00\n");
  // The good tune stands first and last, with failures between. This shows that a failure does not
  // stop the run and that a repeated name gets a record of its own.
  const std::vector<std::string> names = {folder.path("good.sid"), folder.path("missing.sid"),
                                          folder.path("rsid.sid"), folder.path("folder.sid"),
                                          folder.path("good.sid")};
  // The message also names the companion files that were tried, the .DAT name before the .INF
  // name.
  const std::string no_such_file = "no such file (also looked for " + folder.path("missing.DAT") +
                                   ", " + folder.path("missing.INF") + ")";

  // JSON: one object a line for each name, in the order given.
  std::vector<std::string> arguments = names;
  arguments.push_back("--info=json");
  arguments.push_back("--songlengths=" + folder.path("Songlengths.md5"));
  const InfoRun run = run_info(folder, arguments);
  EXPECT_EQ(run.status, 1) << "a tune could not be loaded";
  // With JSON output a failure is reported inside its own record, so standard error stays empty
  // even though the status is 1.
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = lines_of(run.out);
  // The checks below index the records by position, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), names.size()) << run.out;
  std::vector<json> records;
  records.reserve(lines.size());
  for (const std::string& line : lines) records.push_back(json::parse(line));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(records[i]["file"], names[i]);
  EXPECT_EQ(records[0]["form"], "psid");
  EXPECT_EQ(records[0]["md5"], good_md5);
  EXPECT_EQ(records[0]["song_lengths_ms"], json::parse("[1250, 60000, null]"));
  EXPECT_EQ(records[0]["init_address_hex"], "$1000");
  // The whole object is compared: a failed tune has its name and the error, and no other keys.
  EXPECT_EQ(records[1], json({{"file", names[1]}, {"error", no_such_file}}));
  // An RSID file is not played, but its facts are shown.
  EXPECT_EQ(records[2]["form"], "rsid");
  EXPECT_EQ(records[2]["header_version"], 3);
  EXPECT_EQ(records[2]["md5"], rsid_md5);
  // An unlisted digest still gives one null for each song, not an empty or missing list.
  EXPECT_EQ(records[2]["song_lengths_ms"], json::parse("[null, null, null]"));
  EXPECT_EQ(records[3], json({{"file", names[3]}, {"error", "is a folder"}}));
  EXPECT_EQ(records[4], records[0]);

  // Text: a block for each tune that loaded, an empty line between them,
  // each beginning with the file's name; the notes of the others.
  arguments = names;
  arguments.push_back("--info");
  const InfoRun text = run_info(folder, arguments);
  EXPECT_EQ(text.status, 1);
  // In text form the failures go to standard error instead, in the order of the names, and leave
  // no block in standard output.
  EXPECT_EQ(text.err, "\xE2\x96\xA0 NOTE - " + names[1] + ": " + no_such_file + " !\r\n" +
                          "\xE2\x96\xA0 NOTE - " + names[3] + ": is a folder !\r\n");
  std::vector<std::string> firsts;
  // The flag is set at the start and again after each empty line, so the first line of every block
  // is collected. An empty line at the very end adds nothing, while two in a row would add an
  // empty entry and fail the comparison.
  bool block_starts = true;
  for (const std::string& line : lines_of(text.out)) {
    if (block_starts) firsts.push_back(line);
    block_starts = line.empty();
  }
  EXPECT_EQ(firsts,
            (std::vector<std::string>{"file:          " + names[0], "file:          " + names[2],
                                      "file:          " + names[4]}))
      << text.out;
  EXPECT_NE(text.out.find("\nmd5:           " + good_md5 + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nform:          RSID version 3\n"), std::string::npos) << text.out;

  // Every tune loaded: status 0.
  const InfoRun all_good =
      run_info(folder, {folder.path("good.sid"), folder.path("rsid.sid"), "--info=json"});
  // An RSID file counts as loaded although it is not played, so it does not raise the status to 1.
  EXPECT_EQ(all_good.status, 0) << all_good.err;
  EXPECT_EQ(lines_of(all_good.out).size(), 2u);
}

/// A number of the manifest ("0x1000" or "12").
uint64_t number(const std::string& text) {
  // Base 0 lets the prefix decide: "0x1000" gives 4096 and "12" gives 12, but a leading zero alone
  // would mean octal. An empty or non-numeric text throws, which fails the test.
  return std::stoull(text, nullptr, 0);
}

TEST(KorvenInfo, SampleTunesAsTheManifestDescribesThem) {
  const std::filesystem::path samples = KORVEN_SAMPLE_DIR;
  std::ifstream manifest(samples / "MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no sample tunes at " << samples;
  std::string line;
  // The first line names the columns. Rows are then looked up by these names, so the order of the
  // columns does not matter.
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
    // A row with fewer fields than the header leaves its last columns out of the map, and looking
    // one up later gives an empty string.
    for (size_t i = 0; i < columns.size() && std::getline(fields, field, '\t'); ++i) {
      row[columns[i]] = field;
    }
    // Rows outside psid/ and rows with another magic are passed over and not counted.
    if (!row["path"].starts_with("psid/") || row["magic"] != "PSID") continue;
    SCOPED_TRACE(row["path"]);
    std::map<std::string, std::string> decoded;
    std::istringstream pairs(row["decoded"]);
    // The column holds pairs separated by blanks, each split at its first equals sign; a word
    // without one is ignored.
    for (std::string pair; pairs >> pair;) {
      const size_t equals = pair.find('=');
      if (equals != std::string::npos) decoded[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    const InfoRun run = run_info(folder, {(samples / row["path"]).string(), "--info=json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json facts = json::parse(run.out);
    EXPECT_EQ(facts["header_version"], number(row["version"]));
    // The expected count is the manifest's number cut to its low byte, so 257 would be expected as
    // 1. The start song is cut the same way, and a result of 0 then stands for song 1.
    EXPECT_EQ(facts["songs"], number(row["songs"]) % 256);
    const uint64_t start = number(row["start_song"]) % 256;
    EXPECT_EQ(facts["start_song"], start == 0 ? 1 : start);
    EXPECT_EQ(facts["init_address"], number(row["init"]));
    EXPECT_EQ(facts["play_address"], number(row["play"]));
    const uint64_t load = number(row["load"]);
    // A load address of 0 in a PSID header means that the data begins with the real address, which
    // the manifest gives as load_from_data. That entry is read only in this case.
    EXPECT_EQ(facts["load_address"], load != 0 ? load : number(decoded["load_from_data"]));
    // Not every row has this entry. count() asks without adding a key, as the index operator
    // would.
    if (decoded.count("c64_end") != 0) {
      EXPECT_EQ(facts["end_address"], number(decoded["c64_end"]));
    }
    // The manifest keeps the texts in UTF-8, as --info gives them.
    EXPECT_EQ(facts["title"], row["name"]);
    EXPECT_EQ(facts["author"], row["author"]);
    EXPECT_EQ(facts["released"], row["released"]);
    if (decoded.count("sid2") != 0) {
      // A tune without a second SID has null here, which has no address to look up, so the test
      // must stop before the next line.
      ASSERT_TRUE(facts["second_sid"].is_object()) << run.out;
      // The first character of the value is replaced by "0x" so that number() reads the rest as
      // hexadecimal: "$D420" would become 0xD420.
      EXPECT_EQ(facts["second_sid"]["address"], number("0x" + decoded["sid2"].substr(1)));
    }
    ++checked;
  }
  // If the filter above matched no rows, for example after a renamed column, the loop would check
  // nothing and still pass. This lower bound makes that a failure.
  EXPECT_GT(checked, 40);
}

}  // namespace

}  // namespace converter
