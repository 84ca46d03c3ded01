// The C64 environment after start-up and the bank rule.
#include "c64/c64_environment.h"

#include "platform/byte_order.h"

namespace c64 {

void setup_c64_environment(C64Machine& machine, VideoStandard standard) {
  platform::write_le16(machine.io, kCiaTimerIndex, start_timer_value(standard));
  machine.io[io_offset(0xD019)] = 0xFF;
  C64Memory& memory = *machine.memory;
  platform::write_le16(memory, 0x0314, 0xEA31);  // IRQ handler
  platform::write_le16(memory, 0x0316, 0xFE66);  // BRK handler
  platform::write_le16(memory, 0x0318, 0xFE47);  // NMI handler
  platform::write_le16(memory, 0xFFFA, 0xFE43);  // processor NMI vector
  platform::write_le16(memory, 0xFFFC, 0xFCE2);  // processor reset vector
  platform::write_le16(memory, 0xFFFE, 0xFF48);  // processor IRQ vector
}

uint8_t bank_for_address(uint16_t address) {
  if (address < 0xA000) return kStartPortValue;
  if (address < 0xD000) return 6;
  if (address < 0xE000) return 0;
  return 4;
}

}  // namespace c64
