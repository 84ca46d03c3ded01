// The VIC-II of the complete C64 as far as time goes: the raster counter of
// the PAL 6569 (312 lines of 63 cycles) and the NTSC 6567R8 (263 lines of 65
// cycles), the raster compare interrupt with $D019/$D01A and the chip's IRQ
// output, the bad lines that take the bus from the processor, and the
// registers as latches that read back what was written. Nothing is drawn.
//
// Like the CIAs the chip is advanced lazily: cycle 0 is the first cycle of
// line 0 of frame 0, so the line and the cycle in the line at any cycle
// follow by division, and the compare flag is set when an access finds that
// the compare line's start has passed. Cycles in a line are counted here
// from 0; the usual numbering of the chip's documentation starts at 1 (so
// "cycle 12" there is cycle 11 here).
//
// What it keeps:
//  - The raster counter ($D012, bit 8 in $D011 bit 7) shows line n from the
//    first cycle of line n.
//  - Writing $D012 (and bit 7 of $D011) sets the compare line. The raster
//    flag ($D019 bit 0) is set when the counter reaches the compare line,
//    in the line's first cycle (line 0: its second cycle); and also in the
//    cycle of a write that makes the compare line equal to the current line
//    when it was not equal before. A compare line the frame does not have
//    (312 and above on PAL, 263 and above on NTSC) never matches.
//  - $D019 reads the flags with bits 4-6 set and bit 7 set while a flagged
//    source is enabled in $D01A; writing 1 to a flag clears it. The IRQ
//    output is low exactly while a flag is set whose enable bit is set: it
//    falls in the cycle the flag is set (or the enable bit is written) and
//    rises in the cycle of the write that clears the flag or the bit. Only
//    the raster source exists: no sprites, no collisions, no light pen.
//  - Bad lines: a line $30-$F7 whose low three bits equal YSCROLL ($D011
//    bits 0-2) in a frame in which DEN ($D011 bit 4) was set in some cycle
//    of line $30. In such a line BA is low from cycle 11 to cycle 53 (cycles
//    12-54 of the documentation): the VIC reads in cycles 14-53, the
//    processor stops at its first read in 11-53 and goes on at cycle 54; its
//    writes go on (at most three follow each other), so a bad line costs it
//    40 to 43 cycles. A $D011 write that makes the current line a bad line
//    takes effect from the next cycle (BA low from then, no earlier than
//    cycle 11, up to cycle 53); one that ends it frees the rest of the line.
//  - Sprite DMA is not modelled: none of the sample tunes enables a sprite.
//  - Register reads: $D000-$D010, $D015, $D017, $D01B-$D01D as written;
//    $D011 bits 0-6 as written; $D016 with bits 6-7 set, $D018 with bit 0
//    set, $D01A with bits 4-7 set, the colours $D020-$D02E with bits 4-7
//    set; the light pen $D013/$D014 and the collisions $D01E/$D01F read 0
//    (writes to them are ignored); $D02F-$D03F read $FF. The 47 registers
//    repeat every 64 bytes through $D000-$D3FF.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/complete/cycle.h"

namespace c64::complete {

/// A video chip's frame: lines and cycles per line.
struct VicTiming {
  uint16_t lines = 0;
  uint16_t cycles_per_line = 0;
};

/// The PAL 6569 and the NTSC 6567R8.
inline constexpr VicTiming kPalVicTiming{312, 63};
inline constexpr VicTiming kNtscVicTiming{263, 65};

constexpr VicTiming vic_timing(c64::VideoStandard standard) {
  return standard == c64::VideoStandard::kNtsc ? kNtscVicTiming : kPalVicTiming;
}

constexpr uint32_t frame_cycles(VicTiming timing) {
  return uint32_t{timing.lines} * timing.cycles_per_line;
}

/// The registers, from $D000 (mirrored every kSpacing bytes).
namespace vic_register {
inline constexpr uint8_t kControl1 = 0x11;  ///< bits 0-2 YSCROLL, 4 DEN, 7 raster bit 8
inline constexpr uint8_t kRaster = 0x12;
inline constexpr uint8_t kLightPenX = 0x13;
inline constexpr uint8_t kLightPenY = 0x14;
inline constexpr uint8_t kSpriteEnable = 0x15;
inline constexpr uint8_t kControl2 = 0x16;
inline constexpr uint8_t kMemoryPointers = 0x18;
inline constexpr uint8_t kInterrupt = 0x19;
inline constexpr uint8_t kInterruptEnable = 0x1A;
inline constexpr uint8_t kSpriteCollision = 0x1E;
inline constexpr uint8_t kBackgroundCollision = 0x1F;
inline constexpr uint8_t kFirstColour = 0x20;
inline constexpr uint8_t kLastColour = 0x2E;
/// Registers the chip has ($00-$2E); the rest of each 64 bytes reads $FF.
inline constexpr uint8_t kCount = 47;
inline constexpr uint8_t kSpacing = 64;
}  // namespace vic_register

/// Bits of $D011.
inline constexpr uint8_t kVicYScroll = 0x07;
inline constexpr uint8_t kVicDisplayEnable = 0x10;
inline constexpr uint8_t kVicRasterBit8 = 0x80;

/// Bits of $D019/$D01A.
namespace vic_interrupt {
inline constexpr uint8_t kRaster = 0x01;
inline constexpr uint8_t kSources = 0x0F;
inline constexpr uint8_t kLine = 0x80;
}  // namespace vic_interrupt

/// The bad lines' range and their window in the line (cycles from 0).
inline constexpr uint16_t kFirstBadLine = 0x30;
inline constexpr uint16_t kLastBadLine = 0xF7;
inline constexpr uint16_t kBadLineBusFirst = 11;  ///< BA low: the processor stops at a read
inline constexpr uint16_t kBadLineBusLast = 53;   ///< the last cycle the VIC holds the bus

/// A cycle's place in the picture.
struct RasterPosition {
  uint64_t frame = 0;
  uint16_t line = 0;
  uint16_t cycle_in_line = 0;
  /// The cycle of the line's first cycle.
  uint64_t line_start = 0;
};

/// The chip. The machine owns one and reaches it through the functions
/// below; the bus reads `hold_from` on every read cycle.
struct Vic {
  VicTiming timing = kPalVicTiming;
  uint32_t frame_length = frame_cycles(kPalVicTiming);
  /// The registers as written ($00-$3F).
  std::array<uint8_t, vic_register::kSpacing> registers{};
  /// The compare line, 9 bits.
  uint16_t compare_line = 0;
  uint8_t flags = 0;
  uint8_t enabled = 0;
  /// The cycle from which the IRQ output is low, or kNever while high.
  uint64_t line_low_from = kNever;
  /// The cycle the chip has been brought to.
  uint64_t now = 0;
  /// The frame whose line $30 saw DEN set (bad lines are on in it), or
  /// kNever; and the cycle of the last $D011 write (0 before the first).
  uint64_t bad_line_frame = kNever;
  uint64_t control_written = 0;
  /// The next window in which the processor is held on a read: from the
  /// first to the last cycle of BA low (kNever: none comes). A read at or
  /// after hold_from goes through vic_hold_read.
  uint64_t hold_from = kNever;
  uint64_t hold_to = kNever;
  /// The line last looked up, so that a raster read in the same or the next
  /// line needs no division.
  RasterPosition cached;
};

/// The power-on state for the video standard: every register 0, cycle 0.
void reset_vic(Vic& vic, c64::VideoStandard standard);

/// Where `cycle` falls in the picture.
RasterPosition raster_position(Vic& vic, uint64_t cycle);

/// Brings the chip to `cycle` (no earlier than its `now`): sets the raster
/// flag if the compare line started in between, and the output with it.
void advance_vic(Vic& vic, uint64_t cycle);

/// A processor read of register `reg` (the address's low 6 bits) at `cycle`.
uint8_t vic_read(Vic& vic, uint8_t reg, uint64_t cycle);

/// A processor write at `cycle`.
void vic_write(Vic& vic, uint8_t reg, uint8_t value, uint64_t cycle);

/// For a read cycle at or after hold_from: the cycle the read really takes
/// place (after the window if `cycle` lies in it, else `cycle`). Plans the
/// next window.
uint64_t vic_hold_read(Vic& vic, uint64_t cycle);

/// The next cycle after `now` at which the raster flag is set (while it is
/// clear), or kNever.
uint64_t vic_next_event(const Vic& vic);

/// The cycle from which the IRQ output is low, or will be low by the raster
/// alone; kNever when it stays high.
uint64_t vic_line_low_from(const Vic& vic);

}  // namespace c64::complete
