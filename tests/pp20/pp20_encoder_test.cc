// Tests of the test cruncher: its files for a few inputs, worked out by hand
// bit by bit, so it cannot share a misreading of the format with the
// decoder; and that mixed data reaches every part of the format.
#include "tests/support/pp20_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "pp20/pp20.h"

namespace pp20 {

namespace {

using test_support::pp20_encode;
using test_support::pp20_file_from_bits;
using test_support::pp20_sample_data;
using test_support::Pp20EncoderOptions;
using test_support::Pp20EncoderStats;
using test_support::Pp20SampleKind;

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Worked out by hand. "A" is one literal run: flag 0, group 00, then 0x41
// most significant bit first; 11 bits, so 21 padding bits (ones) fill the
// low end of the only word: bits 0-20 set, bit 21 flag, 22-23 group, bits
// 24-31 = 0,1,0,0,0,0,0,1 (bits 25 and 31 set): 0x821FFFFF.
const uint8_t kFileA[] = {0x50, 0x50, 0x32, 0x30, 0x09, 0x0A, 0x0C, 0x0D,
                          0x82, 0x1F, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x15};

// "AAAAAA": literal 'A', then match code 3, selector 0, 7-bit offset 0,
// length group 000 (5 bytes). 1+2+8 + 2+1+7+3 = 24 bits, skip 8: bits 0-7
// padding; bit 8 flag 0; 9-10 group 00; 11-18 'A' (bits 12 and 18 set);
// 19-20 code 11; 21 selector 0; 22-28 offset; 29-31 group: 0x001C10FF.
const uint8_t kFileAAAAAA[] = {0x50, 0x50, 0x32, 0x30, 0x09, 0x0A, 0x0C, 0x0D,
                               0x00, 0x1C, 0x10, 0xFF, 0x00, 0x00, 0x06, 0x08};

// Skip 0 with the "fast" table: literal run of 2 (flag 0, group 01, 0x12,
// 0x34), then code 3, selector 0, offset 1, group 000 (5 bytes): exactly 32
// bits, the first at bit 0. Set bits: 2 (group), 6, 9 (0x12), 13, 14, 16
// (0x34), 19, 20 (code), 28 (offset 1): 0x10196244. Decodes to
// 12 34 12 34 12 34 12.
const uint8_t kFileSkip0[] = {0x50, 0x50, 0x32, 0x30, 0x09, 0x09, 0x09, 0x09,
                              0x10, 0x19, 0x62, 0x44, 0x00, 0x00, 0x07, 0x00};

TEST(Pp20Encoder, MatchesFilesWorkedOutByHand) {
  const auto a = pp20_encode(bytes_of("A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, std::vector<uint8_t>(std::begin(kFileA), std::end(kFileA)));

  const auto six = pp20_encode(bytes_of("AAAAAA"));
  ASSERT_TRUE(six);
  EXPECT_EQ(*six, std::vector<uint8_t>(std::begin(kFileAAAAAA), std::end(kFileAAAAAA)));

  Pp20EncoderOptions fast;
  fast.table = 0x09090909;
  const std::vector<uint8_t> pattern = {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12};
  const auto skip0 = pp20_encode(pattern, fast);
  ASSERT_TRUE(skip0);
  EXPECT_EQ(*skip0, std::vector<uint8_t>(std::begin(kFileSkip0), std::end(kFileSkip0)));
}

TEST(Pp20Encoder, FileFromBitsPacksLikeTheHandWorkedFiles) {
  EXPECT_EQ(pp20_file_from_bits("0 00 01000001", 1),
            std::vector<uint8_t>(std::begin(kFileA), std::end(kFileA)));
  EXPECT_EQ(pp20_file_from_bits("0 00 01000001  11 0 0000000 000", 6),
            std::vector<uint8_t>(std::begin(kFileAAAAAA), std::end(kFileAAAAAA)));
  EXPECT_EQ(pp20_file_from_bits("0 01 00010010 00110100  11 0 0000001 000", 7, 0x09090909),
            std::vector<uint8_t>(std::begin(kFileSkip0), std::end(kFileSkip0)));
}

TEST(Pp20Encoder, FileFromBitsWithAGivenSkipFillsTheLastWordWithZeros) {
  // 11 bits after 2 padding bits: word bits 0-1 ones, bit 2 flag, 3-4
  // group, 5-12 0xFF; the rest zero: 0x00001FE3.
  const std::vector<uint8_t> expected = {0x50, 0x50, 0x32, 0x30, 0x09, 0x0A, 0x0C, 0x0D,
                                         0x00, 0x00, 0x1F, 0xE3, 0x00, 0x00, 0x01, 0x02};
  EXPECT_EQ(pp20_file_from_bits("0 00 11111111", 1, 0x090A0C0D, 2), expected);
}

TEST(Pp20Encoder, MixedDataReachesEveryPartOfTheFormat) {
  for (const Pp20EfficiencyTable& table : kPp20EfficiencyTables) {
    SCOPED_TRACE(std::string(table.name));
    Pp20EncoderOptions options;
    options.table = table.bytes;
    Pp20EncoderStats stats;
    const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 200000, 7);
    ASSERT_TRUE(pp20_encode(data, options, &stats));
    EXPECT_GT(stats.literal_runs, 0u);
    EXPECT_GE(stats.longest_literal_run, 4u);  // at least two 2-bit groups
    for (int code = 0; code < 4; ++code) EXPECT_GT(stats.matches[code], 0u) << code;
    EXPECT_GT(stats.short_offsets, 0u);
    EXPECT_GT(stats.long_offsets, 0u);
    EXPECT_GE(stats.most_length_groups, 3u);
    EXPECT_GT(stats.offset_zero, 0u);
  }
}

TEST(Pp20Encoder, LiteralsOnlyMakesOneLiteralRun) {
  Pp20EncoderStats stats;
  Pp20EncoderOptions options;
  options.literals_only = true;
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kRepetitive, 5000, 1);
  const auto file = pp20_encode(data, options, &stats);
  ASSERT_TRUE(file);
  std::vector<uint8_t> output(data.size());
  EXPECT_TRUE(decode_pp20_stream(*file, output));
  EXPECT_EQ(output, data);
  EXPECT_EQ(stats.literal_runs, 1u);
  EXPECT_EQ(stats.longest_literal_run, 5000u);
  for (int code = 0; code < 4; ++code) EXPECT_EQ(stats.matches[code], 0u) << code;
}

TEST(Pp20Encoder, ReachesEverySkipCountOnMixedData) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 3);
  for (const Pp20EfficiencyTable& table : kPp20EfficiencyTables) {
    for (uint8_t skip = 0; skip <= 31; ++skip) {
      Pp20EncoderOptions options;
      options.table = table.bytes;
      options.skip_count = skip;
      const auto file = pp20_encode(data, options);
      ASSERT_TRUE(file) << table.name << " skip " << int{skip};
      EXPECT_EQ(file->back(), skip);
      EXPECT_EQ(file->size() % 4, 0u);
    }
  }
}

TEST(Pp20Encoder, RefusesWhatNoFileCanHold) {
  EXPECT_FALSE(pp20_encode({}));
  EXPECT_FALSE(pp20_encode(std::vector<uint8_t>(0x1000000, 0)));
  Pp20EncoderOptions options;
  options.skip_count = 0;
  EXPECT_FALSE(pp20_encode(bytes_of("A"), options));  // one literal: always skip 21
}

}  // namespace

}  // namespace pp20
