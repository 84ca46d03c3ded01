// The emulated C64's two stores: 64 KB of RAM and the 4 KB image of the I/O
// area $D000-$DFFF. There are no ROMs, no timers that count and no chip that
// reacts to being read or written: the I/O area is a plain store, of which
// the SID register window ($D400-$D7FF, see sid_map.h) is one part.
//
// The interpreter reaches both through read_c64/write_c64 (c64_machine.h);
// the synthesizer reads and writes the SID window of the I/O image directly;
// the loaders fill the RAM.
#pragma once

#include <array>
#include <cstdint>

#include "platform/byte_order.h"

namespace c64 {

/// The 64 KB RAM of the emulated C64, $0000-$FFFF. The driver owns one for
/// the run and attaches it to the machine; loaders, interpreter and the
/// fourth voice all use that one block.
using C64Memory = std::array<uint8_t, 65536>;

/// The I/O area $D000-$DFFF as plain bytes: the byte of address a lies at
/// index a - $D000 (apart from the folded SID window, see sid_map.h).
using IoImage = std::array<uint8_t, 4096>;

/// First address of the I/O area.
constexpr uint16_t kIoStart = 0xD000;

/// Index in the I/O image of an I/O address, without any folding.
constexpr uint16_t io_offset(uint16_t address) {
  return static_cast<uint16_t>(address - kIoStart);
}

/// Little-endian word of RAM at `address` (the high byte at address + 1,
/// wrapping from $FFFF to $0000).
inline uint16_t ram_word(const C64Memory& memory, uint16_t address) {
  return platform::le16(memory[address], memory[static_cast<uint16_t>(address + 1)]);
}

}  // namespace c64
