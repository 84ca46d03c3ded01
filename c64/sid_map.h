// The SID address map: which I/O addresses reach which chip's registers.
//
// The I/O area is seen as 128 blocks of 32 bytes. A block that belongs to a
// chip folds its slots 0-28 onto that chip's registers, which are stored at
// the chip's home in the I/O image; its slots 29-31 keep bytes of their own,
// as every block that belongs to no chip does. The machine has one chip,
// whose registers repeat through all of $D400-$D7FF; a second or third chip
// (the extra addresses of PSID v3/v4 tunes) is routed by filling the map
// differently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "c64/c64_memory.h"
#include "c64/sid_registers.h"

namespace c64 {

/// Chips the map can route. The synthesizer plays chip 0.
inline constexpr size_t kSidChipCount = 3;
/// The chip of a block that holds no chip's registers.
inline constexpr uint8_t kNoSidChip = 0xFF;
/// Blocks of 32 bytes in the I/O area.
inline constexpr size_t kIoBlocks = 4096 / sid_register::kBlockSize;

/// The SID register window of the one-chip machine, $D400-$D7FF, and the
/// I/O image index of $D400 (the home of chip 0).
inline constexpr uint16_t kSidWindowStart = 0xD400;
inline constexpr uint16_t kSidWindowSize = 0x400;
inline constexpr uint16_t kSidIndex = io_offset(kSidWindowStart);

/// Which chip each block of the I/O area belongs to, and where each chip's
/// registers are stored. Set once per run; read by every I/O access of the
/// interpreter.
struct SidMap {
  /// Per block (block b covers $D000 + 32 b to $D000 + 32 b + 31): the chip
  /// whose slots 0-28 it holds, or kNoSidChip.
  std::array<uint8_t, kIoBlocks> chip_of_block{};
  /// Per chip: the I/O image index of its slot 0 (its home block).
  std::array<uint16_t, kSidChipCount> home_index{};
};

/// The map of the one-chip machine: every block of $D400-$D7FF folds onto
/// chip 0 at $D400.
constexpr SidMap single_chip_sid_map() {
  SidMap map;
  map.chip_of_block.fill(kNoSidChip);
  for (size_t b = kSidIndex / sid_register::kBlockSize;
       b < (kSidIndex + kSidWindowSize) / sid_register::kBlockSize; ++b) {
    map.chip_of_block[b] = 0;
  }
  map.home_index.fill(kSidIndex);
  return map;
}

/// The I/O image index of chip `chip`'s register slot `slot` (0-28).
constexpr uint16_t sid_register_index(const SidMap& map, uint8_t chip, uint8_t slot) {
  return static_cast<uint16_t>(map.home_index[chip] + slot);
}

}  // namespace c64
