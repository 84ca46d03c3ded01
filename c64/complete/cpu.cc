// The parts of the cycle-exact core that do not depend on the bus: the
// processor port and decimal-mode arithmetic (see cpu.h).
#include "c64/complete/cpu.h"

namespace c64::complete {

namespace {

/// Bits 6 and 7 of the port, each with its own fading time.
constexpr uint8_t kUndrivenBit[2] = {0x40, 0x80};

}  // namespace

uint8_t read_port(const ProcessorPort& port, uint16_t address, uint64_t cycle) {
  if (address == 0) return port.direction;
  uint8_t inputs = kPortPulledUp;
  for (int i = 0; i < 2; ++i) {
    if (cycle < port.fades_at[i]) inputs |= static_cast<uint8_t>(port.held & kUndrivenBit[i]);
  }
  return static_cast<uint8_t>((port.data & port.direction) |
                              (inputs & static_cast<uint8_t>(~port.direction)));
}

bool write_port(ProcessorPort& port, uint16_t address, uint8_t value, uint64_t cycle) {
  const uint8_t banking_before = banking_bits(port);
  if (address == 0) {
    // A bit that stops being an output keeps the level it was driven at.
    for (int i = 0; i < 2; ++i) {
      const uint8_t bit = kUndrivenBit[i];
      if ((port.direction & bit) != 0 && (value & bit) == 0) {
        port.held = static_cast<uint8_t>((port.held & ~bit) | (port.data & bit));
        port.fades_at[i] = cycle + kUndrivenFadeCycles;
      }
    }
    port.direction = value;
  } else {
    port.data = value;
  }
  return banking_bits(port) != banking_before;
}

namespace cpu_detail {

DecimalSum adc_decimal(uint8_t a, uint8_t value, uint8_t carry) {
  unsigned low = (a & 0x0Fu) + (value & 0x0Fu) + carry;
  if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
  unsigned sum = (a & 0xF0u) + (value & 0xF0u) + low;
  // V: the same sum with the high digits of A and the operand taken as
  // two's complement numbers, outside -128..127.
  const int signed_sum =
      static_cast<int8_t>(a & 0xF0) + static_cast<int8_t>(value & 0xF0) + static_cast<int>(low);
  DecimalSum result{};
  result.v = signed_sum < -128 || signed_sum > 127 ? 1 : 0;
  result.n = static_cast<uint8_t>(sum);
  result.z = static_cast<uint8_t>(a + value + carry);
  if (sum >= 0xA0) sum += 0x60;
  result.c = sum >= 0x100 ? 1 : 0;
  result.a = static_cast<uint8_t>(sum);
  return result;
}

uint8_t sbc_decimal(uint8_t a, uint8_t value, uint8_t carry) {
  int low = (a & 0x0F) - (value & 0x0F) + carry - 1;
  if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
  int difference = (a & 0xF0) - (value & 0xF0) + low;
  if (difference < 0) difference -= 0x60;
  return static_cast<uint8_t>(difference & 0xFF);
}

}  // namespace cpu_detail

}  // namespace c64::complete
