// The loaders' PP20 driver: crunched data files are decrunched where they
// were read, in the C64 memory. The decoding core is the one lintor uses
// (pp20/pp20.h); this driver only adds the 64 KB limits and the move of the
// result to offset 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "c64/c64_memory.h"

namespace tunes {

/// `memory` holds a crunched file at offset 0, `crunched_length` bytes long.
/// On success the decrunched data replaces it at offset 0 and the trailer's
/// decrunched length is returned. The efficiency table is used as found;
/// the magic is the caller's to test. Bytes from the decrunched length up
/// keep what they held. nullopt, with `memory` left as it was, for a
/// malformed stream and for a crunched length under 16 or over 65,536 or a
/// decrunched length over 65,536.
std::optional<uint32_t> decrunch_in_memory(std::span<uint8_t, 65536> memory,
                                           uint32_t crunched_length);

/// A data file just read: when its `size` bytes start with "PP20",
/// decrunches them in place and returns the decrunched length, otherwise
/// returns `size`. Malformed crunched data gives nullopt.
std::optional<uint32_t> decrunch_if_crunched(c64::C64Memory& memory, uint32_t size);

}  // namespace tunes
