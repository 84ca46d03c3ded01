// The built-in player for .MUS music: a 6510 routine that the converter
// carries as a constant block and copies into the emulated C64 before the
// init run. Its source is tunes/mus_player.asm; the block below is generated
// from the assembler's output (cmake/make_6510_block.cmake), so a build
// needs no assembler.
//
// Once copied, a .MUS tune runs like any other: one init run at
// kMusPlayerInit, then play runs through the IRQ vector $0314/$0315, which
// init points at kMusPlayerHandler. The player keeps its variables at
// $C000-$C0C4 and uses the zero-page bytes $FB-$FF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "c64/c64_memory.h"

namespace tunes {

/// Where the player block goes in C64 memory.
constexpr uint16_t kMusPlayerAddress = 0xC0C5;
/// Bytes of code, tables and padding: $C0C5-$C7C2.
constexpr std::size_t kMusPlayerSize = 1790;
/// Init: sets the song up from the music data at kMusDataAddress.
constexpr uint16_t kMusPlayerInit = 0xC7B0;
/// The interrupt handler: one frame of the song per play run.
constexpr uint16_t kMusPlayerHandler = 0xC1EC;
/// Where init expects the music data (the three length words, then the
/// voices' streams).
constexpr uint16_t kMusDataAddress = 0x1000;
/// Where the .MUS loader places a whole file, so that the music data after
/// its first two bytes starts at kMusDataAddress.
constexpr uint16_t kMusFileAddress = kMusDataAddress - 2;

/// The player block: its destination (little-endian) followed by the
/// kMusPlayerSize bytes. Constant for the whole program.
extern const std::array<uint8_t, 2 + kMusPlayerSize> kMusPlayerBlock;

/// Copies the player block to the destination it carries, over whatever the
/// tune data held there.
void install_mus_player(c64::C64Memory& memory);

}  // namespace tunes
