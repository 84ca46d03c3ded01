// The addresses of the C64's system ROM that tunes rely on, named once for
// both machines: the processor's hardware vectors, the KERNAL's entry points
// and jump table, the RAM vectors its interrupt entries jump through and the
// few RAM variables tunes read. They are the published addresses of the
// real machine; neither machine has a ROM image. The designed interpreter
// meets them as plain RAM (the environment puts the vectors in place, a jump
// to the interrupt routine ends a play run); the complete machine's own
// KERNAL block (c64/complete/rom.asm) keeps each entry at its address.
#pragma once

#include <cstdint>

namespace c64 {

/// The ROM's entry points and vectors.
namespace rom_address {
/// The end of the complete machine's reset routine: a JAM opcode at the
/// start of the KERNAL area, where the machine takes over.
inline constexpr uint16_t kResetDone = 0xE000;
/// An RTS beside it, a return address for routines called from outside.
inline constexpr uint16_t kReturn = 0xE001;
/// The KERNAL's interrupt routine behind the IRQ vector ($0314): clock,
/// keyboard, cursor; tunes leave their own handlers through it.
inline constexpr uint16_t kInterruptRoutine = 0xEA31;
/// Its end: LDA $DC0D (acknowledging CIA 1), then kRestoreRegisters.
inline constexpr uint16_t kInterruptEnd = 0xEA7E;
/// PLA TAY PLA TAX PLA RTI: the registers the IRQ entry saved, restored.
inline constexpr uint16_t kRestoreRegisters = 0xEA81;
/// The reset routine the reset vector names.
inline constexpr uint16_t kReset = 0xFCE2;
/// The NMI entry: SEI, then JMP ($0318).
inline constexpr uint16_t kNmiEntry = 0xFE43;
/// The NMI routine behind $0318 (RESTORE key, RS-232).
inline constexpr uint16_t kNmiRoutine = 0xFE47;
/// The BRK routine behind $0316 (a warm start of BASIC on the real machine).
inline constexpr uint16_t kBrkDefault = 0xFE66;
/// The NMI routine's end: PLA TAY PLA TAX PLA RTI.
inline constexpr uint16_t kNmiEnd = 0xFEBC;
/// The IRQ and BRK entry: pushes A, X, Y, then jumps through $0316 for a
/// BRK, through $0314 for an IRQ.
inline constexpr uint16_t kIrqEntry = 0xFF48;
/// The KERNAL's jump table, three bytes an entry, and entries tunes call.
inline constexpr uint16_t kJumpTableFirst = 0xFF81;
inline constexpr uint16_t kJumpTableLast = 0xFFF3;
inline constexpr uint16_t kIoInit = 0xFF84;
inline constexpr uint16_t kRestor = 0xFF8A;
inline constexpr uint16_t kChrout = 0xFFD2;
/// The processor's hardware vectors, each a little-endian word.
inline constexpr uint16_t kNmiVector = 0xFFFA;
inline constexpr uint16_t kResetVector = 0xFFFC;
inline constexpr uint16_t kIrqVector = 0xFFFE;
}  // namespace rom_address

/// The RAM vectors the KERNAL's interrupt entries jump through; the reset
/// sets them to kInterruptRoutine, kBrkDefault and kNmiRoutine.
namespace ram_vector {
inline constexpr uint16_t kIrq = 0x0314;
inline constexpr uint16_t kBrk = 0x0316;
inline constexpr uint16_t kNmi = 0x0318;
}  // namespace ram_vector

/// The KERNAL's note of the video standard it found at reset: 1 PAL, 0 NTSC.
inline constexpr uint16_t kPalFlagAddress = 0x02A6;
/// The jiffy clock, three bytes counted by the interrupt routine.
inline constexpr uint16_t kJiffyClockAddress = 0x00A0;
/// Where an RSID tune with a BASIC part finds its song number.
inline constexpr uint16_t kBasicSongNumberAddress = 0x030C;

}  // namespace c64
