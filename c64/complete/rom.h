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

namespace c64::complete {

/// The KERNAL area.
inline constexpr uint16_t kKernalStart = 0xE000;
inline constexpr size_t kKernalSize = 0x2000;

/// The assembled block: its load address (kKernalStart, little-endian),
/// then the bytes of $E000-$FFFF.
extern const std::array<uint8_t, 2 + kKernalSize> kKernalBlock;

/// The byte of the KERNAL area at `address` ($E000-$FFFF; the area starts
/// on a boundary of its size, so the low 13 bits are the offset).
inline uint8_t kernal_byte(uint16_t address) {
  static_assert(kKernalStart % kKernalSize == 0);
  return kKernalBlock[2 + (address & (kKernalSize - 1))];
}

/// What the BASIC area and the character ROM read as.
inline constexpr uint8_t kBasicAreaByte = 0x60;
inline constexpr uint8_t kCharacterAreaByte = 0x00;

/// The addresses of the block that the machine and tunes use (rom.asm's
/// assertions keep each in place).
namespace rom_address {
inline constexpr uint16_t kResetDone = 0xE000;  ///< JAM: the reset routine is done
inline constexpr uint16_t kReturn = 0xE001;     ///< RTS
inline constexpr uint16_t kInterruptRoutine = 0xEA31;
inline constexpr uint16_t kInterruptEnd = 0xEA7E;      ///< LDA $DC0D, then kRestoreRegisters
inline constexpr uint16_t kRestoreRegisters = 0xEA81;  ///< PLA TAY PLA TAX PLA RTI
inline constexpr uint16_t kReset = 0xFCE2;
inline constexpr uint16_t kNmiEntry = 0xFE43;  ///< SEI, JMP ($0318)
inline constexpr uint16_t kNmiRoutine = 0xFE47;
inline constexpr uint16_t kBrkDefault = 0xFE66;  ///< JAM
inline constexpr uint16_t kNmiEnd = 0xFEBC;      ///< PLA TAY PLA TAX PLA RTI
inline constexpr uint16_t kIrqEntry = 0xFF48;
inline constexpr uint16_t kJumpTableFirst = 0xFF81;
inline constexpr uint16_t kJumpTableLast = 0xFFF3;
inline constexpr uint16_t kNmiVector = 0xFFFA;
inline constexpr uint16_t kResetVector = 0xFFFC;
inline constexpr uint16_t kIrqVector = 0xFFFE;
}  // namespace rom_address

/// The RAM vectors the reset routine sets (rom.asm gives their values).
namespace ram_vector {
inline constexpr uint16_t kIrq = 0x0314;
inline constexpr uint16_t kBrk = 0x0316;
inline constexpr uint16_t kNmi = 0x0318;
}  // namespace ram_vector

/// Where the reset routine leaves the video standard it found: 1 PAL, 0
/// NTSC.
inline constexpr uint16_t kPalFlagAddress = 0x02A6;

}  // namespace c64::complete
