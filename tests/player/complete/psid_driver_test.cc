// Tests of the PSID driver's block (the committed bytes are what its source
// assembles to, and its relocation moves every address inside it), of the
// bank rule of its calls, and of where our code goes in a tune's memory.
#include "player/complete/psid_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/complete/complete_tune.h"
#include "player/complete/song_start.h"
#include "tests/support/temporary_folder.h"

namespace player::complete {
namespace {

/// The driver's source assembled at `origin` (the default when 0); empty
/// without 64tass.
std::vector<uint8_t> assembled(const test_support::TemporaryFolder& folder, uint32_t origin) {
  const std::string assembler = KORVEN_64TASS;
  if (assembler.empty()) return {};
  // The origin is part of the file name, so assemblies for different origins can share one folder
  // without overwriting each other.
  const std::string output = folder.path("driver" + std::to_string(origin) + ".prg");
  // --cbm-prg puts the two-byte load address in front of the code. -Werror turns a warning into a
  // failing exit status, which the caller then sees as an empty result.
  std::string command = "\"" + assembler + "\" --quiet --cbm-prg -Wall -Werror";
  // The origin goes over in decimal: 0x0400 becomes ORIGIN=1024.
  if (origin != 0) command += " -D ORIGIN=" + std::to_string(origin);
  command += " -o \"" + output + "\" \"" + DRIVER_SOURCE + "\"";
  if (std::system(command.c_str()) != 0) return {};
  return test_support::read_file(output);
}

TEST(PsidDriverBlock, MatchesTheAssembledSource) {
  // The skip has to come first: assembled() also returns nothing when the assembler fails, and
  // that case must fail the size check below instead of being skipped.
  if (std::string(KORVEN_64TASS).empty()) GTEST_SKIP() << "64tass not found at configure time";
  const test_support::TemporaryFolder folder;
  const std::vector<uint8_t> program = assembled(folder, 0);
  // The sizes must agree before the comparison: std::equal takes its length from the first range
  // alone and would read past the end of a shorter block.
  ASSERT_EQ(program.size(), kPsidDriverBlock.size());
  EXPECT_TRUE(std::equal(program.begin(), program.end(), kPsidDriverBlock.begin()))
      << "player/complete/psid_driver_block.inc is stale: build the target psid_driver_block";
}

TEST(PsidDriverBlock, RelocationMovesEveryAddressInsideTheDriver) {
  if (std::string(KORVEN_64TASS).empty()) GTEST_SKIP() << "64tass not found at configure time";
  const test_support::TemporaryFolder folder;
  // Places that move the low byte, the high byte, and both.
  for (const uint32_t origin : {0x0400u, 0x1080u, 0x33CDu, 0xC000u}) {
    SCOPED_TRACE(origin);
    const std::vector<uint8_t> program = assembled(folder, origin);
    // The program: load address, the two header words, then the driver.
    ASSERT_GE(program.size(), 6u + psid_driver_size());
    auto memory = std::make_unique<c64::C64Memory>();
    install_psid_driver(*memory, static_cast<uint16_t>(origin));
    // Both sides hold the same driver, one moved by the installer and one assembled in place, so
    // an address left unmoved shows up as a differing byte at its offset.
    for (uint16_t i = 0; i < psid_driver_size(); ++i) {
      EXPECT_EQ((*memory)[static_cast<uint16_t>(origin + i)], program[6 + i]) << "offset " << i;
    }
  }
}

// Each range is tested at its first and last address, so a limit that is off by one fails: $9FFF
// still expects $37, $A000 already $36.
TEST(PsidDriver, RoutinesAreCalledWithTheBankOfThePublishedTable) {
  struct Case {
    uint16_t address;
    uint8_t bank;
  };
  // Below $A000 $37; below $D000 $36; $D000-$DFFF $34; from $E000 $35.
  const Case cases[] = {{0x0000, 0x37}, {0x1000, 0x37}, {0x9FFF, 0x37},
                        {0xA000, 0x36}, {0xCFFF, 0x36}, {0xD000, 0x34},
                        {0xDFFF, 0x34}, {0xE000, 0x35}, {0xFFFF, 0x35}};
  for (const Case& c : cases) EXPECT_EQ(psid_bank_for(c.address), c.bank) << c.address;
}

TEST(CodePlacement, FollowsTheHeaderThenTheScreenThenTheHighestFreePage) {
  // The blocks are views into this array, so it must outlive the cases. Only their addresses and
  // lengths differ; the data is all zero.
  const std::vector<uint8_t> bytes(0x10000);
  // The end is exclusive and 32 bits wide, so a block could reach $10000. block(0x1000, 0x1234)
  // covers $1000-$1233, 0x234 bytes.
  const auto block = [&](uint16_t from, uint32_t end) {
    return TuneBlock{from, std::span<const uint8_t>(bytes).first(end - from)};
  };
  struct Case {
    const char* what;
    uint8_t start_page;
    uint8_t pages;
    std::vector<TuneBlock> blocks;
    uint16_t size;
    std::optional<uint16_t> at;
  };
  // Pages count in 256 bytes: start 0x9F with 4 pages is $9F00-$A2FF, of which the 256 bytes below
  // $A000 still hold 183. With data up to $04FF the expected place is $CE00 although $0500-$07FF
  // is free, so the screen counts only from $0400.
  const std::vector<Case> cases = {
      {"the header's free pages", 0x20, 0x10, {block(0x1000, 0x1800)}, 183, 0x2000},
      {"past the data inside the free pages", 0x10, 0x10, {block(0x1000, 0x1234)}, 183, 0x1234},
      {"free pages too small: the screen", 0x20, 0x00, {block(0x1000, 0x1800)}, 183, 0x0400},
      {"free pages under the BASIC ROM: the screen",
       0xA0,
       0x20,
       {block(0x1000, 0x1800)},
       183,
       0x0400},
      {"free pages reaching the BASIC ROM: their part below it", 0x9F, 0x04, {}, 183, 0x9F00},
      {"free pages above the I/O area: the screen", 0xE0, 0x10, {}, 3, 0x0400},
      {"no free memory ($FF): the screen", 0xFF, 0x00, {block(0x1000, 0x2000)}, 183, 0x0400},
      {"not given", 0x00, 0x00, {block(0x0801, 0x9000)}, 3, 0x0400},
      {"data over the screen: the highest free page of $C000-$CFFF",
       0x00,
       0x00,
       {block(0x0400, 0x2000)},
       183,
       0xCF00},
      {"data over the screen and $CF00: the next page down",
       0x00,
       0x00,
       {block(0x0328, 0x0500), block(0xCF80, 0xD000)},
       183,
       0xCE00},
      {"data over $0400-$9FFF and $C000-$CFFF",
       0x00,
       0x00,
       {block(0x0400, 0xA000), block(0xC000, 0xD000)},
       3,
       std::nullopt},
      {"only $0400-$04FF free",
       0x00,
       0x00,
       {block(0x0500, 0xA000), block(0xC000, 0xD000)},
       183,
       0x0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompleteTune tune;
    tune.free_start_page = c.start_page;
    tune.free_page_count = c.pages;
    tune.blocks = c.blocks;
    // Both sides are optionals, so the nullopt case passes only when no place is found, not when
    // some address is returned.
    EXPECT_EQ(place_code(tune, c.size), c.at);
  }
}

}  // namespace
}  // namespace player::complete
