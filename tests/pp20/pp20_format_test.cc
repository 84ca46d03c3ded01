// Tests of the PP20 format helpers: the magic, the table names and the
// trailer's decrunched length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pp20/pp20.h"

namespace pp20 {

namespace {

TEST(Pp20Format, MagicTablesAndTrailer) {
  // The magic is all four bytes "PP20" and nothing shorter.
  const auto bytes = [](std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  EXPECT_TRUE(is_pp20(bytes("PP20")));
  EXPECT_TRUE(is_pp20(bytes("PP20\x09\x0A")));
  for (const char* other : {"PP2", "pp20", "PP21", "PX20", ""}) {
    EXPECT_FALSE(is_pp20(bytes(other))) << other;
  }

  // Each table is known by all four bytes.
  struct Table {
    uint32_t bytes;
    std::optional<std::string_view> name;
  };
  const Table tables[] = {
      {0x09090909, "fast"},       {0x090A0A0A, "mediocre"},   {0x090A0B0B, "good"},
      {0x090A0C0C, "very good"},  {0x090A0C0D, "best"},       {0x090A0B0C, std::nullopt},
      {0x090A0C0E, std::nullopt}, {0x19090909, std::nullopt}, {0x0A090909, std::nullopt},
      {0x00000000, std::nullopt},
  };
  for (const Table& table : tables) {
    EXPECT_EQ(pp20_efficiency_name(table.bytes), table.name) << std::hex << table.bytes;
  }

  // The decrunched length is the upper 24 bits of the last four bytes,
  // big-endian; the skip count below them plays no part.
  const std::vector<uint8_t> trailer = {0xEE, 0xEE, 0x12, 0x34, 0x56, 0x1F};
  EXPECT_EQ(pp20_decrunched_length(trailer), 0x123456u);
  EXPECT_EQ(pp20_decrunched_length(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}), 0xFFFFFFu);
}

}  // namespace

}  // namespace pp20
