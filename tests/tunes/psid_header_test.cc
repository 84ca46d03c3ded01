// Tests of the PSID header module: the magic and its case fold, every
// field at its offset, the flags word decoded by version and by magic, the
// further chips' addresses, and the images that hold no whole header.
#include "tunes/psid_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tune_images.h"

namespace tunes {

namespace {

using c64::TuneClock;
using test_support::PsidImage;
using Model = c64::TuneSidModel;

std::vector<uint8_t> image_with_magic(const std::string& magic) {
  PsidImage image;
  image.magic = magic;
  return image.bytes();
}

// Bytes from $61 to $7F are taken as the letter $20 below them, so "psid"
// and "rsid" count, and so does $7F for "_" (no letter of either magic).
TEST(PsidMagic, BothMagicsInAnyCaseAndNothingElse) {
  struct Case {
    std::string magic;
    std::optional<PsidMagic> expected;
  };
  const Case cases[] = {
      {"PSID", PsidMagic::kPsid},
      {"psid", PsidMagic::kPsid},
      {"PsId", PsidMagic::kPsid},
      {"RSID", PsidMagic::kRsid},
      {"rSiD", PsidMagic::kRsid},
      {"PSIE", std::nullopt},
      {"MUS ", std::nullopt},
      {"SIDP", std::nullopt},
      {"P\x73"
       "ID",
       PsidMagic::kPsid},
      {"PS\xC9"
       "D",
       std::nullopt},  // $C9 is "I" with bit 7: no fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    EXPECT_EQ(psid_magic(image_with_magic(c.magic)), c.expected);
  }
  const std::vector<uint8_t> three = {'P', 'S', 'I'};
  EXPECT_EQ(psid_magic(three), std::nullopt);
}

TEST(PsidHeader, EveryFieldAtItsOffset) {
  PsidImage image;
  image.version = 4;
  image.data_offset = 0x7C;
  image.load_address = 0x0801;
  image.init_address = 0x0900;
  image.play_address = 0x0A03;
  image.songs = 0x0123;
  image.start_song = 0x0102;
  image.speed = 0x80000005;
  image.name = std::string(32, 'T');  // a full field has no zero after it
  image.author = "Au";
  image.copyright = "1987 Someone";
  image.flags = 0x0001;
  image.start_page = 0x40;
  image.page_length = 0x1F;
  image.second_sid_address = 0x42;
  image.third_sid_address = 0xE0;
  const std::vector<uint8_t> file = image.with_data({1, 2}).bytes();
  const std::optional<PsidHeader> header = read_psid_header(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->magic, PsidMagic::kPsid);
  EXPECT_EQ(header->version, 4);
  EXPECT_EQ(header->data_offset, 0x7C);
  EXPECT_EQ(header->load_address, 0x0801);
  EXPECT_EQ(header->init_address, 0x0900);
  EXPECT_EQ(header->play_address, 0x0A03);
  EXPECT_EQ(header->songs, 0x0123);
  EXPECT_EQ(header->start_song, 0x0102);
  EXPECT_EQ(header->speed.length, 4);
  EXPECT_EQ(header->speed.bytes[0], 0x80);
  EXPECT_EQ(header->speed.bytes[3], 0x05);
  EXPECT_EQ(header->title, std::string(32, 'T'));
  EXPECT_EQ(header->author, "Au");
  EXPECT_EQ(header->released, "1987 Someone");
  EXPECT_EQ(header->flags, 0x0001);
  EXPECT_TRUE(header->mus_data);
  EXPECT_EQ(header->start_page, 0x40);
  EXPECT_EQ(header->page_length, 0x1F);
  EXPECT_EQ(header->second_sid_byte, 0x42);
  EXPECT_EQ(header->third_sid_byte, 0xE0);
  EXPECT_EQ(header->hardware.extra_sid_addresses, (std::array<uint16_t, 2>{0xD420, 0xDE00}));
}

// The flags word's fields: bit 0 .MUS data, bit 1 by the magic (the sample
// voice of a PSID, the BASIC program of an RSID), bits 2-3 the clock, bits
// 4-5, 6-7 and 8-9 the three chips' models, each read only from the version
// that has room for it. A version 1 header has no flags word: its bytes
// there are the data's.
TEST(PsidHeader, FlagsDecodedByVersionAndMagic) {
  struct Case {
    const char* name;
    std::string magic;
    uint16_t version;
    uint16_t flags;
    bool mus_data;
    bool sample_voice;
    bool basic_program;
    TuneClock clock;
    std::array<Model, 3> models;
  };
  const Case cases[] = {
      {"v1: nothing",
       "PSID",
       1,
       0xFFFF,
       false,
       false,
       false,
       TuneClock::kUnknown,
       {Model::kUnknown, Model::kUnknown, Model::kUnknown}},
      {"v2 .MUS, PAL, 6581",
       "PSID",
       2,
       0x0015,
       true,
       false,
       false,
       TuneClock::kPal,
       {Model::k6581, Model::kUnknown, Model::kUnknown}},
      {"v2 sample voice, NTSC, 8580",
       "PSID",
       2,
       0x002A,
       false,
       true,
       false,
       TuneClock::kNtsc,
       {Model::k8580, Model::kUnknown, Model::kUnknown}},
      {"RSID v2 BASIC, both clocks, both models",
       "RSID",
       2,
       0x003E,
       false,
       false,
       true,
       TuneClock::kPalAndNtsc,
       {Model::k6581And8580, Model::kUnknown, Model::kUnknown}},
      {"v3: the second model",
       "PSID",
       3,
       0x0390,
       false,
       false,
       false,
       TuneClock::kUnknown,
       {Model::k6581, Model::k8580, Model::kUnknown}},
      {"v4: all three models",
       "PSID",
       4,
       0x0390,
       false,
       false,
       false,
       TuneClock::kUnknown,
       {Model::k6581, Model::k8580, Model::k6581And8580}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsidImage image;
    image.magic = c.magic;
    image.version = c.version;
    image.data_offset = c.version == 1 ? 0x76 : 0x7C;
    image.flags = c.flags;
    const std::vector<uint8_t> file = image.with_data({0xFF, 0xFF, 0, 0, 0, 0}).bytes();
    const std::optional<PsidHeader> header = read_psid_header(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->flags, c.version == 1 ? 0 : c.flags);
    EXPECT_EQ(header->mus_data, c.mus_data);
    EXPECT_EQ(header->sample_voice, c.sample_voice);
    EXPECT_EQ(header->basic_program, c.basic_program);
    EXPECT_EQ(has_basic_part(file), c.basic_program);
    EXPECT_EQ(header->hardware.clock, c.clock);
    EXPECT_EQ(header->hardware.sid_models, c.models);
  }
}

// An address byte $xy names $Dxy0 when it is even and in $42-$7E or
// $E0-$FE; any other byte, and a byte the version has no room for, names
// no chip, while the byte itself is kept as stored.
TEST(PsidHeader, FurtherChipsFromTheirAddressBytes) {
  struct Case {
    uint16_t version;
    uint8_t second;
    uint8_t third;
    std::array<uint16_t, 2> addresses;
  };
  const Case cases[] = {
      {2, 0x42, 0x44, {0, 0}},           {3, 0x42, 0x44, {0xD420, 0}},
      {4, 0x42, 0x44, {0xD420, 0xD440}}, {4, 0x7E, 0xFE, {0xD7E0, 0xDFE0}},
      {4, 0x40, 0x43, {0, 0}},           {4, 0x80, 0xDE, {0, 0}},
      {4, 0x00, 0xE0, {0, 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "v" << c.version << " " << int{c.second} << " " << int{c.third});
    PsidImage image;
    image.version = c.version;
    image.second_sid_address = c.second;
    image.third_sid_address = c.third;
    const std::optional<PsidHeader> header = read_psid_header(image.bytes());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->hardware.extra_sid_addresses, c.addresses);
    EXPECT_EQ(header->second_sid_byte, c.version >= 3 ? c.second : 0);
    EXPECT_EQ(header->third_sid_byte, c.version >= 4 ? c.third : 0);
  }
}

// A header is $76 bytes long in version 1 and $7C from version 2 on; a
// shorter image, or one without either magic, has none.
TEST(PsidHeader, NoHeaderInAnImageTooShortForItsVersion) {
  struct Case {
    const char* name;
    uint16_t version;
    size_t length;
    bool read;
  };
  const Case cases[] = {
      {"v1 whole", 1, 0x76, true},          {"v1 one byte short", 1, 0x75, false},
      {"v2 whole", 2, 0x7C, true},          {"v2 one byte short", 2, 0x7B, false},
      {"v4 as long as v1", 4, 0x76, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsidImage image;
    image.version = c.version;
    image.data_offset = c.version == 1 ? 0x76 : 0x7C;
    std::vector<uint8_t> file = image.with_data({}).bytes();
    file.resize(c.length);
    EXPECT_EQ(read_psid_header(file).has_value(), c.read);
  }
  EXPECT_FALSE(read_psid_header(image_with_magic("SIDP")));
}

}  // namespace

}  // namespace tunes
