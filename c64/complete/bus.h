// The bus of the complete C64: the 64 KB of RAM, our ROM areas, the
// processor port's banking and the I/O area with its chips, as the
// cycle-exact 6510 core sees them. The core is a template on its bus type
// and calls the three members of Bus, which inline:
//
//   uint8_t read(uint16_t address, uint64_t& cycle)
//       A read at `cycle`. When the VIC-II holds the bus (a bad line's BA
//       window, vic.h), the read waits: `cycle` moves to the first cycle
//       after the window and the read happens then. The core makes one
//       access per cycle, dummy reads included, in the 6510's order.
//   void write(uint16_t address, uint8_t value, uint64_t cycle)
//       A write at `cycle`; writes are never held.
//   void banking_changed(uint8_t bits)
//       The three banking bits as the PLA sees them (bit 0 LORAM, bit 1
//       HIRAM, bit 2 CHAREN), after the core changed its port. The core
//       owns $00/$01; it still passes their writes on, which land in RAM.
//
// The banking (every combination of the three bits, without a cartridge):
// $A000-$BFFF shows BASIC when LORAM and HIRAM are both 1; $E000-$FFFF
// shows the KERNAL when HIRAM is 1; $D000-$DFFF is RAM when LORAM and HIRAM
// are both 0, else I/O when CHAREN is 1, else the character ROM; every
// other area, and every area not shown as ROM or I/O, is RAM. Writes go to
// RAM everywhere, under a ROM too, except to $D000-$DFFF while I/O is
// shown, where they reach the chips. What the ROM areas hold is in rom.h.
//
// The I/O area (while shown):
//  - $D000-$D3FF the VIC-II (vic.h), its registers every 64 bytes.
//  - $D400-$D7FF and $DE00-$DFFF: the SID chips through the SID map
//    (c64/sid_map.h), 32 bytes a block. The register image `sid_image` has
//    the layout of the designed machine's I/O image: slots 0-28 of every
//    block of a chip are stored at the chip's home (so the span of 29 bytes
//    at home_index is the chip's register image for the renderer), slots
//    29-31 of each block are bytes of their own (the fourth voice's
//    registers). Every write to a chip's block goes into the image and into
//    the write log `sid_writes` with its cycle. Reads: the voice,
//    filter and volume registers (slots 0-24) are write-only and read what
//    the chip's data bus holds, the byte last written to that chip (the
//    real bus fades after a while; that is not modelled); the paddles
//    (slots 25 and 26) read $FF, no paddle being connected; OSC3 and ENV3
//    (27, 28) come from the read-back hook, or while it is unbound from the
//    image's bytes (where a renderer can put its read-backs, 0 at power
//    on); slots 29-31 read their bytes of the image (with
//    `fourth_voice_slots` false they read as unused registers do: the data
//    bus).
//  - $D800-$DBFF colour RAM: 4 bits each; the upper four bits of a read are
//    0.
//  - $DC00-$DCFF CIA 1, $DD00-$DDFF CIA 2 (cia.h), their registers every
//    16 bytes.
//  - $DE00-$DFFF without a SID chip: the open expansion port; reads give
//    $FF, writes go nowhere.
//
// The interrupt lines: CIA 1 and the VIC-II drive IRQ, CIA 2 drives NMI.
// The bus publishes them into two fields of the processor's state, through
// the pointers given to connect_interrupt_lines: the IRQ field gets the
// first cycle from which the line is (or, by the chips' own counting,
// will be) low, kNever while nothing pulls it; the NMI field gets the cycle
// of the line's next falling edge that the processor has not yet taken,
// kNever when none is due. The processor clears the NMI field when it takes
// the interrupt; the bus then leaves it clear until the line has gone high
// and falls again. The bus updates both after every write to a CIA or the
// VIC-II and every read of a CIA's ICR, the accesses that can change them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "c64/c64_clock.h"
#include "c64/c64_memory.h"
#include "c64/complete/cia.h"
#include "c64/complete/cycle.h"
#include "c64/complete/interrupt_lines.h"
#include "c64/complete/rom.h"
#include "c64/complete/vic.h"
#include "c64/sid_map.h"

namespace c64::complete {

/// What an area of 4 KB shows to the processor's reads.
enum class Area : uint8_t {
  kRam = 0,
  kBasic,
  kKernal,
  kCharacters,
  kIo,
};

/// The banking bits the PLA takes from the processor port.
inline constexpr uint8_t kLoram = 0x01;
inline constexpr uint8_t kHiram = 0x02;
inline constexpr uint8_t kCharen = 0x04;
/// The bits at power-on, every port bit an input read as 1.
inline constexpr uint8_t kPowerOnBanking = kLoram | kHiram | kCharen;

/// The I/O area's place and size, and Bus::io_from while it is not shown
/// (no 16-bit address lies in the area from there).
inline constexpr uint32_t kIoAreaStart = 0xD000;
inline constexpr uint32_t kIoAreaSize = 0x1000;
inline constexpr uint32_t kNoIoArea = 0x20000;

/// What the I/O area answers where nothing drives the data bus.
inline constexpr uint8_t kOpenIoByte = 0xFF;
/// What a paddle register reads without a paddle.
inline constexpr uint8_t kNoPaddle = 0xFF;
/// The colour RAM's upper four bits in a read.
inline constexpr uint8_t kColourRamHighBits = 0x00;

/// One write to a SID chip's block.
struct SidWrite {
  /// The cycle of the write.
  uint64_t cycle = 0;
  /// The address written ($D400-$D7FF, $DE00-$DFFF).
  uint16_t address = 0;
  /// The chip (0 the first) and the slot in its block (0-31).
  uint8_t chip = 0;
  uint8_t slot = 0;
  uint8_t value = 0;
};

/// The most SID writes `cycles` cycles can hold: a write to the SID takes
/// three cycles at the least (a read-modify-write instruction writes twice
/// in six), with two more for a window's edges.
constexpr size_t sid_write_capacity_for(uint64_t cycles) {
  return static_cast<size_t>(cycles / 3 + 2);
}

/// The read-back registers OSC3 and ENV3, answered by the sound engine's
/// owner once bound: `read` gets the chip, the slot
/// (c64::sid_register::kOsc3 or kEnv3) and the cycle of the read.
struct SidReadBack {
  uint8_t (*read)(void* context, uint8_t chip, uint8_t slot, uint64_t cycle) = nullptr;
  void* context = nullptr;
};

/// What the machine sets up once per run.
struct BusConfig {
  c64::VideoStandard standard = c64::VideoStandard::kPal;
  c64::SidMap sid_map = c64::single_chip_sid_map();
  /// Room reserved in the write log (see sid_write_capacity_for).
  size_t sid_write_capacity = sid_write_capacity_for(frame_cycles(kPalVicTiming));
};

/// The machine's memory and chips. The machine owns one, sets it up with
/// reset_bus, connects the processor's line fields, and clears
/// `sid_writes` when it has taken them.
struct Bus {
  c64::C64Memory ram{};
  Vic vic;
  Cia cia1;
  Cia cia2;
  std::array<uint8_t, 0x400> colour_ram{};
  /// The SID chips' register image (see above) and each chip's data bus.
  c64::IoImage sid_image{};
  std::array<uint8_t, c64::kSidChipCount> sid_bus{};
  c64::SidMap sid_map = c64::single_chip_sid_map();
  /// Slots 29-31 keep bytes of their own (the fourth voice's registers).
  bool fourth_voice_slots = true;
  SidReadBack read_back;
  /// Every SID write since the machine last cleared the log, in order.
  std::vector<SidWrite> sid_writes;

  /// What each 4 KB area shows, from the banking bits.
  std::array<Area, 16> read_area{};
  uint8_t banking = kPowerOnBanking;
  /// From the banking too, for the fast paths: every address below
  /// `ram_below` reads RAM (0x10000 when every area does); the I/O area
  /// starts at `io_from`, kNoIoArea while it is not shown.
  uint32_t ram_below = 0;
  uint32_t io_from = 0;

  /// The processor's interrupt lines (may be null) and the NMI edge last
  /// published. A copy of the bus points at the same lines: connect it to
  /// its own processor.
  InterruptLines* lines = nullptr;
  uint64_t nmi_edge_published = kNever;
  /// Each chip's line as it last predicted it (cia_line_low_from,
  /// vic_line_low_from), taken again after an access that may change it: a
  /// chip's own counting makes its prediction come true, it never moves it.
  uint64_t cia1_line_from = kNever;
  uint64_t vic_line_from = kNever;
  uint64_t cia2_line_from = kNever;

  uint8_t read(uint16_t address, uint64_t& cycle);
  void write(uint16_t address, uint8_t value, uint64_t cycle);
  void banking_changed(uint8_t bits);

  /// The fast paths of read() and write() for the core's split bus: a read
  /// of RAM or ROM while the VIC-II does not hold the bus, a write outside
  /// the I/O area. False when the access must go through read() or write().
  bool try_read(uint16_t address, uint64_t cycle, uint8_t& value) const;
  bool try_write(uint16_t address, uint8_t value, uint64_t cycle);
};

/// Power-on: RAM cleared, the banking of kPowerOnBanking, every chip in its
/// power-on state at cycle 0 for the video standard (CIA time of day on
/// 50 Hz mains for PAL, 60 Hz for NTSC), the SID image and data buses
/// cleared, the log emptied with its room reserved, the read-back hook
/// kept. The line pointers are kept and the lines published.
void reset_bus(Bus& bus, const BusConfig& config);

/// Points the bus at the processor's interrupt lines and publishes the
/// lines into them.
void connect_interrupt_lines(Bus& bus, InterruptLines* lines);

/// The IRQ line as the bus publishes it: the first cycle from which CIA 1
/// or the VIC-II holds it low, kNever when neither will.
uint64_t irq_line_low_from(const Bus& bus);
/// The NMI line: the cycle from which CIA 2 holds it low, kNever.
uint64_t nmi_line_low_from(const Bus& bus);

/// Brings every chip to `cycle` and tells the first cycle after it at which
/// a chip sets an interrupt flag (a CIA timer's underflow, its alarm or
/// serial byte, the raster compare; masked or not), kNever when none comes:
/// until then nothing on the I/O side changes except the counters
/// themselves, for the machine's idle-loop skip.
uint64_t next_event_cycle(Bus& bus, uint64_t cycle);

/// Whether a read of `address` returns the same byte at every later cycle
/// and changes nothing, for as long as nothing is written (the machine's
/// idle-loop skip asks): RAM and the ROM areas; in the I/O area the colour
/// RAM, a CIA's ports and direction registers (port B only while neither
/// timer drives PB6 or PB7), the SID registers but OSC3 and ENV3, and the
/// open expansion area. Not the port at $00/$01, whose undriven bits fade,
/// nor anything else of the I/O area (the VIC-II's raster and flags, the
/// CIAs' timers, clocks and ICR change with time or with the read).
bool read_is_constant(const Bus& bus, uint16_t address);

/// The I/O side of the bus, for the inline members.
uint8_t read_io(Bus& bus, uint16_t address, uint64_t cycle);
void write_io(Bus& bus, uint16_t address, uint8_t value, uint64_t cycle);

inline __attribute__((always_inline)) uint8_t Bus::read(uint16_t address, uint64_t& cycle) {
  if (cycle >= vic.hold_from) [[unlikely]] {
    cycle = vic_hold_read(vic, cycle);
  }
  // RAM first: nearly every read goes there.
  const Area area = read_area[address >> 12];
  if (area == Area::kRam) [[likely]] {
    return ram[address];
  }
  switch (area) {
    case Area::kKernal: return kernal_byte(address);
    case Area::kBasic: return kBasicAreaByte;
    case Area::kCharacters: return kCharacterAreaByte;
    default: return read_io(*this, address, cycle);
  }
}

inline __attribute__((always_inline)) bool Bus::try_read(uint16_t address, uint64_t cycle,
                                                         uint8_t& value) const {
  if (cycle >= vic.hold_from) [[unlikely]] {
    return false;
  }
  if (uint32_t{address} < ram_below) [[likely]] {
    value = ram[address];
    return true;
  }
  // The KERNAL holds the interrupt entries; the I/O, BASIC and character
  // areas are left to read().
  const Area area = read_area[address >> 12];
  if (area == Area::kRam) {
    value = ram[address];
    return true;
  }
  if (area == Area::kKernal) {
    value = kernal_byte(address);
    return true;
  }
  return false;
}

inline __attribute__((always_inline)) bool Bus::try_write(uint16_t address, uint8_t value,
                                                          uint64_t /*cycle*/) {
  if (uint32_t{address} - io_from < kIoAreaSize) [[unlikely]] {
    return false;
  }
  ram[address] = value;
  return true;
}

inline __attribute__((always_inline)) void Bus::write(uint16_t address, uint8_t value,
                                                      uint64_t cycle) {
  if (read_area[address >> 12] == Area::kIo) [[unlikely]] {
    write_io(*this, address, value, cycle);
    return;
  }
  ram[address] = value;
}

}  // namespace c64::complete
