// The ROM areas of the complete C64. We have no ROM images: the KERNAL area
// $E000-$FFFF holds code of our own (rom.asm, assembled into the committed
// block rom_block.inc; the target rom_block assembles it again), with the
// entry points and vectors tunes use at their published addresses; the
// BASIC area and the character ROM hold no code or data at all.
//
// What each area reads as (when the banking shows it):
//  - $A000-$BFFF (BASIC): RTS ($60) at every address, so that a call into
//    a BASIC routine returns at once.
//  - $D000-$DFFF (character ROM, CHAREN 0): $00 at every address.
//  - $E000-$FFFF: the block; see rom.asm for what it holds and what the
//    reset routine sets up.
//
// How the machine uses the hooks:
//  - Reset: the processor starts from the vector at $FFFC (kReset); the
//    reset routine sets up the power-on environment (clearing zero page and
//    pages 2-3 on the way) and stops on the JAM opcode at kResetDone with
//    the interrupt flag set, up to two frames later (it waits for line 0,
//    then watches the raster for a whole frame). The machine then puts the
//    tune in RAM and starts the song
//    (registers, stack, program counter); the chips run on from the
//    reset's state.
//  - A routine that may return with nothing left to do but let its
//    interrupts play (an RSID's init) needs a return address in RAM: most
//    RSID tunes that return do so with the KERNAL banked out.
//  - A BRK whose vector $0316 still holds kBrkDefault stops the processor
//    on the JAM opcode there, after the IRQ entry pushed A, X, Y: from the
//    stack pointer S at the stop, S+1 holds Y, S+2 X, S+3 A, S+4 the status,
//    S+5/S+6 the return address, which is the BRK's own address + 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "c64/rom_addresses.h"

namespace c64::complete {

/// The KERNAL area.
inline constexpr uint16_t kKernalStart = 0xE000;
inline constexpr size_t kKernalSize = 0x2000;

/// The assembled block: its load address (kKernalStart, little-endian),
/// then the bytes of $E000-$FFFF.
extern const std::array<uint8_t, 2 + kKernalSize> kKernalBlock;

/// The byte of the KERNAL area at `address` ($E000-$FFFF; the area starts
/// on a boundary of its size, so the low 13 bits are the offset).
[[gnu::always_inline]] inline uint8_t kernal_byte(uint16_t address) {
  static_assert(kKernalStart % kKernalSize == 0);
  return kKernalBlock[2 + (address & (kKernalSize - 1))];
}

/// What the BASIC area and the character ROM read as.
inline constexpr uint8_t kBasicAreaByte = 0x60;
inline constexpr uint8_t kCharacterAreaByte = 0x00;

/// The addresses of the block that the machine and tunes use, and the RAM
/// vectors and variables the reset routine sets, have their one home in
/// c64/rom_addresses.h (rom.asm's assertions keep each entry in place); the
/// names are also reachable from here.
namespace rom_address = c64::rom_address;
namespace ram_vector = c64::ram_vector;
using c64::kPalFlagAddress;

}  // namespace c64::complete
