// The converter's PP20 driver and the small format helpers both programs
// use. The loaders hand over the C64 memory holding a crunched file; its
// data is decoded into an area of its own and only then moved to offset 0,
// so a file whose first bytes do not compress (whose output would overtake
// the unread stream in place) decodes as well as any other, and a malformed
// one leaves the memory as it was.
#include <algorithm>
#include <vector>

#include "pp20/pp20.h"

namespace pp20 {

namespace {

constexpr uint32_t kMemorySize = 65536;
constexpr std::string_view kMagic = "PP20";

}  // namespace

bool is_pp20(std::span<const uint8_t> file) {
  return file.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), file.begin());
}

std::optional<std::string_view> pp20_efficiency_name(uint32_t table_bytes) {
  for (const Pp20EfficiencyTable& table : kPp20EfficiencyTables) {
    if (table.bytes == table_bytes) return table.name;
  }
  return std::nullopt;
}

uint32_t pp20_decrunched_length(std::span<const uint8_t> file) {
  const size_t end = file.size();
  return static_cast<uint32_t>(file[end - 4]) << 16 | static_cast<uint32_t>(file[end - 3]) << 8 |
         static_cast<uint32_t>(file[end - 2]);
}

std::optional<uint32_t> pp20_decrunch(std::span<uint8_t, 65536> memory, uint32_t crunched_length) {
  if (crunched_length < kPp20MinimumLength || crunched_length > kMemorySize) return std::nullopt;
  const std::span<const uint8_t> file = std::span<const uint8_t>(memory).first(crunched_length);
  const uint32_t decrunched_length = pp20_decrunched_length(file);
  if (decrunched_length > kMemorySize) return std::nullopt;
  std::vector<uint8_t> area(decrunched_length);
  if (!decode_pp20_stream(file, area)) return std::nullopt;
  std::copy(area.begin(), area.end(), memory.begin());
  return decrunched_length;
}

}  // namespace pp20
