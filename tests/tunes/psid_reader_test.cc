// Tests of the PSID header reader: the fields it takes, the magic, the
// load address from the data, and the headers it refuses.
#include "tunes/psid_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tune_images.h"

namespace tunes {

namespace {

using test_support::PsidImage;

std::span<const uint8_t> span_of(const std::vector<uint8_t>& bytes) {
  return bytes;
}

TEST(PsidHeader, ReadsTheFieldsOfVersion1And2Headers) {
  struct Case {
    const char* what;
    PsidImage fields;
    uint16_t load_address;
    uint16_t data_offset;
    uint8_t song_count;
    uint8_t start_song;
    uint16_t mus_data;
  };
  PsidImage v1;
  v1.version = 1;
  v1.data_offset = 0x76;
  v1.flags = 0xFFFF;  // in a version 1 file these are the first data bytes
  PsidImage lower;
  lower.magic = "psid";
  PsidImage mixed;
  mixed.magic = "PsId";
  PsidImage start0;
  start0.start_song = 0;
  PsidImage start3;
  start3.songs = 5;
  start3.start_song = 3;
  PsidImage mus;
  mus.flags = 0x0015;
  PsidImage v3_flags_even;
  v3_flags_even.version = 3;
  v3_flags_even.flags = 0x0024;
  const Case cases[] = {
      {"version 1", v1, 0x1000, 0x76, 1, 0, 0},
      {"lower-case magic", lower, 0x1000, 0x7C, 1, 0, 0},
      {"mixed-case magic", mixed, 0x1000, 0x7C, 1, 0, 0},
      {"start song 0: the first song", start0, 0x1000, 0x7C, 1, 0, 0},
      {"start song 3 of 5", start3, 0x1000, 0x7C, 5, 2, 0},
      {"flags bit 0", mus, 0x1000, 0x7C, 1, 0, 1},
      {"flags without bit 0", v3_flags_even, 0x1000, 0x7C, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = c.fields.with_data({1, 2, 3}).bytes();
    TuneInfo info;
    ASSERT_TRUE(parse_psid_header(span_of(file), info));
    EXPECT_EQ(info.load_address, c.load_address);
    EXPECT_EQ(info.data_offset, c.data_offset);
    EXPECT_EQ(info.init_address, 0x1000);
    EXPECT_EQ(info.play_address, 0x1003);
    EXPECT_EQ(info.song_count, c.song_count);
    EXPECT_EQ(info.start_song, c.start_song);
    EXPECT_EQ(static_cast<int>(info.data_kind), c.mus_data);
  }
}

TEST(PsidHeader, SongsAndStartSongAreWords) {
  // The count of songs is a word, 1 to 256 by the format: a larger count is
  // played as 256 and 0 as 1, and the count stated is kept for the note.
  // The start song counts from 1, 0 meaning the first; its index is
  // (start - 1) modulo 256, as the song number of -o.
  struct Case {
    uint16_t songs;
    uint16_t start;
    uint16_t song_count;
    std::optional<uint16_t> stated_song_count;
    uint8_t start_song;
  };
  const Case cases[] = {
      {255, 255, 255, std::nullopt, 254},
      {256, 256, 256, std::nullopt, 255},
      {257, 1, 256, 257, 0},
      {300, 300, 256, 300, 43},
      {0, 1, 1, 0, 0},
      {256, 0, 256, std::nullopt, 0},
      {256, 257, 256, std::nullopt, 0},  // one above the count: (257 - 1) modulo 256
      {3, 4, 3, std::nullopt, 3},        // one above the count stays: init gets 3
      {0x0101, 0x0102, 256, 0x0101, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.songs << " songs, start " << c.start);
    PsidImage fields;
    fields.songs = c.songs;
    fields.start_song = c.start;
    const std::vector<uint8_t> file = fields.with_data({1, 2, 3}).bytes();
    TuneInfo info;
    ASSERT_TRUE(parse_psid_header(span_of(file), info));
    EXPECT_EQ(info.song_count, c.song_count);
    EXPECT_EQ(info.stated_song_count, c.stated_song_count);
    EXPECT_EQ(info.start_song, c.start_song);
  }
}

TEST(PsidHeader, SpeedFieldAndTexts) {
  PsidImage fields;
  fields.speed = 0x80000103;
  fields.init_address = 0xABCD;
  fields.play_address = 0;
  fields.name = std::string(32, 'N');               // fills its field: no zero byte
  fields.author = std::string("Rob\0Hubbard", 11);  // the text ends at its zero byte
  fields.copyright = "";
  const std::vector<uint8_t> file = fields.with_data({0}).bytes();
  TuneInfo info;
  info.speed_flags.bytes.fill(0xEE);
  ASSERT_TRUE(parse_psid_header(span_of(file), info));
  EXPECT_EQ(info.speed_flags.length, 4);
  EXPECT_EQ(info.speed_flags.bytes[0], 0x80);
  EXPECT_EQ(info.speed_flags.bytes[1], 0x00);
  EXPECT_EQ(info.speed_flags.bytes[2], 0x01);
  EXPECT_EQ(info.speed_flags.bytes[3], 0x03);
  EXPECT_EQ(info.speed_flags.bytes[4], 0xEE);  // the rest of the area is left alone
  EXPECT_TRUE(song_speed_bit(info, 0));
  EXPECT_TRUE(song_speed_bit(info, 1));
  EXPECT_FALSE(song_speed_bit(info, 2));
  EXPECT_TRUE(song_speed_bit(info, 8));
  EXPECT_TRUE(song_speed_bit(info, 31));
  EXPECT_EQ(info.init_address, 0xABCD);
  EXPECT_EQ(info.play_address, 0);
  EXPECT_EQ(info.tune_name, std::string(32, 'N'));
  EXPECT_EQ(info.tune_author, "Rob");
  EXPECT_EQ(info.tune_copyright, "");
}

TEST(PsidHeader, LoadAddressZeroTakesTheFirstTwoDataBytes) {
  PsidImage fields;
  fields.load_address = 0;
  const std::vector<uint8_t> file = fields.with_data({0x00, 0x10, 0xA9}).bytes();
  TuneInfo info;
  ASSERT_TRUE(parse_psid_header(span_of(file), info));
  EXPECT_EQ(info.load_address, 0x1000);
  EXPECT_EQ(info.data_offset, 0x7E);
}

TEST(PsidHeader, RefusesWhatIsNotAWholePsidHeader) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  PsidImage rsid;
  rsid.magic = "RSID";
  PsidImage other;
  other.magic = "PSIE";
  PsidImage load0;
  load0.load_address = 0;
  PsidImage load0_v1;
  load0_v1.version = 1;
  load0_v1.data_offset = 0x76;
  load0_v1.load_address = 0;
  PsidImage beyond;
  beyond.load_address = 0;
  beyond.data_offset = 0x2000;
  std::vector<uint8_t> beyond_file = beyond.with_data({0x00, 0x10}).bytes();
  beyond_file.resize(0x100);
  std::vector<uint8_t> short_v2 = PsidImage{}.bytes();
  short_v2.resize(0x7B);
  PsidImage v1;
  v1.version = 1;
  v1.data_offset = 0x76;
  std::vector<uint8_t> short_v1 = v1.bytes();
  short_v1.resize(0x75);
  const Case cases[] = {
      {"RSID", rsid.with_data({1, 2}).bytes()},
      {"other magic", other.with_data({1, 2}).bytes()},
      {"load address 0, one data byte", load0.with_data({0x00}).bytes()},
      {"load address 0, no data", load0.bytes()},
      {"load address 0, version 1, one data byte", load0_v1.with_data({0x10}).bytes()},
      {"load address 0, data offset beyond the file", beyond_file},
      {"version 2 shorter than 0x7C", short_v2},
      {"version 1 shorter than 0x76", short_v1},
      {"empty", {}},
      {"magic only", {'P', 'S', 'I', 'D'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneInfo info;
    info.load_address = 0x1234;
    info.tune_name = "untouched";
    EXPECT_FALSE(parse_psid_header(std::span<const uint8_t>(c.file), info));
    EXPECT_EQ(info.load_address, 0x1234);
    EXPECT_EQ(info.tune_name, "untouched");
  }
  // The shortest headers that are whole.
  std::vector<uint8_t> whole_v1 = v1.bytes();
  ASSERT_EQ(whole_v1.size(), 0x76u);
  TuneInfo info;
  EXPECT_TRUE(parse_psid_header(span_of(whole_v1), info));
  const std::vector<uint8_t> whole_v2 = PsidImage{}.bytes();
  ASSERT_EQ(whole_v2.size(), 0x7Cu);
  EXPECT_TRUE(parse_psid_header(span_of(whole_v2), info));
}

TEST(PsidHeader, LoadAddressWordInTheLastTwoBytesOfA64KFile) {
  // A 65,536-byte file whose data offset is $FFFE: the load address would
  // move the data offset to 65,536, which no 16-bit offset holds, so the
  // header is refused rather than taking the data from offset 0.
  PsidImage fields;
  fields.load_address = 0;
  fields.data_offset = 0xFFFE;
  std::vector<uint8_t> file = fields.with_data({0x00, 0x10}).bytes();
  ASSERT_EQ(file.size(), 65536u);
  TuneInfo info;
  EXPECT_FALSE(parse_psid_header(span_of(file), info));
  // One byte earlier the word is taken and one data byte is left.
  fields.data_offset = 0xFFFD;
  file = fields.with_data({0x00, 0x10, 0xA9}).bytes();
  ASSERT_EQ(file.size(), 65536u);
  ASSERT_TRUE(parse_psid_header(span_of(file), info));
  EXPECT_EQ(info.load_address, 0x1000);
  EXPECT_EQ(info.data_offset, 0xFFFF);
}

// What the header names of the machine: the clock and the first chip's
// model from version 2 on, the second chip from version 3 on, the third
// from version 4 on; older headers name nothing of what they lack. Flags
// $02A4: clock bits 01 (PAL), every model field 10 (8580).
TEST(PsidHeader, HardwareByVersion) {
  using c64::TuneClock;
  constexpr c64::TuneSidModel kNone = c64::TuneSidModel::kUnknown;
  constexpr c64::TuneSidModel k8580 = c64::TuneSidModel::k8580;
  struct Case {
    uint16_t version;
    TuneClock clock;
    std::array<c64::TuneSidModel, 3> models;
    std::array<uint16_t, 2> extra_addresses;
  };
  const Case cases[] = {
      {1, TuneClock::kUnknown, {kNone, kNone, kNone}, {0, 0}},
      {2, TuneClock::kPal, {k8580, kNone, kNone}, {0, 0}},
      {3, TuneClock::kPal, {k8580, k8580, kNone}, {0xD420, 0}},
      {4, TuneClock::kPal, {k8580, k8580, k8580}, {0xD420, 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PsidImage fields;
    fields.version = c.version;
    fields.data_offset = c.version == 1 ? 0x76 : 0x7C;
    fields.flags = 0x02A4;
    fields.second_sid_address = 0x42;
    fields.third_sid_address = 0xE0;
    const std::vector<uint8_t> file = fields.with_data({1, 2, 3}).bytes();
    TuneInfo info;
    info.hardware.clock = TuneClock::kNtsc;
    info.hardware.extra_sid_addresses = {0xD500, 0xD600};
    ASSERT_TRUE(parse_psid_header(span_of(file), info));
    EXPECT_EQ(info.hardware.clock, c.clock);
    EXPECT_EQ(info.hardware.sid_models, c.models);
    EXPECT_EQ(info.hardware.extra_sid_addresses, c.extra_addresses);
  }
}

}  // namespace

}  // namespace tunes
