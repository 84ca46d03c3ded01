// A test bus for the cycle-exact 6510 core: 64 KB of RAM that records every
// access (cycle, address, value, read or write), can hold the processor on
// the read cycles of chosen windows (as the VIC-II's DMA does) and can run
// a hook after each access (to drive the interrupt lines from what the
// program touches).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace c64::complete {

struct Access {
  uint64_t cycle;
  uint16_t address;
  uint8_t value;
  bool write;

  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Access& access) {
  const char* digits = "0123456789ABCDEF";
  out << "cycle " << access.cycle << (access.write ? " W $" : " R $");
  for (int shift = 12; shift >= 0; shift -= 4) out << digits[(access.address >> shift) & 0xF];
  return out << " $" << digits[access.value >> 4] << digits[access.value & 0xF];
}

/// A read access at `cycle`, for expected lists.
constexpr Access R(uint64_t cycle, uint16_t address, uint8_t value) {
  return {cycle, address, value, false};
}
/// A write access at `cycle`.
constexpr Access W(uint64_t cycle, uint16_t address, uint8_t value) {
  return {cycle, address, value, true};
}

struct RecordingBus {
  /// Reads that fall in [from, until) wait until `until`.
  struct Hold {
    uint64_t from;
    uint64_t until;
  };

  std::array<uint8_t, 65536> ram{};
  std::vector<Access> accesses;
  std::vector<uint8_t> banking_reports;
  std::vector<Hold> holds;
  /// Called after every access, once it is recorded.
  std::function<void(const Access&)> after_access;

  uint8_t read(uint16_t address, uint64_t& cycle) {
    for (const Hold& hold : holds) {
      if (cycle >= hold.from && cycle < hold.until) cycle = hold.until;
    }
    accesses.push_back({cycle, address, ram[address], false});
    if (after_access) after_access(accesses.back());
    return ram[address];
  }

  void write(uint16_t address, uint8_t value, uint64_t cycle) {
    ram[address] = value;
    accesses.push_back({cycle, address, value, true});
    if (after_access) after_access(accesses.back());
  }

  void banking_changed(uint8_t bits) { banking_reports.push_back(bits); }

  void put(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) ram[address++] = byte;
  }
  void put_word(uint16_t address, uint16_t value) {
    ram[address] = static_cast<uint8_t>(value);
    ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
  }
};

}  // namespace c64::complete
