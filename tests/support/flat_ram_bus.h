// A bus for the cycle-exact 6510 core (c64/complete/cpu.h) that is 64 KB of
// plain RAM and nothing else: no ROM, no I/O, no banking, no hold. The
// tests, benchmarks and fuzz target of the core run programs on it. Header
// only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace test_support {

struct FlatRamBus {
  std::array<uint8_t, 65536> ram{};
  /// The banking lines the core last reported.
  uint8_t banking = 0xFF;

  uint8_t read(uint16_t address, uint64_t& /*cycle*/) const { return ram[address]; }
  void write(uint16_t address, uint8_t value, uint64_t /*cycle*/) { ram[address] = value; }
  void banking_changed(uint8_t bits) { banking = bits; }

  /// Copies `bytes` to `address` on, wrapping at $FFFF.
  void load(uint16_t address, std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) ram[address++] = byte;
  }
  void set_word(uint16_t address, uint16_t value) {
    ram[address] = static_cast<uint8_t>(value);
    ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
  }
};

}  // namespace test_support
