// The emulated machine as the interpreter and the synthesizer share it: the
// attached RAM, the I/O image, the SID address map and the little state that
// lives between interpreter runs, with the data-access rules of the 6510.
// The processor port at $0001 maps the I/O area in by its bit 2 alone.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_memory.h"
#include "c64/sid_map.h"
#include "c64/sid_registers.h"

namespace c64 {

/// The machine: one per run, owned by the driver.
struct C64Machine {
  /// The RAM block handed over by attach_c64_memory.
  C64Memory* memory = nullptr;
  IoImage io{};
  /// Which I/O addresses reach which SID chip's registers.
  SidMap sid_map = single_chip_sid_map();
  /// Per SID chip and voice: a data write to the voice's control register
  /// (slot 4, 11 or 18 of any block of the chip) had the gate bit clear.
  /// Cleared at the start of every interpreter run and by the SID reset;
  /// consumed by the envelope decoding.
  std::array<std::array<bool, sid_register::kVoiceCount>, kSidChipCount> gate_off_seen{};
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
  return (address & 0xF000) == kIoStart && ((*machine.memory)[1] & 0x04) != 0;
}

/// Index into the I/O image of an I/O address: slots 0-28 of a block that
/// belongs to a SID chip are folded onto that chip's home; every other byte
/// is its own.
inline uint16_t io_index(const SidMap& map, uint16_t address) {
  const uint16_t offset = io_offset(address);
  const uint8_t chip = map.chip_of_block[offset / sid_register::kBlockSize];
  const uint8_t slot = static_cast<uint8_t>(offset % sid_register::kBlockSize);
  if (chip == kNoSidChip || slot >= sid_register::kChipSlots) return offset;
  return sid_register_index(map, chip, slot);
}

/// The byte a 6510 data read sees at `address`.
inline uint8_t read_c64(const C64Machine& machine, uint16_t address) {
  if (!io_mapped(machine, address)) return (*machine.memory)[address];
  return machine.io[io_index(machine.sid_map, address)];
}

/// A 6510 data write. A write to a voice's control register with the gate
/// bit clear marks the voice's gate_off_seen.
inline void write_c64(C64Machine& machine, uint16_t address, uint8_t value) {
  if (!io_mapped(machine, address)) {
    (*machine.memory)[address] = value;
    return;
  }
  const uint16_t offset = io_offset(address);
  const uint8_t chip = machine.sid_map.chip_of_block[offset / sid_register::kBlockSize];
  const uint8_t slot = static_cast<uint8_t>(offset % sid_register::kBlockSize);
  if (chip == kNoSidChip || slot >= sid_register::kChipSlots) {
    machine.io[offset] = value;
    return;
  }
  machine.io[sid_register_index(machine.sid_map, chip, slot)] = value;
  if ((value & sid_register::kGateBit) == 0 &&
      slot % sid_register::kVoiceStride == sid_register::kControl &&
      slot < sid_register::kVoiceCount * sid_register::kVoiceStride) {
    machine.gate_off_seen[chip][slot / sid_register::kVoiceStride] = true;
  }
}

}  // namespace c64
