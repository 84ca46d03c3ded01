// The --info report: the text form line for line, and the JSON form parsed
// back and checked key by key, for PSID headers with and without flags, an
// info-file pair, .MUS music, Latin-1 texts, song lengths from a database,
// and the line of a tune that could not be loaded.
#include "converter/tune_report.h"

#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using converter::ReportedTune;
using converter::tune_error_json;
using converter::tune_report_json;
using converter::tune_report_text;
using nlohmann::json;
using tunes::ExtraSid;
using tunes::Pacing;
using tunes::PsidFlags;
using SidModel = c64::TuneSidModel;
using tunes::TuneFacts;
using tunes::TuneForm;
using VideoClock = c64::TuneClock;

/// A PSID version 2 tune of 19 songs, the last one timer-paced.
TuneFacts commando() {
  // Each call builds a new value, so a test can change its copy without touching the others.
  // Fields not set here keep their defaults, and the expected reports lean on that: no data file,
  // no .MUS data, no extra chips, zero start page and page length.
  TuneFacts facts;
  facts.form = TuneForm::kPsid;
  facts.header_version = 2;
  facts.crunched = true;
  facts.title = "Commando";
  facts.author = "Rob Hubbard";
  facts.released = "1985 Elite";
  facts.song_count = 19;
  facts.start_song = 1;
  // One entry per song: 18 video and 1 timer make the 19 of song_count. The text report folds
  // equal neighbours into ranges, giving "1-18 video, 19 timer".
  facts.song_pacing.assign(18, Pacing::kVideo);
  facts.song_pacing.push_back(Pacing::kTimer);
  facts.load_address = 0x5000;
  facts.init_address = 0x5000;
  facts.play_address = 0x5003;
  // The end address is that of the last byte, not the one after it: $5000 + $1000 - 1 = $5FFF.
  facts.data_length = 0x1000;
  PsidFlags flags;
  flags.clock = VideoClock::kPal;
  flags.sid_model = SidModel::k6581;
  // Set flags bring the lines from clock to page length into the text. Without them the text
  // leaves those lines out and the JSON holds null.
  facts.flags = flags;
  return facts;
}

/// The digest of a tune in the tests: any 32 hex digits.
const char* const kDigest = "0123456789abcdef0123456789abcdef";

// The whole report is compared as one string, which fixes the order of the lines, the values
// starting after 15 characters and the final newline. The empty last member means no database was
// asked, so there is no song lengths line.
TEST(TuneReport, TextOfAPsidFileWithFlags) {
  EXPECT_EQ(tune_report_text({"music/Commando.sid", commando(), kDigest, std::nullopt}),
            "file:          music/Commando.sid\n"
            "form:          PSID version 2\n"
            "crunched:      yes\n"
            "md5:           0123456789abcdef0123456789abcdef\n"
            "title:         Commando\n"
            "author:        Rob Hubbard\n"
            "released:      1985 Elite\n"
            "songs:         19\n"
            "start song:    1\n"
            "song pacing:   1-18 video, 19 timer\n"
            "load address:  $5000\n"
            "end address:   $5FFF\n"
            "init address:  $5000\n"
            "play address:  $5003\n"
            "mus data:      no\n"
            "clock:         PAL\n"
            "sid model:     6581\n"
            "second sid:    none\n"
            "third sid:     none\n"
            "start page:    $00\n"
            "page length:   $00\n");
}

// Covers the wordings the first test does not reach. In the lengths, 205000 ms is 3 * 60000 +
// 25000 and prints as 3:25, while 12500 ms has a part of a second left and prints as 0:12.500.
TEST(TuneReport, TextOfOtherForms) {
  // Version 4 with both extra chips; Latin-1 texts come out as UTF-8.
  TuneFacts v4 = commando();
  v4.header_version = 4;
  v4.crunched = false;
  // The hex escape ends at the "l", which is no hex digit. The single byte FC becomes the two
  // bytes C3 BC in the report.
  v4.author = "Chris H\xFClsbeck";
  v4.released = "\xA9 1988";
  // No two neighbours are equal, so each song is listed by itself instead of in a range. The list
  // and song_count are changed together to stay in step.
  v4.song_pacing = {Pacing::kTimer, Pacing::kVideo, Pacing::kTimer};
  v4.song_count = 3;
  v4.start_song = 2;
  // A zero init or play address is printed as $0000 with its meaning in brackets, not left out.
  v4.init_address = 0;
  v4.play_address = 0;
  // Without data there is no last byte. The sum used elsewhere would give $5000 + 0 - 1 = $4FFF,
  // so the report says "none (no data)" instead.
  v4.data_length = 0;
  v4.mus_data = true;
  // Writing through the arrow needs flags that are already set, which commando() sees to. On an
  // empty optional it would be undefined behaviour.
  v4.flags->clock = VideoClock::kPalAndNtsc;
  v4.flags->sid_model = SidModel::k6581And8580;
  v4.flags->second_sid = ExtraSid{0xD420, SidModel::k8580};
  v4.flags->third_sid = ExtraSid{0xDFE0, SidModel::kUnknown};
  v4.flags->start_page = 0x04;
  v4.flags->page_length = 0xA0;
  // Song lengths: 3:25, 12.5 seconds, and a song the database does not list.
  EXPECT_EQ(tune_report_text({"v4.sid", v4, kDigest, {{205000, 12500, std::nullopt}}}),
            "file:          v4.sid\n"
            "form:          PSID version 4\n"
            "crunched:      no\n"
            "md5:           0123456789abcdef0123456789abcdef\n"
            "title:         Commando\n"
            "author:        Chris H\xC3\xBClsbeck\n"
            "released:      \xC2\xA9 1988\n"
            "songs:         3\n"
            "start song:    2\n"
            "song pacing:   1 timer, 2 video, 3 timer\n"
            "load address:  $5000\n"
            "end address:   none (no data)\n"
            "init address:  $0000 (the load address)\n"
            "play address:  $0000 (IRQ vector set by init)\n"
            "mus data:      yes\n"
            "clock:         PAL and NTSC\n"
            "sid model:     6581 and 8580\n"
            "second sid:    $D420 (8580)\n"
            "third sid:     $DFE0 (unknown)\n"
            "start page:    $04\n"
            "page length:   $A0\n"
            "song lengths:  3:25, 0:12.500, not listed\n");

  // A text info file with its data file: no header lines.
  TuneFacts info;
  // This starts from an empty value, not from commando(), so the flags stay unset and the text
  // ends at the "mus data" line. The start song of 1 in the expected text is the default.
  info.form = TuneForm::kInfoText;
  info.data_file = "music/COMIC.DAT";
  info.title = "Comic";
  info.song_count = 0;
  info.load_address = 0x1000;
  info.init_address = 0x1000;
  info.play_address = 0x1003;
  // The shortest data there can be: $1000 + 1 - 1, so the end address equals the load address.
  info.data_length = 1;
  // Without a digest the md5 line is missing altogether, while an empty author or release text
  // still keeps its line.
  EXPECT_EQ(tune_report_text({"music/comic", info, std::nullopt, std::nullopt}),
            "file:          music/comic\n"
            "form:          text info file\n"
            "data file:     music/COMIC.DAT\n"
            "crunched:      no\n"
            "title:         Comic\n"
            "author:        \n"
            "released:      \n"
            "songs:         0\n"
            "start song:    1\n"
            "song pacing:   none\n"
            "load address:  $1000\n"
            "end address:   $1000\n"
            "init address:  $1000\n"
            "play address:  $1003\n"
            "mus data:      no\n");
}

TEST(TuneReport, JsonOfAPsidFileWithFlags) {
  TuneFacts facts = commando();
  facts.title = "Shades";
  facts.author = "Chris H\xFClsbeck";  // Latin-1 in the file
  facts.flags->second_sid = ExtraSid{0xD500, SidModel::k6581And8580};
  facts.flags->start_page = 0x10;
  facts.flags->page_length = 0x20;
  const std::string text = tune_report_json({"Shades.sid", facts, kDigest, std::nullopt});
  // This check has to stop the test. For an empty string, find returns npos and size() - 1 wraps
  // to the same value, so the one-line check below would pass.
  ASSERT_FALSE(text.empty());
  // The first newline is also the last character, so the object takes exactly one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const json report = json::parse(text);
  // The report is const, and nlohmann's const operator[] requires the key to exist; it does not
  // add a null as the non-const one does.
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["file"], "Shades.sid");
  EXPECT_EQ(report["form"], "psid");
  EXPECT_EQ(report["md5"], kDigest);
  EXPECT_EQ(report["header_version"], 2);
  EXPECT_TRUE(report["data_file"].is_null());
  EXPECT_EQ(report["crunched"], true);
  EXPECT_EQ(report["title"], "Shades");
  EXPECT_EQ(report["author"], "Chris H\xC3\xBClsbeck");
  EXPECT_EQ(report["released"], "1985 Elite");
  EXPECT_EQ(report["songs"], 19);
  EXPECT_EQ(report["start_song"], 1);
  // The JSON lists the pacing song by song, 19 entries here, where the text folds them into
  // ranges.
  json pacing = json::array();
  for (int i = 0; i < 18; ++i) pacing.push_back("video");
  pacing.push_back("timer");
  EXPECT_EQ(report["song_pacing"], pacing);
  // The load, init and play addresses come twice, as a number and as the "$" text. The end address
  // comes as a number only.
  EXPECT_EQ(report["load_address"], 0x5000);
  EXPECT_EQ(report["load_address_hex"], "$5000");
  EXPECT_EQ(report["init_address"], 0x5000);
  EXPECT_EQ(report["init_address_hex"], "$5000");
  EXPECT_EQ(report["play_address"], 0x5003);
  EXPECT_EQ(report["play_address_hex"], "$5003");
  EXPECT_EQ(report["data_length"], 0x1000);
  EXPECT_EQ(report["end_address"], 0x5FFF);
  EXPECT_EQ(report["mus_data"], false);
  EXPECT_EQ(report["clock"], "pal");
  EXPECT_EQ(report["sid_model"], "6581");
  // A braced list of pairs that each start with a string becomes a JSON object, not an array of
  // arrays.
  EXPECT_EQ(report["second_sid"], json({{"address", 0xD500}, {"model", "6581_and_8580"}}));
  EXPECT_TRUE(report["third_sid"].is_null());
  EXPECT_EQ(report["start_page"], 0x10);
  EXPECT_EQ(report["page_length"], 0x20);
  // Null values count as keys too, so data_file and third_sid are among the 27.
  EXPECT_EQ(report.size(), 27u);  // no other keys, and no song lengths without a database
}

TEST(TuneReport, JsonSongLengthsWithADatabase) {
  TuneFacts facts = commando();
  facts.song_count = 3;
  // Keeps the first three of the 19 entries, all video, so that the list matches the new song
  // count.
  facts.song_pacing.resize(3);
  const json report =
      json::parse(tune_report_json({"Commando.sid", facts, kDigest, {{205000, std::nullopt, 1}}}));
  // The lengths are plain milliseconds: 1 stays 1, and the song the database does not list is
  // null, which keeps the others at their positions.
  EXPECT_EQ(report["song_lengths_ms"], json::parse("[205000, null, 1]"));
  EXPECT_EQ(report.size(), 28u);
  // A list that is there but empty still gives the key, with an empty array; only nullopt leaves
  // the key out. The type is spelled out because bare braces would make an empty optional.
  const json none = json::parse(
      tune_report_json({"Commando.sid", facts, kDigest, std::vector<std::optional<uint64_t>>{}}));
  EXPECT_EQ(none["song_lengths_ms"], json::array());
}

TEST(TuneReport, TheLineOfATuneThatCouldNotBeLoaded) {
  const std::string line = tune_error_json("dir/x \"1\".sid", "no such file");
  // The exact text also fixes the order of the keys: "file" comes before "error", although a
  // default nlohmann::json object sorts its keys and would put "error" first.
  EXPECT_EQ(line, "{\"file\":\"dir/x \\\"1\\\".sid\",\"error\":\"no such file\"}\n");
  // A name that is no UTF-8 is mended, never refused.
  const json mended = json::parse(tune_error_json("H\xFCls.sid", "is a folder"));
  // File names are taken as UTF-8, so the lone byte FC becomes U+FFFD (EF BF BD). In a title or an
  // author the same byte is Latin-1 and becomes C3 BC.
  EXPECT_EQ(mended["file"], "H\xEF\xBF\xBDls.sid");
}

TEST(TuneReport, JsonKeepsEveryKeyForEveryForm) {
  const char* const keys[] = {
      "file",           "form",
      "header_version", "data_file",
      "crunched",       "md5",
      "title",          "author",
      "released",       "songs",
      "start_song",     "song_pacing",
      "load_address",   "load_address_hex",
      "init_address",   "init_address_hex",
      "play_address",   "play_address_hex",
      "data_length",    "end_address",
      "mus_data",       "clock",
      "sid_model",      "second_sid",
      "third_sid",      "start_page",
      "page_length",
  };
  struct Case {
    TuneForm form;
    const char* name;
  };
  const Case cases[] = {
      {TuneForm::kPsid, "psid"},
      {TuneForm::kRsid, "rsid"},
      {TuneForm::kInfoText, "info_text"},
      {TuneForm::kPlaySidIcon, "playsid_icon"},
      {TuneForm::kMus, "mus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TuneFacts facts;  // no flags, no data
    facts.form = c.form;
    // Set for all the forms, so that the null expected below for three of them comes from the form
    // and not from a missing value.
    facts.header_version = 1;
    facts.song_count = 1;
    facts.song_pacing = {Pacing::kVideo};
    const json report = json::parse(tune_report_json({"t", facts, std::nullopt, std::nullopt}));
    EXPECT_EQ(report["form"], c.name);
    // An equal count together with the loop below proves the sets equal: the listed keys are all
    // different, so an extra key would make the count too large.
    EXPECT_EQ(report.size(), std::size(keys));
    for (const char* key : keys) EXPECT_TRUE(report.contains(key)) << key;
    const bool has_header = c.form == TuneForm::kPsid || c.form == TuneForm::kRsid;
    EXPECT_EQ(report["header_version"].is_null(), !has_header);
    EXPECT_TRUE(report["end_address"].is_null());
    for (const char* key :
         {"md5", "clock", "sid_model", "second_sid", "third_sid", "start_page", "page_length"}) {
      EXPECT_TRUE(report[key].is_null()) << key;
    }
  }
}

TEST(TuneReport, JsonOfAnIconPairWithAnInvalidFileName) {
  TuneFacts facts;
  facts.form = TuneForm::kPlaySidIcon;
  facts.data_file = "tunes/H\xFCls.DAT";  // a Latin-1 file name: not UTF-8
  // In Windows-1252 the byte 80 is the euro sign, U+20AC, and 81 is unassigned. The first
  // therefore becomes E2 82 AC and the second the replacement character.
  facts.released = "\x80\x81";
  const json report = json::parse(tune_report_json({"ICON", facts, std::nullopt, std::nullopt}));
  EXPECT_EQ(report["form"], "playsid_icon");
  EXPECT_EQ(report["data_file"], "tunes/H\xEF\xBF\xBDls.DAT");
  EXPECT_EQ(report["released"], "\xE2\x82\xAC\xEF\xBF\xBD");
}

TEST(TuneReport, NamesWithControlsAreEscapedInTheTextAndKeptInTheJson) {
  // The text's file and data-file lines escape what could act on a
  // terminal; JSON escapes controls its own way and stays UTF-8.
  TuneFacts facts;
  facts.form = TuneForm::kInfoText;
  facts.data_file = "tunes/a\x1B[2J\xFF.DAT";
  // The name holds an escape character, a byte that is not UTF-8 and a backslash. The text doubles
  // the backslash, so a name that really contains "\x1B" as four characters cannot be confused
  // with an escaped control.
  const ReportedTune tune{"tunes/a\x1B[2J\xFF\\.SID", facts, std::nullopt, std::nullopt};
  const std::string text = tune_report_text(tune);
  EXPECT_TRUE(
      text.starts_with("file:          tunes/a\\x1B[2J\\xFF\\\\.SID\n"
                       "form:          text info file\n"
                       "data file:     tunes/a\\x1B[2J\\xFF.DAT\n"))
      << text;
  // Parsing undoes the JSON escapes, so the control character comes back as it was; only the byte
  // FF is lost to U+FFFD.
  const json report = json::parse(tune_report_json(tune));
  EXPECT_EQ(report["file"], "tunes/a\x1B[2J\xEF\xBF\xBD\\.SID");
  EXPECT_EQ(report["data_file"], "tunes/a\x1B[2J\xEF\xBF\xBD.DAT");
}

}  // namespace
