// Tests of the loaders' PP20 driver: crunched files of every size that fits
// the 64 KB memory decode to offset 0 with the trailer's length, whatever
// the table or the data (an incompressible start included), and every
// failure leaves the memory as it was.
#include "tunes/decrunch_in_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pp20/pp20.h"
#include "tests/support/pp20_encoder.h"

namespace tunes {

namespace {

using test_support::pp20_encode;
using test_support::pp20_sample_data;
using test_support::Pp20EncoderOptions;
using test_support::Pp20SampleKind;

using pp20::kPp20EfficiencyTables;
using pp20::Pp20EfficiencyTable;
using Memory = std::array<uint8_t, 65536>;

/// A memory holding `file` at offset 0 and a fill pattern above it.
std::unique_ptr<Memory> memory_with(const std::vector<uint8_t>& file) {
  // On the heap, as 64 KB for each memory is much for a stack frame.
  auto memory = std::make_unique<Memory>();
  // The pattern runs 3, 10, 17 and so on and, 7 being odd, takes all 256 byte values before it
  // repeats. A stray write is therefore far more likely to show than over a constant fill.
  for (size_t i = 0; i < memory->size(); ++i) (*memory)[i] = static_cast<uint8_t>(i * 7 + 3);
  // The file must be no longer than 65536 bytes, or the copy would run past the array.
  std::copy(file.begin(), file.end(), memory->begin());
  return memory;
}

// One kind of sample data and its size; the size also seeds the generator, so each row gives the
// same bytes on every run.
struct RoundTrip {
  Pp20SampleKind kind;
  size_t size;
};

// The sizes go from a single byte to the full 65536 and one below it, to catch errors at both ends
// of the range.
const RoundTrip kRoundTrips[] = {
    {Pp20SampleKind::kMixed, 1},
    {Pp20SampleKind::kMixed, 2},
    {Pp20SampleKind::kRepetitive, 3},
    {Pp20SampleKind::kRandom, 5},
    {Pp20SampleKind::kMixed, 33},
    {Pp20SampleKind::kRandom, 164},
    {Pp20SampleKind::kRandom, 2000},
    {Pp20SampleKind::kMixed, 4096},
    {Pp20SampleKind::kIncompressiblePrefix, 6000},
    {Pp20SampleKind::kIncompressiblePrefix, 65536},
    {Pp20SampleKind::kRandom, 50000},  // crunched form longer than the data
    {Pp20SampleKind::kRepetitive, 65535},
    {Pp20SampleKind::kRepetitive, 65536},
    {Pp20SampleKind::kMixed, 65536},
};

TEST(DecrunchInMemory, RoundTripsEveryTableAndSize) {
  for (const RoundTrip& trip : kRoundTrips) {
    for (const Pp20EfficiencyTable& table : kPp20EfficiencyTables) {
      SCOPED_TRACE(std::to_string(trip.size) + " bytes, table " + std::string(table.name) +
                   ", kind " + std::to_string(static_cast<int>(trip.kind)));
      const std::vector<uint8_t> data =
          pp20_sample_data(trip.kind, trip.size, static_cast<uint32_t>(trip.size));
      Pp20EncoderOptions options;
      options.table = table.bytes;
      const auto file = pp20_encode(data, options);
      ASSERT_TRUE(file);
      // Random data can come out longer than it went in, and memory_with() needs a file that fits.
      ASSERT_LE(file->size(), 65536u);
      auto memory = memory_with(*file);
      // Source and result share the one array: the crunched file lies at offset 0 and the decoded
      // data must end up there too, over its own source.
      const auto length = decrunch_in_memory(*memory, static_cast<uint32_t>(file->size()));
      ASSERT_TRUE(length);
      EXPECT_EQ(*length, data.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), memory->begin()));
    }
  }
}

TEST(DecrunchInMemory, RoundTripsEverySkipCount) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 2500, 1);
  // The count goes up to 31, the most bits that can be left over in a 32-bit stream word.
  for (uint8_t skip = 0; skip <= 31; ++skip) {
    Pp20EncoderOptions options;
    options.skip_count = skip;
    // Moves through the first five tables as the count rises, so skip 7 uses table 2; this mixes
    // tables and counts without running every pair.
    options.table = kPp20EfficiencyTables[skip % 5].bytes;
    const auto file = pp20_encode(data, options);
    ASSERT_TRUE(file) << int{skip};
    auto memory = memory_with(*file);
    // An empty optional equals no size, so this one line checks both success and length.
    ASSERT_EQ(decrunch_in_memory(*memory, static_cast<uint32_t>(file->size())), data.size())
        << int{skip};
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory->begin())) << int{skip};
  }
}

TEST(DecrunchInMemory, UsesAnUnknownTableAsFound) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 30000, 9);
  // The decoder is given only the memory and the file's length, so it must take these table words
  // from the file itself.
  for (const uint32_t table : {0x090A0B0Cu, 0x01020304u, 0x0F0F1010u}) {
    Pp20EncoderOptions options;
    options.table = table;
    const auto file = pp20_encode(data, options);
    ASSERT_TRUE(file);
    auto memory = memory_with(*file);
    ASSERT_EQ(decrunch_in_memory(*memory, static_cast<uint32_t>(file->size())), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory->begin()));
  }
}

TEST(DecrunchInMemory, FailuresLeaveTheMemoryAsItWas) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 2);
  const auto good = pp20_encode(data);
  ASSERT_TRUE(good);

  // The three bytes before the last hold the length, high byte first: 01 00 01 is 65537, one more
  // than the memory holds. The last byte, the skip count, stays as it was.
  std::vector<uint8_t> too_long = *good;  // trailer: 65,537 bytes
  too_long[too_long.size() - 4] = 0x01;
  too_long[too_long.size() - 3] = 0x00;
  too_long[too_long.size() - 2] = 0x01;
  std::vector<uint8_t> malformed = *good;  // a byte short in the trailer
  // Changes the low length byte: 3000 is $000BB8, and $B8 becomes $B9, so the trailer asks for
  // 3001 bytes from a stream made for 3000.
  malformed[malformed.size() - 2] ^= 0x01;

  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    uint32_t crunched_length;
  };
  // The last four rows pass an intact file with a wrong length, so that the length alone must
  // cause the refusal. Four bytes less cuts off the whole trailer, and stream bytes are then read
  // in its place.
  const Case cases[] = {
      {"decrunched length over 65,536", &too_long, static_cast<uint32_t>(too_long.size())},
      {"malformed stream", &malformed, static_cast<uint32_t>(malformed.size())},
      {"crunched length under 16", &*good, 15},
      {"crunched length 0", &*good, 0},
      {"crunched length over 65,536", &*good, 65537},
      {"crunched length of a partial file", &*good, static_cast<uint32_t>(good->size() - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = memory_with(*c.file);
    // A full copy taken before the call, since a decoder working in place could fail after it has
    // already overwritten part of its source.
    const Memory before = *memory;
    EXPECT_FALSE(decrunch_in_memory(*memory, c.crunched_length));
    EXPECT_TRUE(*memory == before);
  }
}

TEST(DecrunchInMemory, DecrunchesTheRealFiles) {
  const std::string folder = std::string(KORVEN_SAMPLE_DIR) + "/pp20/";
  struct Sample {
    const char* name;
    uint32_t length;
  };
  for (const Sample& sample : {Sample{"DS9station.16cols.pp", 63660}, Sample{"mod.chip1.pp", 15590},
                               Sample{"mod.chip2.pp", 20638}}) {
    FILE* in = std::fopen((folder + sample.name).c_str(), "rb");
    // Leaves the whole test, not just this sample, so one file that cannot be opened skips those
    // after it as well.
    if (in == nullptr) GTEST_SKIP() << "no sample files in " << folder;
    auto memory = std::make_unique<Memory>();
    const size_t size = std::fread(memory->data(), 1, memory->size(), in);
    std::fclose(in);
    // Copied out first, because decrunch_in_memory() overwrites the file. The copy goes through
    // the pp20 decoder, whose result is the one to match.
    const std::vector<uint8_t> file(memory->begin(), memory->begin() + static_cast<long>(size));
    std::vector<uint8_t> expected(pp20::pp20_decrunched_length(file));
    ASSERT_TRUE(pp20::decode_pp20_stream(file, expected));

    // The lengths are constants in the table, so they do not depend on either decoder.
    ASSERT_EQ(decrunch_in_memory(*memory, static_cast<uint32_t>(size)), sample.length);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory->begin())) << sample.name;
    const std::string name = sample.name;
    if (name.starts_with("DS9")) {
      // An IFF picture begins with "FORM", a four-byte size and its type "ILBM"; checking the
      // contents catches a mistake that both decoders share.
      EXPECT_EQ(std::string(memory->begin(), memory->begin() + 4), "FORM");
      EXPECT_EQ(std::string(memory->begin() + 8, memory->begin() + 12), "ILBM");
    } else {
      // In a 31-sample module the mark follows 20 bytes of title, 31 * 30 of samples and 130 of
      // song order: 20 + 930 + 130 = 1080.
      EXPECT_EQ(std::string(memory->begin() + 1080, memory->begin() + 1084), "M.K.");
    }
  }
}

}  // namespace

}  // namespace tunes
