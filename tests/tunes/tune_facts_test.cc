// The facts of PSID and RSID headers: a table of hand-built headers of
// every version (flags, second and third SID, relocation pages), the valid
// SID address bytes, per-song pacing, load addresses from the data, and the
// images that are refused.
#include "tunes/tune_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tunes::ExtraSid;
using tunes::Pacing;
using tunes::psid_tune_facts;
using SidModel = c64::TuneSidModel;
using tunes::TuneFacts;
using tunes::TuneForm;
using VideoClock = c64::TuneClock;

using Bytes = std::vector<uint8_t>;

/// The fields of a hand-built header; the header is data_offset bytes long
/// (0x76 for version 1, 0x7C later), then come the data bytes.
struct Header {
  // The defaults make a whole version 2 header. HeadersOfEveryVersion compares the texts and
  // addresses with these values as literals, so a changed default has to be changed there too.
  std::string magic = "PSID";
  uint16_t version = 2;
  // Sets the length of the header that psid_file writes and does not follow the version: a version
  // 1 header has to set 0x76 itself.
  uint16_t data_offset = 0x7C;
  // 0 means that the address is taken from the first two data bytes.
  uint16_t load = 0x1000;
  uint16_t init = 0x1000;
  uint16_t play = 0x1003;
  uint16_t songs = 1;
  uint16_t start = 1;
  // Bit 0 belongs to song 1, bit 1 to song 2 and so on; a set bit means timer pacing. 0x00000004
  // makes song 3 a timer song.
  uint32_t speed = 0;
  std::string title = "Title";
  std::string author = "Author";
  std::string released = "1987 Publisher";
  // Bit 0 marks .MUS data, bits 2-3 hold the clock, bits 4-5 the model of the first chip, bits 6-7
  // that of the second and bits 8-9 that of the third. In a model field 01 is the 6581 and 10 the
  // 8580.
  uint16_t flags = 0;
  uint8_t start_page = 0;
  uint8_t page_length = 0;
  // The two middle hex digits of the chip's address: 0x42 stands for $D420.
  uint8_t second_sid = 0;
  uint8_t third_sid = 0;
};

// Header words are stored high byte first, so 0x1003 becomes 10 03. The file must already reach to
// at + 1, as nothing is grown here.
void put_word(Bytes& file, size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
}

// Builds the header in a buffer of at least 0x7C bytes, so that the fields of the later versions
// can be written whatever the version, and then cuts or keeps it at data_offset. An offset above
// 0x7C leaves zero bytes between the fields and the data.
Bytes psid_file(const Header& h, const Bytes& data) {
  Bytes file(std::max<size_t>(h.data_offset, 0x7C), 0);
  for (size_t i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(h.magic[i]);
  put_word(file, 0x04, h.version);
  put_word(file, 0x06, h.data_offset);
  put_word(file, 0x08, h.load);
  put_word(file, 0x0A, h.init);
  put_word(file, 0x0C, h.play);
  put_word(file, 0x0E, h.songs);
  put_word(file, 0x10, h.start);
  // The 32-bit field goes out as two words, the high one first: 0x80000001 becomes 80 00 00 01.
  put_word(file, 0x12, static_cast<uint16_t>(h.speed >> 16));
  put_word(file, 0x14, static_cast<uint16_t>(h.speed));
  // Each text has 32 bytes, and the length is not checked: a longer one would run into the next
  // field. A shorter text is ended by the zero bytes already in the buffer.
  std::copy(h.title.begin(), h.title.end(), file.begin() + 0x16);
  std::copy(h.author.begin(), h.author.end(), file.begin() + 0x36);
  std::copy(h.released.begin(), h.released.end(), file.begin() + 0x56);
  put_word(file, 0x76, h.flags);
  file[0x78] = h.start_page;
  file[0x79] = h.page_length;
  file[0x7A] = h.second_sid;
  file[0x7B] = h.third_sid;
  // Has to come after the last field is written and before the data is added. At 0x76 it drops the
  // six bytes from the flags on, so that the first data byte takes the place of the flags.
  file.resize(h.data_offset);  // a version 1 header ends at 0x76
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A pattern that repeats only after 256 bytes. It starts 05 2A, so in a version 1 file bytes other
// than zero stand where later versions keep the flags.
Bytes data_of(size_t length) {
  Bytes data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
  return data;
}

// Each row puts 256 data bytes behind its header. The texts, addresses and data length are the
// same for all rows; the form, the flags and the .MUS mark are what the rows vary.
TEST(TuneFacts, HeadersOfEveryVersion) {
  struct Case {
    const char* what;
    Header header;
    TuneForm form;
    std::optional<tunes::PsidFlags> flags;
    bool mus_data;
  };
  Header v1;
  v1.version = 1;
  v1.data_offset = 0x76;  // the data bytes at 0x76 are no flags in version 1
  Header v2;
  v2.flags = 0x0025;  // .MUS data, PAL (01), 8580 (10)
  v2.start_page = 0x04;
  v2.page_length = 0x08;
  v2.second_sid = 0x42;  // version 2 has no second SID
  Header v3;
  v3.version = 3;
  // 0x00BC is 10 11 11 00 in binary: from the right, 00 for no .MUS data, 11 for both clocks, 11
  // for both models and 10 for the second chip.
  v3.flags = 0x00BC;  // PAL and NTSC, 6581 and 8580, second SID 8580 (bits 6-7 10)
  v3.second_sid = 0x42;
  v3.third_sid = 0x50;  // version 3 has no third SID
  Header v4;
  v4.version = 4;
  v4.flags = 0x0150;  // clock unknown; 6581 for all three chips
  v4.second_sid = 0x7E;
  v4.third_sid = 0xE0;
  Header v4_high;
  v4_high.version = 4;
  // Bits 7 and 9 are set: 10 in the fields of the second and third chip, 00 in that of the first.
  v4_high.flags = 0x0280;  // first chip unknown, second and third 8580
  v4_high.second_sid = 0xFE;
  v4_high.third_sid = 0x44;
  Header v4_invalid;
  // Sets both bits in the model fields of the second and third chip. Their addresses are refused,
  // so these models must not show up in the facts.
  v4_invalid.version = 4;
  v4_invalid.flags = 0x03C0;
  v4_invalid.second_sid = 0x40;  // $D400 is the first chip
  v4_invalid.third_sid = 0x43;   // odd
  Header rsid;
  rsid.magic = "RSID";
  rsid.version = 3;
  Header lower;
  lower.magic = "rsid";
  lower.version = 2;
  const auto flags = [](VideoClock clock, SidModel model, uint8_t page, uint8_t length,
                        std::optional<ExtraSid> second, std::optional<ExtraSid> third) {
    // The values go in by position, so their order has to match the members of PsidFlags. A swap
    // of page and length would still compile.
    return tunes::PsidFlags{clock, model, page, length, second, third};
  };
  const Case cases[] = {
      {"version 1", v1, TuneForm::kPsid, std::nullopt, false},
      {"version 2 flags", v2, TuneForm::kPsid,
       flags(VideoClock::kPal, SidModel::k8580, 0x04, 0x08, std::nullopt, std::nullopt), true},
      {"version 3, second SID", v3, TuneForm::kPsid,
       flags(VideoClock::kPalAndNtsc, SidModel::k6581And8580, 0, 0,
             ExtraSid{0xD420, SidModel::k8580}, std::nullopt),
       false},
      {"version 4, second and third SID", v4, TuneForm::kPsid,
       flags(VideoClock::kUnknown, SidModel::k6581, 0, 0, ExtraSid{0xD7E0, SidModel::k6581},
             ExtraSid{0xDE00, SidModel::k6581}),
       false},
      {"version 4, high addresses", v4_high, TuneForm::kPsid,
       flags(VideoClock::kUnknown, SidModel::kUnknown, 0, 0, ExtraSid{0xDFE0, SidModel::k8580},
             ExtraSid{0xD440, SidModel::k8580}),
       false},
      {"version 4, invalid addresses", v4_invalid, TuneForm::kPsid,
       flags(VideoClock::kUnknown, SidModel::kUnknown, 0, 0, std::nullopt, std::nullopt), false},
      {"RSID", rsid, TuneForm::kRsid,
       flags(VideoClock::kUnknown, SidModel::kUnknown, 0, 0, std::nullopt, std::nullopt), false},
      {"lower-case rsid", lower, TuneForm::kRsid,
       flags(VideoClock::kUnknown, SidModel::kUnknown, 0, 0, std::nullopt, std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TuneFacts> facts = psid_tune_facts(psid_file(c.header, data_of(256)));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->form, c.form);
    EXPECT_EQ(facts->header_version, c.header.version);
    EXPECT_FALSE(facts->crunched);
    EXPECT_EQ(facts->data_file, "");
    EXPECT_EQ(facts->title, "Title");
    EXPECT_EQ(facts->author, "Author");
    EXPECT_EQ(facts->released, "1987 Publisher");
    EXPECT_EQ(facts->load_address, 0x1000);
    EXPECT_EQ(facts->init_address, 0x1000);
    EXPECT_EQ(facts->play_address, 0x1003);
    EXPECT_EQ(facts->data_length, 256u);
    // The end address is that of the last byte, not the one after it: 0x1000 + 256 - 1 = 0x10FF.
    EXPECT_EQ(tunes::data_end_address(*facts), std::optional<uint64_t>(0x10FF));
    EXPECT_EQ(facts->mus_data, c.mus_data);
    // ASSERT, because the flags are dereferenced below and an empty optional must not get that
    // far. Version 1 expects none and leaves the loop body at the next line.
    ASSERT_EQ(facts->flags.has_value(), c.flags.has_value());
    if (!c.flags) continue;
    const tunes::PsidFlags& got = *facts->flags;
    EXPECT_EQ(got.clock, c.flags->clock);
    EXPECT_EQ(got.sid_model, c.flags->sid_model);
    EXPECT_EQ(got.start_page, c.flags->start_page);
    EXPECT_EQ(got.page_length, c.flags->page_length);
    for (const auto& [name, sid, want] : {std::tuple{"second", got.second_sid, c.flags->second_sid},
                                          std::tuple{"third", got.third_sid, c.flags->third_sid}}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(sid.has_value(), want.has_value());
      if (!sid) continue;
      EXPECT_EQ(sid->address, want->address);
      EXPECT_EQ(sid->model, want->model);
    }
  }
}

// An address is $D000 plus 16 times the byte. Even bytes from 0x42 to 0x7E and from 0xE0 to 0xFE
// are taken; the rows test the edges of both ranges and the odd bytes beside them.
TEST(TuneFacts, SidAddressBytes) {
  struct Case {
    uint8_t byte;
    std::optional<uint16_t> address;
  };
  const Case cases[] = {
      {0x00, std::nullopt}, {0x40, std::nullopt}, {0x41, std::nullopt}, {0x42, 0xD420},
      {0x43, std::nullopt}, {0x50, 0xD500},       {0x7E, 0xD7E0},       {0x7F, std::nullopt},
      {0x80, std::nullopt}, {0xC0, std::nullopt}, {0xDE, std::nullopt}, {0xDF, std::nullopt},
      {0xE0, 0xDE00},       {0xE1, std::nullopt}, {0xFE, 0xDFE0},       {0xFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte $" << std::hex << static_cast<int>(c.byte));
    Header h;
    h.version = 4;
    // Both chips get the same byte, so one row tests both fields. It also shows that two chips at
    // one address are accepted.
    h.second_sid = c.byte;
    h.third_sid = c.byte;
    const std::optional<TuneFacts> facts = psid_tune_facts(psid_file(h, data_of(4)));
    ASSERT_TRUE(facts && facts->flags);
    for (const std::optional<ExtraSid>& sid : {facts->flags->second_sid, facts->flags->third_sid}) {
      ASSERT_EQ(sid.has_value(), c.address.has_value());
      if (sid) {
        EXPECT_EQ(sid->address, *c.address);
      }
    }
  }
}

TEST(TuneFacts, SongsStartSongAndPacing) {
  struct Case {
    const char* what;
    uint16_t songs;
    uint16_t start;
    uint32_t speed;
    uint16_t song_count;
    uint16_t start_song;
    // Its length is the number of songs played, so comparing it also checks how many entries
    // song_pacing has.
    std::string pacing;  // one letter a song: v video, t timer
    // Empty when the count in the header is already within 1 to 256. The last row expects a stated
    // 0, which is not the same as empty.
    std::optional<uint16_t> stated_song_count = std::nullopt;
  };
  // start_song counts from 1 here, unlike the index that parse_psid_header gives. For start 0x0102
  // the index is (258 - 1) modulo 256 = 1, so song 2. In the row of 40 songs bit 0 gives the first
  // t, bits 1 to 30 the 30 v, and bit 31 serves song 32 and the eight songs after it.
  const Case cases[] = {
      {"start song 0 is song 1", 3, 0, 0, 3, 1, "vvv"},
      {"start song 2 of 3, song 3 timer", 3, 2, 0x00000004, 3, 2, "vvt"},
      // Songs after the 32nd take its bit (bit 7 of the first speed byte).
      {"40 songs", 40, 40, 0x80000001, 40, 40,
       "t" + std::string(30, 'v') + "t" + std::string(8, 't')},
      {"bits of the second byte", 16, 1, 0x00000100, 16, 1,
       std::string(8, 'v') + "t" + std::string(7, 'v')},
      // The song words as the loader reads them: the count within 1 to
      // 256 (the stated one kept beside it), the start song's index
      // (start - 1) modulo 256.
      {"255 songs", 255, 255, 0, 255, 255, std::string(255, 'v')},
      {"256 songs, start 256", 256, 256, 0, 256, 256, std::string(256, 'v')},
      {"257 songs", 257, 1, 0, 256, 1, std::string(256, 'v'), 257},
      {"300 songs, start 0x0102", 300, 0x0102, 0xFFFFFFFF, 256, 2, std::string(256, 't'), 300},
      {"no songs", 0, 1, 0, 1, 1, "v", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Header h;
    h.songs = c.songs;
    h.start = c.start;
    h.speed = c.speed;
    const std::optional<TuneFacts> facts = psid_tune_facts(psid_file(h, data_of(16)));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->song_count, c.song_count);
    EXPECT_EQ(facts->start_song, c.start_song);
    EXPECT_EQ(facts->stated_song_count, c.stated_song_count);
    std::string pacing;
    // Turned into letters so that a mismatch prints as two strings that can be compared by eye.
    for (const Pacing p : facts->song_pacing) pacing += p == Pacing::kTimer ? 't' : 'v';
    EXPECT_EQ(pacing, c.pacing);
  }
}

// Bytes above 0x7F must come back unchanged, without conversion to another character set.
TEST(TuneFacts, TextsAreKeptAsStored) {
  Header h;
  h.title = "H\xFClsbeck";
  // The literal is split because a hex escape takes in every hex digit that follows, and the d of
  // "dig" is one. The title needs no split, as l is no hex digit.
  h.author =
      "R\xF6"
      "dig\x80";
  h.released = std::string(32, 'X');  // a full field without its zero byte
  const std::optional<TuneFacts> facts = psid_tune_facts(psid_file(h, data_of(1)));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->title, "H\xFClsbeck");
  EXPECT_EQ(facts->author,
            "R\xF6"
            "dig\x80");
  EXPECT_EQ(facts->released, std::string(32, 'X'));
}

TEST(TuneFacts, DataAndLoadAddress) {
  // Load address 0: the data's first two bytes, 00 20, give $2000, and the
  // data is two bytes shorter.
  Header from_data;
  from_data.load = 0;
  // The address in the data is stored low byte first, the other way round from the words of the
  // header.
  Bytes data = {0x00, 0x20, 1, 2, 3};
  std::optional<TuneFacts> facts = psid_tune_facts(psid_file(from_data, data));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->load_address, 0x2000);
  EXPECT_EQ(facts->data_length, 3u);
  EXPECT_EQ(tunes::data_end_address(*facts), std::optional<uint64_t>(0x2002));

  // Data past $FFFF: the end address shows it.
  Header high;
  // 0xFFF0 + 0x20 - 1 = 0x1000F needs 17 bits; a 16-bit end address would wrap to 0x000F and hide
  // the overrun.
  high.load = 0xFFF0;
  facts = psid_tune_facts(psid_file(high, data_of(0x20)));
  ASSERT_TRUE(facts);
  EXPECT_EQ(tunes::data_end_address(*facts), std::optional<uint64_t>(0x1000F));

  // A data offset beyond the image: no data.
  Header beyond;
  beyond.data_offset = 0x200;
  Bytes file = psid_file(beyond, {});
  // psid_file filled the header up to 0x200 bytes; cutting it to 0x100 keeps the fields whole and
  // puts the data offset past the end. The load address is not 0 here, so no data bytes are needed
  // to find it.
  file.resize(0x100);
  facts = psid_tune_facts(file);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->data_length, 0u);
  // With no data there is no last byte, so the result is empty and not load address minus one.
  EXPECT_EQ(tunes::data_end_address(*facts), std::nullopt);
}

// Each image misses by little: the two cut headers lack one byte of the shortest whole length, and
// the last row has one of the two data bytes that a load address of 0 needs.
TEST(TuneFacts, RefusedImages) {
  Header v1;
  v1.version = 1;
  v1.data_offset = 0x76;
  Header v2;
  Header bad_magic;
  bad_magic.magic = "PSIX";
  Header load_from_nothing;
  load_from_nothing.load = 0;
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes short_v1 = psid_file(v1, {});
  short_v1.pop_back();  // 0x75 bytes
  Bytes short_v2 = psid_file(v2, {});
  short_v2.pop_back();  // 0x7B bytes
  const Case cases[] = {
      {"empty", {}},
      {"version 1 header cut short", short_v1},
      {"version 2 header cut short", short_v2},
      {"magic PSIX", psid_file(bad_magic, data_of(8))},
      {"load address from one data byte", psid_file(load_from_nothing, {0x10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused image gives no facts at all, not a partly filled result.
    EXPECT_EQ(psid_tune_facts(c.file), std::nullopt);
  }
  // A version 1 header of exactly 0x76 bytes and no data is taken.
  EXPECT_TRUE(psid_tune_facts(psid_file(v1, {})));
}

}  // namespace
