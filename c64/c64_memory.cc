// Environment set-up and the bank rule of the C64 memory map.
#include "c64/c64_memory.h"

namespace c64 {

namespace {

void put_word(C64Memory& memory, uint16_t address, uint16_t value) {
  memory[address] = static_cast<uint8_t>(value & 0xFF);
  memory[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void setup_c64_environment(C64Machine& machine, bool ntsc_mode) {
  const uint16_t timer = ntsc_mode ? 0x4295 : 0x4025;
  machine.io[0xDC04 - kIoStart] = static_cast<uint8_t>(timer & 0xFF);
  machine.io[0xDC05 - kIoStart] = static_cast<uint8_t>(timer >> 8);
  machine.io[0xD019 - kIoStart] = 0xFF;
  C64Memory& memory = *machine.memory;
  put_word(memory, 0x0314, 0xEA31);  // IRQ handler
  put_word(memory, 0x0316, 0xFE66);  // BRK handler
  put_word(memory, 0x0318, 0xFE47);  // NMI handler
  put_word(memory, 0xFFFA, 0xFE43);  // processor NMI vector
  put_word(memory, 0xFFFC, 0xFCE2);  // processor reset vector
  put_word(memory, 0xFFFE, 0xFF48);  // processor IRQ vector
}

uint8_t bank_for_address(uint16_t address) {
  if (address < 0xA000) return 7;
  if (address < 0xD000) return 6;
  if (address < 0xE000) return 0;
  return 4;
}

}  // namespace c64
