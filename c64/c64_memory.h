// The emulated C64's memory as a tune sees it: 64 KB of RAM, the 4 KB image
// of the I/O area $D000-$DFFF with the folded SID register window, and the
// processor port at $0001 whose bit 2 alone maps the I/O area in. There are
// no ROMs, no timers that count and no chip that reacts to being read or
// written: the I/O area is a plain store.
//
// The interpreter reaches memory through read_c64/write_c64 for data
// accesses; the synthesizer reads and writes the SID window of the I/O image
// directly; the loaders fill the RAM.
#pragma once

#include <array>
#include <cstdint>

namespace c64 {

/// The 64 KB RAM of the emulated C64, $0000-$FFFF. The driver owns one for
/// the run and attaches it to the machine; loaders, interpreter and the
/// fourth voice all use that one block.
using C64Memory = std::array<uint8_t, 65536>;

/// The I/O area $D000-$DFFF as plain bytes: the byte of address a lies at
/// index a - $D000. The SID register window is $D400-$D7FF.
using IoImage = std::array<uint8_t, 4096>;

constexpr uint16_t kIoStart = 0xD000;
constexpr uint16_t kSidStart = 0xD400;
/// Index of $D400 in the I/O image.
constexpr uint16_t kSidIndex = kSidStart - kIoStart;
/// SID register slots repeat every 32 bytes; slots 0-28 fold onto $D400-$D41C.
constexpr uint8_t kFoldedSlots = 29;

/// The machine: the attached RAM, the I/O image and the little state that
/// lives between interpreter runs. One per run, owned by the driver.
struct C64Machine {
  /// The RAM block handed over by attach_c64_memory.
  C64Memory* memory = nullptr;
  IoImage io{};
  /// Per SID voice: a data write to its control register (slot 4, 11 or 18 of
  /// any repetition) had the gate bit clear. Cleared at the start of every
  /// interpreter run and by the SID reset; consumed by the envelope decoding.
  std::array<bool, 3> gate_off_seen{};
  /// The word at $0314/$0315 at the last normal end of an interpreter run.
  uint16_t saved_irq_vector = 0;
  /// The word at $FFFE/$FFFF at the same moment.
  uint16_t saved_hw_irq_vector = 0;
};

/// Hands the run's RAM block to the machine; every later user takes it from
/// the machine.
inline void attach_c64_memory(C64Machine& machine, C64Memory& memory) {
  machine.memory = &memory;
}

/// True when a data access to `address` goes to the I/O image: the address
/// lies in $D000-$DFFF and bit 2 of the processor port is set.
inline bool io_mapped(const C64Machine& machine, uint16_t address) {
  return (address & 0xF000) == 0xD000 && ((*machine.memory)[1] & 0x04) != 0;
}

/// Index into the I/O image of an I/O address, with the SID window's slots
/// 0-28 folded onto $D400-$D41C. Slots 29-31 of every repetition and all
/// other I/O addresses keep their own byte.
inline uint16_t io_index(uint16_t address) {
  if ((address & 0xFC00) == kSidStart && (address & 0x1F) < kFoldedSlots) {
    return static_cast<uint16_t>(kSidIndex + (address & 0x1F));
  }
  return static_cast<uint16_t>(address - kIoStart);
}

/// The byte a 6510 data read sees at `address`.
inline uint8_t read_c64(const C64Machine& machine, uint16_t address) {
  if (!io_mapped(machine, address)) return (*machine.memory)[address];
  return machine.io[io_index(address)];
}

/// A 6510 data write. A write to a voice's control register (slot 4, 11 or 18
/// in any repetition) with the gate bit clear marks gate_off_seen.
inline void write_c64(C64Machine& machine, uint16_t address, uint8_t value) {
  if (!io_mapped(machine, address)) {
    (*machine.memory)[address] = value;
    return;
  }
  const uint16_t index = io_index(address);
  machine.io[index] = value;
  if ((value & 0x01) == 0) {
    switch (index) {
      case kSidIndex + 4: machine.gate_off_seen[0] = true; break;
      case kSidIndex + 11: machine.gate_off_seen[1] = true; break;
      case kSidIndex + 18: machine.gate_off_seen[2] = true; break;
      default: break;
    }
  }
}

/// Puts the values a C64 has after start-up in place: the CIA 1 timer A value
/// ($4025 PAL, $4295 NTSC) and $D019 in the I/O image, the system and
/// processor vectors in RAM. Runs after loading, so it overrides tune data.
void setup_c64_environment(C64Machine& machine, bool ntsc_mode);

/// The processor-port value for a routine that starts at `address`.
uint8_t bank_for_address(uint16_t address);

/// Little-endian word of RAM at `address` (the high byte at address + 1,
/// wrapping from $FFFF to $0000).
inline uint16_t ram_word(const C64Memory& memory, uint16_t address) {
  return static_cast<uint16_t>(memory[address] | (memory[static_cast<uint16_t>(address + 1)] << 8));
}

}  // namespace c64
