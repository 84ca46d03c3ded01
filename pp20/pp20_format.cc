// The small PP20 format helpers both programs use.
#include <algorithm>

#include "platform/byte_order.h"
#include "pp20/pp20.h"

namespace pp20 {

namespace {

constexpr std::string_view kMagic = "PP20";

}  // namespace

bool is_pp20(std::span<const uint8_t> file) {
  // The size test comes first so that a file under four bytes is never read past its end.
  return file.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), file.begin());
}

std::optional<std::string_view> pp20_efficiency_name(uint32_t table_bytes) {
  // All four bytes must match: 0x090A0A0A gives "mediocre", 0x090A0A0B nothing.
  for (const Pp20EfficiencyTable& table : kPp20EfficiencyTables) {
    if (table.bytes == table_bytes) return table.name;
  }
  return std::nullopt;
}

uint32_t pp20_decrunched_length(std::span<const uint8_t> file) {
  // Below four bytes this unsigned subtraction would wrap.
  return platform::read_be24(file, file.size() - kPp20TrailerLength);
}

}  // namespace pp20
