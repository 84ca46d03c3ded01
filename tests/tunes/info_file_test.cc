// Tests of the text info file and PlaySID icon parsers: tables of files with
// the fields they give, the quirks stored files rely on, and the files they
// refuse.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "tests/support/tune_images.h"
#include "tunes/info_file_reader.h"

namespace tunes {

namespace {

using namespace std::string_literals;
using test_support::append_be32;
using test_support::playsid_icon;

// Runs the two description parsers, parse_info_text and parse_playsid_icon, over tables of small
// inputs and compares the TuneInfo they fill. An Expected holds the fields of one typical tune,
// and a row states only how its input departs from that; expect_fields() does the comparing. The
// refusal tests look at nothing but the returned flag, and the last test calls the shared helpers
// for keywords, separators and digits directly. The span made here does not own its bytes, so the
// text must outlive the parse.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The first byte is the highest: 00 00 00 10 gives $10. Each byte is widened before its shift, as
// a byte of $80 or more moved up 24 places would not fit a signed int.
uint32_t speed_value(const TuneInfo& info) {
  return (uint32_t{info.speed_flags.bytes[0]} << 24) | (uint32_t{info.speed_flags.bytes[1]} << 16) |
         (uint32_t{info.speed_flags.bytes[2]} << 8) | info.speed_flags.bytes[3];
}

/// What a description file gives; nullopt fields are not checked.
struct Expected {
  // The defaults match kHead, SONGS=3, SPEED=0 and kTexts. Some rows assign all ten fields by
  // position, so their order here must not change.
  uint16_t load = 0x1000, init = 0x1003, play = 0x1006;
  // The start song counts from 0, while files count from 1: "5,2" gives 1, and both "3,1" and a
  // missing start song give 0.
  uint8_t songs = 3, start = 0;
  uint32_t speed = 0;
  std::optional<std::string> name = "Comic", author = "Someone", copyright = "1990 Firm";
  // Compared with data_kind as a number: 1 after SIDSONG=YES, 0 otherwise.
  uint16_t mus = 0;
};

void expect_fields(const TuneInfo& info, const Expected& e) {
  EXPECT_EQ(info.load_address, e.load);
  EXPECT_EQ(info.init_address, e.init);
  EXPECT_EQ(info.play_address, e.play);
  EXPECT_EQ(info.song_count, e.songs);
  EXPECT_EQ(info.start_song, e.start);
  EXPECT_EQ(info.speed_flags.length, 4);
  EXPECT_EQ(speed_value(info), e.speed);
  // Callers fill these bytes with $EE beforehand, so zeros here prove that the parser cleared what
  // lies beyond the four speed bytes.
  for (size_t i = 4; i < info.speed_flags.bytes.size(); ++i)
    EXPECT_EQ(info.speed_flags.bytes[i], 0);
  if (e.name) {
    EXPECT_EQ(info.tune_name, *e.name);
  }
  if (e.author) {
    EXPECT_EQ(info.tune_author, *e.author);
  }
  if (e.copyright) {
    EXPECT_EQ(info.tune_copyright, *e.copyright);
  }
  EXPECT_EQ(info.data_offset, 0);
  EXPECT_EQ(static_cast<int>(info.data_kind), e.mus);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything; values such as
// the cut names are built inside them.
Expected with(void (*change)(Expected&)) {
  Expected e;
  change(e);
  return e;
}

// Ends after the ADDRESS line, and kTexts begins with NAME=, so a row puts its own SONGS and SPEED
// lines between the two.
const std::string kHead = "MORVALE INFOFILE\r\nADDRESS=1000,1003,1006\r\n";
const std::string kTexts = "NAME=Comic\r\nAUTHOR=Someone\r\nCOPYRIGHT=1990 Firm\r\n";

TEST(InfoText, ReadsTheItemsAsStoredFilesHaveThem) {
  struct Case {
    const char* what;
    std::string text;
    Expected expected;
  };
  // Longer than the limit of each of the three texts, so one string tests them all.
  const std::string long_name(100, 'x');
  // Numbers keep their low bits: 300 songs become 300 - 256 = 44, and start song 257 reads like 1,
  // which is stored as 0. Speed characters are turned into digits without a test, so the blank in
  // "1 " adds a digit 0 and gives $10, and "Zz" gives 3 and 3, hence $33.
  const Case cases[] = {
      {"typical file", kHead + "SONGS=3,1\r\nSPEED=00000000\r\n" + kTexts, Expected{}},
      {"lower case throughout",
       "morvale infofile\naddress=c000,c003,c006\nsongs=5,2\nspeed=1\nname=n\nauthor=a\n"
       "copyright=c\nsidsong=yes\n",
       with([](Expected& e) { e = {0xC000, 0xC003, 0xC006, 5, 1, 1, "n", "a", "c", 1}; })},
      {"SIDSONG=YES", kHead + "SONGS=3\r\nSPEED=0\r\n" + kTexts + "SIDSONG=YES\r\n",
       with([](Expected& e) { e.mus = 1; })},
      {"something else after the texts", kHead + "SONGS=3\r\nSPEED=0\r\n" + kTexts + "SIDSONG=NO",
       Expected{}},
      {"SONGS=5,2", kHead + "SONGS=5,2\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 5, e.start = 1; })},
      {"SONGS=5", kHead + "SONGS=5\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 5; })},
      {"SONGS=5,0", kHead + "SONGS=5,0\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 5; })},
      {"SONGS=300", kHead + "SONGS=300\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 44; })},
      {"SONGS=0", kHead + "SONGS=0\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 0; })},
      {"SONGS=12,257 (8-bit start song)", kHead + "SONGS=12,257\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 12, e.start = 0; })},
      {"five-digit song numbers", kHead + "SONGS=00005,00002\r\nSPEED=0\r\n" + kTexts,
       with([](Expected& e) { e.songs = 5, e.start = 1; })},
      {"SPEED=1", kHead + "SONGS=3\r\nSPEED=1\r\n" + kTexts,
       with([](Expected& e) { e.speed = 1; })},
      {"SPEED=FFFFFFFF", kHead + "SONGS=3\r\nSPEED=FFFFFFFF\r\n" + kTexts,
       with([](Expected& e) { e.speed = 0xFFFFFFFF; })},
      {"trailing blank after SPEED shifts the value", kHead + "SONGS=3\r\nSPEED=1 \r\n" + kTexts,
       with([](Expected& e) { e.speed = 0x10; })},
      {"speed characters are not tested", kHead + "SONGS=3\r\nSPEED=Zz\r\n" + kTexts,
       with([](Expected& e) { e.speed = 0x33; })},
      {"LF-only lines, blanks, commas and zero bytes between items",
       "MORVALE INFOFILE\n\n  ADDRESS=1000 ,, 1003\0\0"
       "1006 ,\nSONGS=3\n\nSPEED=0\nNAME=Comic\n"
       "AUTHOR=Someone\nCOPYRIGHT=1990 Firm"s,
       Expected{}},
      {"a name of 100 characters keeps 72",
       kHead + "SONGS=3\r\nSPEED=0\r\nNAME=" + long_name + "\r\nAUTHOR=" + long_name +
           "\r\nCOPYRIGHT=" + long_name + "\r\nSIDSONG=YES",
       with([](Expected& e) {
         e.name = std::string(72, 'x'), e.author = std::string(70, 'x');
         e.copyright = std::string(67, 'x'), e.mus = 1;
       })},
      {"empty texts", kHead + "SONGS=3\r\nSPEED=0\r\nNAME=\r\nAUTHOR=\r\nCOPYRIGHT=",
       with([](Expected& e) { e.name = e.author = e.copyright = ""; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneInfo info;
    // Junk in the fields the parser has to set or clear itself; with a fresh TuneInfo a forgotten
    // one could go unnoticed.
    info.speed_flags.bytes.fill(0xEE);
    info.data_offset = 0x55;
    ASSERT_TRUE(parse_info_text(bytes_of(c.text), info));
    expect_fields(info, c.expected);
  }
}

TEST(InfoText, RefusesAKeywordThatIsNotWhereItMustBe) {
  struct Case {
    const char* what;
    std::string text;
  };
  // A number takes a limited count of digits, and what is left over then stands where the next
  // keyword must be. Five digits of songs are accepted in the test above, but in "000005" the
  // sixth is left before SPEED=; of "123456789" eight characters are taken and the 9 is left
  // before NAME=. The rows with a short or empty file check that reading stops at the end of the
  // data.
  const Case cases[] = {
      {"blank after ADDRESS= shifts the numbers",
       "MORVALE INFOFILE\r\nADDRESS= C000,C003,C006\r\nSONGS=3\r\nSPEED=0\r\n" + kTexts},
      {"address digits are tested",
       "MORVALE INFOFILE\r\nADDRESS=10G0,1003,1006\r\nSONGS=3\r\nSPEED=0\r\n" + kTexts},
      {"SONGS=5, 2 leaves the 2 over", kHead + "SONGS=5, 2\r\nSPEED=0\r\n" + kTexts},
      // A fifth address digit is left over: it reads as the init address, and
      // the third address is left before SONGS=.
      {"five address digits",
       "MORVALE INFOFILE\r\nADDRESS=01000,1003,1006\r\nSONGS=3\r\nSPEED=0\r\n" + kTexts},
      {"six digits of songs", kHead + "SONGS=000005\r\nSPEED=0\r\n" + kTexts},
      {"six digits of start song", kHead + "SONGS=5,000002\r\nSPEED=0\r\n" + kTexts},
      {"nine speed characters", kHead + "SONGS=3\r\nSPEED=123456789\r\n" + kTexts},
      {"no first line", "ADDRESS=1000,1003,1006\r\nSONGS=3\r\nSPEED=0\r\n" + kTexts},
      {"first line cut short", "MORVALE INFOFIL"},
      {"a comment between items", kHead + "; tune\r\nSONGS=3\r\nSPEED=0\r\n" + kTexts},
      {"items out of order", kHead + "SPEED=0\r\nSONGS=3\r\n" + kTexts},
      {"no COPYRIGHT", kHead + "SONGS=3\r\nSPEED=0\r\nNAME=Comic\r\nAUTHOR=Someone\r\n"},
      {"file ends inside ADDRESS", "MORVALE INFOFILE\r\nADDRESS=10"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneInfo info;
    EXPECT_FALSE(parse_info_text(bytes_of(c.text), info));
  }
}

TEST(PlaySidIcon, ReadsTheToolTypes) {
  struct Case {
    const char* what;
    std::vector<std::string> tool_types;
    Expected expected;
  };
  const std::string texts[] = {"NAME=Comic", "AUTHOR=Someone", "COPYRIGHT=1990 Firm"};
  // Builds a complete list in the required order, where only the three number items vary and the
  // texts stay those Expected has.
  const auto types = [&](const std::string& address, const std::string& songs,
                         const std::string& speed) {
    return std::vector<std::string>{address, songs, speed, texts[0], texts[1], texts[2]};
  };
  // Not const, because a seventh tool type is added after the six usual ones.
  auto with_mus = types("ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=0");
  with_mus.push_back("SIDSONG=YES");
  auto with_other = types("ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=0");
  with_other.push_back("SIDSONG=NO");
  const std::string long_text(100, 'y');
  // Icons follow other rules than text files: SONGS=0 gives one song here but 0 there, and address
  // characters are not tested. A blank counts as 0, so " 123" reads as $0123. In "800,803,806" the
  // commas end the first two numbers, but the third takes four characters, the last being the zero
  // byte, which adds a digit 0: $8060.
  const Case cases[] = {
      {"typical icon", types("ADDRESS=1000,1003,1006", "SONGS=3,1", "SPEED=00000000"), Expected{}},
      {"SIDSONG=YES", with_mus, with([](Expected& e) { e.mus = 1; })},
      {"another tool type after the texts", with_other, Expected{}},
      {"lower-case digits and keywords",
       {"address=c000,c003,c006", "songs=5,2", "speed=ffffffff", "name=n", "author=a",
        "copyright=c"},
       with([](Expected& e) { e = {0xC000, 0xC003, 0xC006, 5, 1, 0xFFFFFFFF, "n", "a", "c", 0}; })},
      {"SONGS=0 gives one song", types("ADDRESS=1000,1003,1006", "SONGS=0", "SPEED=0"),
       with([](Expected& e) { e.songs = 1; })},
      {"SONGS=300", types("ADDRESS=1000,1003,1006", "SONGS=300", "SPEED=0"),
       with([](Expected& e) { e.songs = 44; })},
      {"SONGS=5,0", types("ADDRESS=1000,1003,1006", "SONGS=5,0", "SPEED=0"),
       with([](Expected& e) { e.songs = 5; })},
      {"SONGS=12,12", types("ADDRESS=1000,1003,1006", "SONGS=12,12", "SPEED=0"),
       with([](Expected& e) { e.songs = 12, e.start = 11; })},
      {"SPEED=1", types("ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=1"),
       with([](Expected& e) { e.speed = 1; })},
      {"short addresses end at commas; the third runs into its zero byte",
       types("ADDRESS=800,803,806", "SONGS=3", "SPEED=0"),
       with([](Expected& e) { e.load = 0x800, e.init = 0x803, e.play = 0x8060; })},
      {"the third address ends at CR", types("ADDRESS=800,803,806\r", "SONGS=3", "SPEED=0"),
       with([](Expected& e) { e.load = 0x800, e.init = 0x803, e.play = 0x806; })},
      {"address characters are not tested", types("ADDRESS= 123,1003,1006", "SONGS=3", "SPEED=0"),
       with([](Expected& e) { e.load = 0x0123; })},
      // Four characters, then the comma is consumed: the fifth character
      // starts the init address, which its comma ends; the third takes 1003.
      {"five address characters", types("ADDRESS=10000,1003,1006", "SONGS=3", "SPEED=0"),
       with([](Expected& e) { e.load = 0x1000, e.init = 0, e.play = 0x1003; })},
      // A comma does not end the third address: ',' counts as digit 0xC.
      {"a comma inside the third address", types("ADDRESS=1000,1003,10,6", "SONGS=3", "SPEED=0"),
       with([](Expected& e) { e.play = 0x10C6; })},
      // 'A' counts as 10: 1 * 10 + 10.
      {"song characters are not tested", types("ADDRESS=1000,1003,1006", "SONGS=1A", "SPEED=0"),
       with([](Expected& e) { e.songs = 20; })},
      // The start song runs to the zero byte, its comma counting as 12:
      // (1 * 10 + 12) * 10 + 2 = 222, less one.
      {"the start song reads through a comma",
       types("ADDRESS=1000,1003,1006", "SONGS=5,1,2", "SPEED=0"),
       with([](Expected& e) { e.songs = 5, e.start = 221; })},
      {"nine speed characters keep the first eight",
       types("ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=123456789"),
       with([](Expected& e) { e.speed = 0x12345678; })},
      {"long texts are cut",
       {"ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=0", "NAME=" + long_text, "AUTHOR=" + long_text,
        "COPYRIGHT=" + long_text, "SIDSONG=YES"},
       with([](Expected& e) {
         // The same limits as in a text info file, although here the length of the tool type, not
         // a line end, leads to the next item.
         e.name = std::string(72, 'y'), e.author = std::string(70, 'y');
         e.copyright = std::string(67, 'y'), e.mus = 1;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four bytes in front keep the default tool away from offset 0, so the parser has to search
    // for it.
    const std::vector<uint8_t> icon = playsid_icon({0xE3, 0x10, 0x00, 0x01}, c.tool_types);
    TuneInfo info;
    info.speed_flags.bytes.fill(0xEE);
    info.data_offset = 0x55;
    ASSERT_TRUE(parse_playsid_icon(icon, info));
    expect_fields(info, c.expected);
  }
}

// The typical tune again, as tool types: a parse of these must give the unchanged defaults of
// Expected.
const std::vector<std::string> kToolTypes = {
    "ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=0", "NAME=Comic", "AUTHOR=Someone",
    "COPYRIGHT=1990 Firm"};

TEST(PlaySidIcon, FindsTheDefaultToolWithinTheFirst2048Bytes) {
  // Earlier 00 0C pairs that belong to something else are passed over.
  std::vector<uint8_t> prefix = {0x00, 0x0C, 'S', 'I', 'D', ':', 'X', 0x00, 0x0C, 0x00, 0x0C};
  TuneInfo info;
  // The first pair is followed by "SID:" and then a wrong character, so a search that gave up
  // after a partial match would miss the real tool behind it.
  ASSERT_TRUE(parse_playsid_icon(playsid_icon(prefix, kToolTypes), info));
  expect_fields(info, Expected{});

  // The default tool in lower case still matches.
  std::vector<uint8_t> lower = playsid_icon({}, kToolTypes);
  // With no prefix, indexes 0 to 3 are the length word and 4 to 14 the eleven characters of
  // "SID:PLAYSID".
  for (size_t i = 4; i < 15; ++i) lower[i] = static_cast<uint8_t>(std::tolower(lower[i]));
  EXPECT_TRUE(parse_playsid_icon(lower, info));

  // 00 0C at 2046 is the last place searched: a 2044-byte prefix puts it
  // there (the length word is 00 00 00 0C).
  EXPECT_TRUE(parse_playsid_icon(playsid_icon(std::vector<uint8_t>(2044, 0xAA), kToolTypes), info));
  // One more byte of prefix moves the pair to 2047, so that it no longer lies wholly within the
  // first 2048 bytes.
  EXPECT_FALSE(
      parse_playsid_icon(playsid_icon(std::vector<uint8_t>(2045, 0xAA), kToolTypes), info));
}

TEST(PlaySidIcon, NextToolTypeStartsWhereTheLengthSays) {
  // The ADDRESS tool type is padded after its zero byte; its length covers
  // the padding, so SONGS= is found after it.
  std::vector<uint8_t> icon = playsid_icon({}, {});
  // The icon made above has a table size word of 4, the value for no tool types, and the six added
  // by hand do not change it; the parse has to succeed all the same.
  const std::string address = "ADDRESS=1000,1003,1006";
  // The text has 22 characters, and 4 more cover the zero byte and three of padding, so the low
  // half of the word is 26, or $001A.
  append_be32(icon,
              static_cast<uint32_t>(0xABCD0000u + address.size() + 4));  // high 16 bits unused
  icon.insert(icon.end(), address.begin(), address.end());
  // The padding spells the start of "SONGS=", so a parser that looked for the keyword right after
  // the zero byte, without using the length, would go wrong here.
  icon.insert(icon.end(), {0, 'S', 'O', 'N'});
  // Starts at 1 because entry 0, the ADDRESS tool type, was written by hand above.
  for (size_t i = 1; i < kToolTypes.size(); ++i) {
    append_be32(icon, static_cast<uint32_t>(kToolTypes[i].size() + 1));
    icon.insert(icon.end(), kToolTypes[i].begin(), kToolTypes[i].end());
    icon.push_back(0);
  }
  TuneInfo info;
  ASSERT_TRUE(parse_playsid_icon(icon, info));
  expect_fields(info, Expected{});
}

TEST(PlaySidIcon, RefusesMissingOrMisplacedToolTypes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> icon;
  };
  std::vector<uint8_t> cut = playsid_icon({}, kToolTypes);
  // The last tool type takes 20 bytes with its zero byte, so 8 remain and the file ends in
  // "COPYRIGH".
  cut.resize(cut.size() - 12);  // inside COPYRIGHT=
  std::vector<uint8_t> no_texts = playsid_icon({}, kToolTypes);
  // 24 bytes are the whole last entry, its 4-byte length word and 20 bytes of text, so the file
  // ends right after the AUTHOR tool type.
  no_texts.resize(no_texts.size() - 24);
  // The 3000 zero bytes are more than the search covers, so that row ends by running out of places
  // to look. The last two rows offer no tool types at all: one has just the table's size word
  // after the default tool, the other no bytes.
  const Case cases[] = {
      {"no default tool", std::vector<uint8_t>(3000, 0x00)},
      {"another default tool",
       [] {
         std::vector<uint8_t> icon = playsid_icon({}, kToolTypes);
         // Index 8 is the P of PLAYSID, after the length word and "SID:". The length of 12 still
         // fits, so only comparing the name can refuse this icon.
         icon[8] = 'X';
         return icon;
       }()},
      {"SPEED before SONGS", playsid_icon({}, {"ADDRESS=1000,1003,1006", "SPEED=0", "SONGS=3",
                                               "NAME=a", "AUTHOR=b", "COPYRIGHT=c"})},
      {"no NAME", playsid_icon({}, {"ADDRESS=1000,1003,1006", "SONGS=3", "SPEED=0", "AUTHOR=b",
                                    "COPYRIGHT=c"})},
      {"file cut inside COPYRIGHT=", cut},
      {"file cut before the texts", no_texts},
      {"nothing after the default tool", playsid_icon({}, {})},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneInfo info;
    EXPECT_FALSE(parse_playsid_icon(c.icon, info));
  }
}

TEST(InfoReaders, KeywordsSeparatorsAndDigits) {
  size_t position = 0;
  const std::string_view text = "addRESS=~";
  // A match moves the position past the keyword, here by 8, while a failed one leaves it alone, so
  // a caller can try another keyword at the same place.
  EXPECT_TRUE(match_keyword(bytes_of(text), position, "ADDRESS="));
  EXPECT_EQ(position, 8u);
  EXPECT_FALSE(match_keyword(bytes_of(text), position, "~~"));  // runs past the end
  // Folding clears bit $20, which turns $7E into $5E. It is applied to the text but not to the
  // keyword, so "~" can never match and "^" does; keywords must therefore be given in upper case.
  EXPECT_FALSE(match_keyword(bytes_of(text), position, "~"));   // '~' folds to '^'
  EXPECT_EQ(position, 8u);
  EXPECT_TRUE(match_keyword(bytes_of(text), position, "^"));
  // Far beyond the nine characters of text. The answer must be a plain no, and working out the
  // remaining length as size minus position would wrap around in unsigned numbers.
  position = 100;
  EXPECT_FALSE(match_keyword(bytes_of(text), position, "A"));

  // The s suffix keeps the zero byte inside the string; built from a plain character pointer it
  // would end after four characters. Six separators come before the x, hence position 6.
  const std::string separators = ", \r\n\0,x"s;
  position = 0;
  skip_separators(bytes_of(separators), position);
  EXPECT_EQ(position, 6u);
  position = 0;
  // Nothing but separators: the position must stop at the end of the text, not beyond it.
  skip_separators(bytes_of(", "), position);
  EXPECT_EQ(position, 2u);

  struct Case {
    uint8_t character;
    uint8_t value;
  };
  // Characters that are not hexadecimal digits still get a fixed value, and rows above rely on it:
  // Z as 3 makes SPEED=Zz read $33, and the blank and the zero byte as 0 make $10 and $8060.
  const Case digits[] = {{'0', 0},  {'9', 9},  {'A', 10},  {'F', 15}, {'a', 10},
                         {'f', 15}, {' ', 0},  {'G', 0},   {'Z', 3},  {'z', 3},
                         {':', 3},  {0x00, 0}, {0xFF, 15}, {0x80, 9}, {'@', 9}};
  for (const Case& c : digits) {
    // As a number, because several of these bytes do not print as readable characters.
    SCOPED_TRACE(static_cast<int>(c.character));
    EXPECT_EQ(untested_digit_value(c.character), c.value);
  }
}

}  // namespace

}  // namespace tunes
