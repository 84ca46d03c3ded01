// Tests of the PP20 decoding core on hand-built bit streams: every kind of
// item, with the output worked out by hand, and every way a stream can be
// malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pp20/pp20.h"
#include "tests/support/pp20_encoder.h"

namespace pp20 {

namespace {

using test_support::pp20_encode;
using test_support::pp20_file_from_bits;
using test_support::pp20_sample_data;
using test_support::Pp20SampleKind;

constexpr uint32_t kFast = 0x09090909;
constexpr uint32_t kBest = 0x090A0C0D;

/// Decodes `file` into an output of its trailer's length; nullopt when the
/// core reports a malformed stream.
std::optional<std::vector<uint8_t>> decode(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> output(file.size() >= 4 ? pp20_decrunched_length(file) : 0);
  if (!decode_pp20_stream(file, output)) return std::nullopt;
  return output;
}

const std::string kZeros32(32, '0');
const std::string kZeros39(39, '0');

struct StreamCase {
  const char* what;
  std::string bits;  ///< stream bits in reading order
  uint32_t table;
  std::vector<uint8_t> expected;
};

const StreamCase kStreamCases[] = {
    // The first bit is bit 0 of the word at L - 8: 32 bits, no padding.
    {"skip 0; offset 1 repeats a two-byte pattern",
     "0 01 00010010 00110100  11 0 0000001 000",
     kFast,
     {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
    // Groups 3, 3, 1: 1 + 3 + 3 + 1 = 8 bytes, stored downward.
    {"literal groups 3,3,1",
     "0 11 11 01  00000001 00000010 00000011 00000100 00000101 00000110 00000111 00001000",
     kBest,
     {8, 7, 6, 5, 4, 3, 2, 1}},
    {"literal groups 3,0", "0 11 00  00000001 00000010 00000011 00000100", kBest, {4, 3, 2, 1}},
    // Selector 0 reads 7 offset bits although the table's fourth width is 13.
    {"selector 0 with width 13",
     "0 10 10100001 10110010 11000011  11 0 0000010 000",
     kBest,
     {0xB2, 0xA1, 0xC3, 0xB2, 0xA1, 0xC3, 0xB2, 0xA1}},
    {"selector 1 takes the table's 13 bits",
     "0 10 10100001 10110010 11000011  11 1 0000000000010 000",
     kBest,
     {0xB2, 0xA1, 0xC3, 0xB2, 0xA1, 0xC3, 0xB2, 0xA1}},
    // 5 + 7 + 7 + 0 = 19 bytes repeating 01 02 above them.
    {"length groups 7,7,0",
     "0 01 00000001 00000010  11 0 0000001 111 111 000",
     kBest,
     {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}},
    {"offset 0 with length 4 repeats the byte above",
     "0 00 01110111  10 000000000000",
     kBest,
     {0x77, 0x77, 0x77, 0x77, 0x77}},
    // Codes 0 (9 bits) and 1 (10 bits, after a flag 1); a distance of 4
    // reaches exactly the top of the output.
    {"codes 0 and 1 with the table's widths",
     "0 11 00 11010001 11010010 11010011 11010100  00 000000011  1 01 0000000001",
     kBest,
     {0xD1, 0xD2, 0xD1, 0xD2, 0xD1, 0xD4, 0xD3, 0xD2, 0xD1}},
    // Table widths as found: width 0 reads no bits (offset 0); width 20
    // reads 20; width 40 reads 40 of which the top 8 are zero.
    {"width 0", "0 00 01011010  00", 0x00000000, {0x5A, 0x5A, 0x5A}},
    {"width 20", "0 01 00000001 00000010  01 00000000000000000001", 0x00140000, {1, 2, 1, 2, 1}},
    {"width 40", "0 00 00000011  10 0" + kZeros39, 0x00002800, {3, 3, 3, 3, 3}},
    // Flag 1 between two matches, then a literal run ending the stream.
    {"match, match, literal run",
     "0 00 10000000  00 000000000  1 01 0000000001  0 00 11111111",
     kBest,
     {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
};

TEST(Pp20Decoder, DecodesHandBuiltStreams) {
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.what);
    const auto file =
        pp20_file_from_bits(c.bits, static_cast<uint32_t>(c.expected.size()), c.table);
    const auto output = decode(file);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, c.expected);
  }
}

struct MalformedCase {
  const char* what;
  std::string bits;
  uint32_t decrunched_length;
  std::optional<uint8_t> skip;  ///< unset: the stream fills whole words
  uint32_t table;
};

const MalformedCase kMalformedCases[] = {
    {"runs out inside a literal run", "0 01 01000001", 2, {}, kBest},
    {"runs out inside an offset", "0 00 01000001  00 0000", 3, {}, kBest},
    {"runs out after a complete item", "0 00 01000001", 2, {}, kBest},
    {"output complete while bits remain", "0 00 01000001", 1, 0, kBest},
    {"bits remain in the next word", "0 00 01000001 " + kZeros32, 1, 21, kBest},
    {"literal run longer than the output", "0 01 01000001 01000010", 1, {}, kBest},
    {"match longer than the rest of the output", "0 00 01000001  10 000000000000", 3, {}, kBest},
    {"match before any byte is written", "1 00 000000000", 2, {}, kBest},
    {"match from above the top of the output", "0 00 01000001  00 000000001", 3, {}, kBest},
    {"wide offset with a high bit set", "0 00 00000011  10 1" + kZeros39, 5, {}, 0x00002800},
    {"empty output", "0 00 01000001", 0, {}, kBest},
    {"long literal groups running past the output",
     "0 11 11 11 11 11 11 11 11 11 11 11 00",
     4,
     {},
     kBest},
};

TEST(Pp20Decoder, RejectsMalformedStreams) {
  for (const MalformedCase& c : kMalformedCases) {
    SCOPED_TRACE(c.what);
    const auto file = pp20_file_from_bits(c.bits, c.decrunched_length, c.table, c.skip);
    EXPECT_FALSE(decode(file));
  }
}

TEST(Pp20Decoder, RejectsFilesThatCannotHoldAStream) {
  const auto good = pp20_file_from_bits("0 00 01000001", 1);
  ASSERT_TRUE(decode(good));
  // Shorter than 16 bytes, down to nothing: the trailer alone, or less.
  for (size_t length = 0; length < 16; ++length) {
    std::vector<uint8_t> file(
        good.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(length, 16)), good.end());
    std::vector<uint8_t> output(1);
    EXPECT_FALSE(decode_pp20_stream(file, output)) << length;
  }
  // A length that is not a multiple of 4 (a byte more in the stream).
  std::vector<uint8_t> odd = good;
  odd.insert(odd.begin() + 8, 0x00);
  EXPECT_FALSE(decode(odd));
  // Skip counts above 31, even when the first word is all padding.
  const auto word_of_padding = pp20_file_from_bits("0 00 01000001", 1, kBest, 32 + 21);
  for (const uint8_t skip : {uint8_t{32}, uint8_t{53}, uint8_t{255}}) {
    std::vector<uint8_t> file = word_of_padding;
    file.back() = skip;
    EXPECT_FALSE(decode(file)) << int{skip};
  }
}

TEST(Pp20Decoder, DecodesRealFilesMadeOnTheAmiga) {
  // Round trips cannot tell a bit order that encoder and decoder share by
  // mistake; files made by PowerPacker itself can.
  const std::string folder = std::string(KORVEN_SAMPLE_DIR) + "/pp20/";
  struct Sample {
    const char* name;
    uint32_t length;
    size_t magic_at;
    const char* magic;
  };
  const Sample samples[] = {{"DS9station.16cols.pp", 63660, 8, "ILBM"},
                            {"mod.chip1.pp", 15590, 1080, "M.K."},
                            {"mod.chip2.pp", 20638, 1080, "M.K."}};
  for (const Sample& sample : samples) {
    FILE* in = std::fopen((folder + sample.name).c_str(), "rb");
    if (in == nullptr) GTEST_SKIP() << "no sample files in " << folder;
    std::vector<uint8_t> file(1 << 17);
    file.resize(std::fread(file.data(), 1, file.size(), in));
    std::fclose(in);
    ASSERT_EQ(pp20_decrunched_length(file), sample.length);
    const auto output = decode(file);
    ASSERT_TRUE(output) << sample.name;
    EXPECT_EQ(std::string(output->begin() + static_cast<std::ptrdiff_t>(sample.magic_at),
                          output->begin() + static_cast<std::ptrdiff_t>(sample.magic_at) + 4),
              sample.magic);
  }
}

TEST(Pp20Decoder, AnyBytesStayInsideInputAndOutput) {
  // Random corruptions of a good file, each decoded twice with the input
  // and the output inside larger buffers: guard bytes that must stay as
  // they are (nothing written outside the output), and different bytes
  // around both in the two runs, which must give the same verdict and the
  // same output (nothing read outside them). The sanitizer build sees
  // every access besides.
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 11);
  const auto good = pp20_encode(data);
  ASSERT_TRUE(good);
  constexpr size_t kGuard = 64;
  struct Run {
    bool accepted;
    std::vector<uint8_t> output;
  };
  auto decode_between = [](const std::vector<uint8_t>& file, size_t output_size,
                           uint8_t guard) -> Run {
    std::vector<uint8_t> input(kGuard + file.size() + kGuard, guard);
    std::copy(file.begin(), file.end(), input.begin() + kGuard);
    std::vector<uint8_t> output(kGuard, guard);
    output.resize(kGuard + output_size, 0x33);
    output.resize(kGuard + output_size + kGuard, guard);
    const bool accepted =
        decode_pp20_stream(std::span<const uint8_t>(input).subspan(kGuard, file.size()),
                           std::span<uint8_t>(output).subspan(kGuard, output_size));
    for (size_t i = 0; i < kGuard; ++i) {
      EXPECT_EQ(output[i], guard) << "written below the output at " << i;
      EXPECT_EQ(output[kGuard + output_size + i], guard) << "written above the output at " << i;
    }
    return {accepted, std::vector<uint8_t>(output.begin() + kGuard, output.end() - kGuard)};
  };
  std::mt19937 random(5);
  int accepted = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint8_t> file = *good;
    for (int flips = 1 + trial % 4; flips > 0; --flips) {
      file[random() % file.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    const size_t output_size = random() % 2 ? data.size() : random() % 8000;
    const Run zeros = decode_between(file, output_size, 0x00);
    const Run ones = decode_between(file, output_size, 0xFF);
    ASSERT_EQ(zeros.accepted, ones.accepted) << "trial " << trial;
    ASSERT_EQ(zeros.output, ones.output) << "trial " << trial;
    if (zeros.accepted) ++accepted;
  }
  EXPECT_GT(accepted, 0);
  // The uncorrupted file itself, with its own length.
  EXPECT_TRUE(decode_between(*good, data.size(), 0xA5).output == data);
}

}  // namespace

}  // namespace pp20
