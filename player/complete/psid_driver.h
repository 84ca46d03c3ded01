// The PSID driver of the complete C64: our 6510 code (psid_driver.asm,
// assembled into the committed block psid_driver_block.inc) that calls a
// PSID tune's init, then its play routine from the interrupt that paces the
// song. This header gives the block, the layout of its parameters and
// tables, the bank rule of its calls, and the copying of the relocated
// driver into C64 memory; song_start.h places it and starts it.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_memory.h"

namespace player::complete {

/// The assembled program: its load address (little-endian), the driver's
/// length and the number of relocations (words), the driver as assembled
/// at kPsidDriverOrigin, then the relocations (the offsets of the words
/// that hold addresses inside the driver).
inline constexpr size_t kPsidDriverBlockSize = 259;
extern const std::array<uint8_t, kPsidDriverBlockSize> kPsidDriverBlock;
inline constexpr uint16_t kPsidDriverOrigin = 0x1000;

/// Offsets from the driver's first byte (psid_driver.asm asserts them).
namespace psid_driver {
inline constexpr uint16_t kEntry = 0;  ///< where the processor starts
inline constexpr uint16_t kSong = 3;
inline constexpr uint16_t kPace = 4;
inline constexpr uint16_t kPlays = 5;
inline constexpr uint16_t kInitBank = 6;
inline constexpr uint16_t kPlayBank = 7;
inline constexpr uint16_t kInitAddress = 8;  ///< word
inline constexpr uint16_t kPlayAddress = 10;
/// Calls that came back (init, then every play), modulo 256.
inline constexpr uint16_t kCalls = 12;
inline constexpr uint16_t kState = 13;
/// The words for $0314 (IRQ) and $0316 (BRK).
inline constexpr uint16_t kVectors = 181;
/// The words for $FFFA-$FFFF (NMI, RESET, IRQ) with the KERNAL banked out.
inline constexpr uint16_t kRamVectors = 185;

/// Values of kPace: the interrupt flag that calls play.
inline constexpr uint8_t kPaceRaster = 1;
inline constexpr uint8_t kPaceTimer = 2;
/// Values of kState.
inline constexpr uint8_t kStateIdle = 0;
inline constexpr uint8_t kStateInit = 1;
inline constexpr uint8_t kStatePlay = 2;
}  // namespace psid_driver

/// The driver's length in C64 memory.
uint16_t psid_driver_size();

/// Copies the driver to `base` in `memory`, every internal address moved
/// by base - kPsidDriverOrigin. The driver must fit below $10000.
void install_psid_driver(c64::C64Memory& memory, uint16_t base);

/// The bank register a PSID tune's routine at `address` is called with:
/// $37 below $A000, $36 below $D000, $34 in $D000-$DFFF, $35 from $E000.
constexpr uint8_t psid_bank_for(uint16_t address) {
  if (address < 0xA000) return 0x37;
  if (address < 0xD000) return 0x36;
  if (address < 0xE000) return 0x34;
  return 0x35;
}

/// The VIC-II compare line of a PSID song paced by the raster: the first
/// line after the bad lines, so that a play call starts away from them.
inline constexpr uint16_t kPsidRasterLine = 0xF8;

}  // namespace player::complete
