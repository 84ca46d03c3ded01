// The loaders' PP20 driver. The data is decoded into an area of its own and
// only then moved to offset 0, so a file whose first bytes do not compress
// (whose output would overtake the unread stream in place) decodes as well
// as any other, and a malformed one leaves the memory as it was.
#include "tunes/decrunch_in_memory.h"

#include <algorithm>
#include <vector>

#include "pp20/pp20.h"
#include "tunes/tune_file.h"

namespace tunes {

namespace {

constexpr uint32_t kMemorySize = 65536;

}  // namespace

std::optional<uint32_t> decrunch_in_memory(std::span<uint8_t, 65536> memory,
                                           uint32_t crunched_length) {
  if (crunched_length < pp20::kPp20MinimumLength || crunched_length > kMemorySize) {
    return std::nullopt;
  }
  const std::span<const uint8_t> file = std::span<const uint8_t>(memory).first(crunched_length);
  const uint32_t decrunched_length = pp20::pp20_decrunched_length(file);
  if (decrunched_length > kMemorySize) return std::nullopt;
  std::vector<uint8_t> area(decrunched_length);
  if (!pp20::decode_pp20_stream(file, area)) return std::nullopt;
  std::copy(area.begin(), area.end(), memory.begin());
  return decrunched_length;
}

std::optional<uint32_t> decrunch_if_crunched(c64::C64Memory& memory, uint32_t size) {
  if (!pp20::is_pp20(std::span<const uint8_t>(memory.data(), size))) return size;
  const std::optional<uint32_t> length = decrunch_in_memory(memory, size);
  if (!length || *length > kMaxTuneFileLength) return std::nullopt;
  return length;
}

}  // namespace tunes
