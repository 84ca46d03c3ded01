// The C64 environment after start-up and the bank rule.
#include "c64/c64_environment.h"

#include <algorithm>

#include "c64/fourth_voice_registers.h"
#include "c64/rom_addresses.h"
#include "c64/sid_map.h"
#include "c64/sid_registers.h"
#include "platform/byte_order.h"

namespace c64 {

void setup_c64_environment(C64Machine& machine, VideoStandard standard) {
  // The low byte goes first: PAL's $4025 puts $25 at $DC04 and $40 at $DC05.
  platform::write_le16(machine.io, kCiaTimerIndex, start_timer_value(standard));
  machine.io[io_offset(0xD019)] = 0xFF;
  C64Memory& memory = *machine.memory;
  platform::write_le16(memory, ram_vector::kIrq, rom_address::kInterruptRoutine);
  platform::write_le16(memory, ram_vector::kBrk, rom_address::kBrkDefault);
  platform::write_le16(memory, ram_vector::kNmi, rom_address::kNmiRoutine);
  platform::write_le16(memory, rom_address::kNmiVector, rom_address::kNmiEntry);
  platform::write_le16(memory, rom_address::kResetVector, rom_address::kReset);
  platform::write_le16(memory, rom_address::kIrqVector, rom_address::kIrqEntry);
}

void reset_sid_window(IoImage& io, const SidMap& map) {
  std::fill_n(io.begin() + kSidIndex, kSidWindowSize, uint8_t{0});
  for (uint8_t chip = 0; chip < map.chip_count; ++chip) {
    std::fill_n(io.begin() + map.home_index[chip], sid_register::kChipSlots, uint8_t{0});
    // The mode and volume slot is among those just cleared, so the volume has to follow the fill.
    io[sid_register_index(map, chip, sid_register::kModeVolume)] = 0x0F;
  }
  // $D41D lies in the window cleared at the top, so the stop command must come after that.
  io[kFourthVoiceCommandIndex] = kFourthVoiceStopped;
}

void reset_sid_window(C64Machine& machine) {
  reset_sid_window(machine.io, machine.sid_map);
  machine.gate_off_seen = {};
}

// Bit 2 of the result steers io_mapped: a routine at $D000 gets 0 and its data accesses there see
// RAM, while one at $E000 gets 4 and still reaches the I/O image.
uint8_t bank_for_address(uint16_t address) {
  if (address < 0xA000) return kStartPortValue;
  if (address < 0xD000) return 6;
  if (address < 0xE000) return 0;
  return 4;
}

}  // namespace c64
