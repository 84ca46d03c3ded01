// Fuzz target of the complete C64's bus and chips: random accesses at
// increasing cycles. The input's first byte sets the machine up (bit 0
// NTSC; bits 1-2 the SID chips: one, $D420, $D420 and $DE00, $DE00; bit 3
// slots 29-31 as unused registers; bit 4 a read-back hook bound), then
// every 5 bytes are one operation:
//   op, delta, address low, address high, value
// op bits 0-1: 0 read, 1 write, 2 banking bits from `value`, 3 the
// processor takes the NMI (clears its field); bits 2-3 the cycle step:
// delta, delta × 64, delta frames of 19,656 cycles, delta × 2^24; bit 4
// puts the address in the I/O area ($D000 | its low 12 bits); bit 5 moves
// on to the chips' next event, bit 6 to the published IRQ or NMI cycle
// (when later).
//
// Besides running without a fault, the chips must keep what they promise:
// a held read lands after the window it fell in and in no window, at most
// 43 cycles later; the published lines are the chips' own predictions;
// each prediction of a line comes true at its cycle, and each next event
// happens at its cycle and not before; the SID log keeps the order of the
// writes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "c64/complete/bus.h"
#include "fuzz/fuzz_input.h"

namespace {

using c64::complete::Bus;
using c64::complete::Cia;
using c64::complete::kNever;
using c64::complete::Vic;
using fuzz_input::check;

constexpr size_t kMaxOperations = 4000;
constexpr uint64_t kMostHeldCycles = 43;

uint8_t answer_read_back(void* /*context*/, uint8_t chip, uint8_t slot, uint64_t cycle) {
  return static_cast<uint8_t>(chip ^ slot ^ cycle);
}

void check_cia_promises(const Cia& cia) {
  const uint64_t low = c64::complete::cia_line_low_from(cia);
  if (low != kNever && low > cia.now) {
    Cia copy = cia;
    c64::complete::advance_cia(copy, low - 1);
    check(copy.line_low_from == low);
  }
  const uint64_t next = c64::complete::cia_next_event(cia);
  if (next != kNever) {
    check(next > cia.now);
    Cia copy = cia;
    c64::complete::advance_cia(copy, next - 1);
    check(copy.interrupt_flags == cia.interrupt_flags);
    c64::complete::advance_cia(copy, next);
    check(c64::complete::cia_next_event(copy) > next);
  }
}

void check_vic_promises(const Vic& vic) {
  const uint64_t low = c64::complete::vic_line_low_from(vic);
  if (low != kNever && low > vic.now) {
    Vic copy = vic;
    c64::complete::advance_vic(copy, low);
    check(copy.line_low_from == low);
  }
  const uint64_t next = c64::complete::vic_next_event(vic);
  if (next != kNever) {
    check(next > vic.now);
    Vic copy = vic;
    c64::complete::advance_vic(copy, next - 1);
    check((copy.flags & c64::complete::vic_interrupt::kRaster) == 0);
    c64::complete::advance_vic(copy, next);
    check((copy.flags & c64::complete::vic_interrupt::kRaster) != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::Reader in{data, size};
  const uint8_t setup = in.byte();
  c64::complete::BusConfig config;
  config.standard = (setup & 1) != 0 ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
  switch ((setup >> 1) & 3) {
    case 1: config.sid_map = c64::multi_chip_sid_map(0xD420, 0); break;
    case 2: config.sid_map = c64::multi_chip_sid_map(0xD420, 0xDE00); break;
    case 3: config.sid_map = c64::multi_chip_sid_map(0xDE00, 0); break;
    default: break;
  }
  auto bus = std::make_unique<Bus>();
  reset_bus(*bus, config);
  bus->fourth_voice_slots = (setup & 8) == 0;
  if ((setup & 16) != 0) bus->read_back = {&answer_read_back, nullptr};
  c64::complete::InterruptLines lines;
  connect_interrupt_lines(*bus, &lines);

  uint64_t cycle = 0;
  for (size_t n = 0; n < kMaxOperations && !in.empty(); ++n) {
    const uint8_t op = in.byte();
    const uint64_t delta = in.byte();
    const uint8_t low = in.byte();
    const uint8_t high = in.byte();
    const uint8_t value = in.byte();
    switch ((op >> 2) & 3) {
      case 0: cycle += delta; break;
      case 1: cycle += delta * 64; break;
      case 2: cycle += delta * 19656; break;
      default: cycle += delta << 24; break;
    }
    if ((op & 0x20) != 0) {
      const uint64_t next = c64::complete::next_event_cycle(*bus, cycle);
      if (next != kNever) cycle = next;
    }
    if ((op & 0x40) != 0) {
      const uint64_t line = lines.earliest();
      if (line != kNever && line > cycle) cycle = line;
    }
    auto address = static_cast<uint16_t>(low | high << 8);
    if ((op & 0x10) != 0) address = static_cast<uint16_t>(0xD000 | (address & 0x0FFF));

    const size_t logged = bus->sid_writes.size();
    switch (op & 3) {
      case 0: {
        uint64_t at = cycle;
        bus->read(address, at);
        check(at >= cycle && at - cycle <= kMostHeldCycles);
        Vic copy = bus->vic;
        if (at >= copy.hold_from) check(c64::complete::vic_hold_read(copy, at) == at);
        cycle = at;
        break;
      }
      case 1: bus->write(address, value, cycle); break;
      case 2: bus->banking_changed(value); break;
      default: lines.set_nmi_edge_at(kNever); break;
    }
    check(bus->sid_writes.size() <= logged + 1);
    if (bus->sid_writes.size() == logged + 1) {
      const c64::complete::SidWrite& w = bus->sid_writes.back();
      check(w.cycle == cycle && w.address == address && w.value == value);
      check(w.chip < bus->sid_map.chip_count && w.slot < 32);
      if (logged != 0) check(bus->sid_writes[logged - 1].cycle <= w.cycle);
    }
    if (bus->sid_writes.size() > 20000) bus->sid_writes.clear();

    check(lines.irq_low_from() == c64::complete::irq_line_low_from(*bus));
    check(lines.nmi_edge_at() == kNever ||
          lines.nmi_edge_at() == c64::complete::nmi_line_low_from(*bus));
    check_cia_promises(bus->cia1);
    check_cia_promises(bus->cia2);
    check_vic_promises(bus->vic);
  }
  return 0;
}
