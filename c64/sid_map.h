// The SID address map: which I/O addresses reach which chip's registers.
//
// The I/O area is seen as 128 blocks of 32 bytes. A block that belongs to a
// chip folds its slots 0-28 onto that chip's registers, which are stored at
// the chip's home in the I/O image; its slots 29-31 keep bytes of their own,
// as every block that belongs to no chip does. The machine has one chip,
// whose registers repeat through all of $D400-$D7FF. A tune written for two
// or three chips (the extra addresses of PSID v3/v4 headers) gets a map in
// which each further chip owns the one block at its address, its home, and
// the first chip keeps every other block of $D400-$D7FF; slots 29-31 stay
// bytes of their own everywhere, so the fourth voice's registers do not
// move.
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
  /// Chips the map routes (1..kSidChipCount); chip k < chip_count has a home.
  uint8_t chip_count = 1;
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
  map.chip_count = 1;
  return map;
}

/// The address of a further chip that a PSID header byte $xy names: $Dxy0
/// for an even byte in $42-$7E ($D420-$D7E0) or $E0-$FE ($DE00-$DFE0); 0
/// (no chip) for 0 and every other byte.
constexpr uint16_t extra_sid_address(uint8_t header_byte) {
  const bool even = (header_byte & 1) == 0;
  const bool in_window = header_byte >= 0x42 && header_byte <= 0x7E;
  const bool in_expansion = header_byte >= 0xE0;
  if (!even || !(in_window || in_expansion)) return 0;
  return static_cast<uint16_t>(0xD000 | (header_byte << 4));
}

/// The map of a machine with up to two further chips at `second` and
/// `third` (addresses as extra_sid_address gives them; 0: none). Chip 0
/// stays at $D400 and keeps every block of $D400-$D7FF that no further chip
/// takes; each further chip, numbered in the order given, owns the block at
/// its address, which is its home. An address that is 0, not on a block
/// boundary of $D420-$D7E0 or $DE00-$DFE0, or already taken names no chip.
constexpr SidMap multi_chip_sid_map(uint16_t second, uint16_t third) {
  SidMap map = single_chip_sid_map();
  for (const uint16_t address : {second, third}) {
    const bool in_window = address >= 0xD420 && address <= 0xD7E0;
    const bool in_expansion = address >= 0xDE00 && address <= 0xDFE0;
    if ((address % sid_register::kBlockSize) != 0 || !(in_window || in_expansion)) continue;
    const uint16_t home = io_offset(address);
    const size_t block = home / sid_register::kBlockSize;
    if (map.chip_of_block[block] != 0 && map.chip_of_block[block] != kNoSidChip) continue;
    const uint8_t chip = map.chip_count;
    map.chip_of_block[block] = chip;
    map.home_index[chip] = home;
    map.chip_count = static_cast<uint8_t>(chip + 1);
  }
  return map;
}

/// The I/O image index of chip `chip`'s register slot `slot` (0-28).
constexpr uint16_t sid_register_index(const SidMap& map, uint8_t chip, uint8_t slot) {
  return static_cast<uint16_t>(map.home_index[chip] + slot);
}

}  // namespace c64
