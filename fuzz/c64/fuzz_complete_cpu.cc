// Fuzz target of the complete machine's cycle-exact 6510 core. The input is
// a header of 16 bytes, then an image that fills the 64 KB of RAM (repeated
// to fill it, so a 256-byte image repeats on every page):
//
//   0 A  1 X  2 Y  3 S  4 P  5-6 PC (low, high)  7 port direction  8 port data
//   9-10  first cycle of a low IRQ line (low, high; $FFFF: none)
//   11-12 cycle of an NMI edge (low, high; $FFFF: none)
//   13 phase and 14 length of a window in every 504 cycles in which reads
//      are held to its end, as a VIC-II's bad lines hold them (length 0: none)
//   15 bit 0: run the reset sequence first
//
// The bus drives the lines from what the program touches: a read of $DC0D
// releases the IRQ line, a write to $DC05 pulls it low 8 x value cycles
// later, a write to $DD05 makes an NMI edge 8 x value cycles later.
//
// Each input runs twice for a bounded number of cycles: with run_until() in
// pieces, and step by step. Both must end in the same state; every access
// must come at a later cycle than the one before; with no hold window every
// cycle is exactly one access; a stopped processor reports a JAM opcode; the
// banking lines the bus last heard of are the port's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "c64/complete/opcodes.h"
#include "fuzz/fuzz_input.h"

namespace {

using c64::complete::Cpu;
using c64::complete::kNever;

constexpr size_t kHeader = 16;
constexpr uint64_t kCycles = 20'000;
constexpr uint64_t kHoldPeriod = 504;

struct FuzzBus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  Cpu* cpu = nullptr;
  uint64_t hold_phase = 0;
  uint64_t hold_length = 0;
  uint8_t banking = 0;
  uint64_t last_cycle = 0;
  uint64_t accesses = 0;
  bool ordered = true;

  void account(uint64_t cycle) {
    if (accesses > 0 && cycle <= last_cycle) ordered = false;
    last_cycle = cycle;
    ++accesses;
  }

  uint8_t read(uint16_t address, uint64_t& cycle) {
    if (hold_length > 0) {
      const uint64_t in_period = (cycle + kHoldPeriod - hold_phase) % kHoldPeriod;
      if (in_period < hold_length) cycle += hold_length - in_period;
    }
    account(cycle);
    if (address == 0xDC0D) cpu->lines.set_irq_low_from(kNever);
    return ram[address];
  }

  void write(uint16_t address, uint8_t value, uint64_t cycle) {
    account(cycle);
    ram[address] = value;
    if (address == 0xDC05) cpu->lines.set_irq_low_from(cycle + uint64_t{8} * value);
    if (address == 0xDD05) cpu->lines.set_nmi_edge_at(cycle + uint64_t{8} * value);
  }

  void banking_changed(uint8_t bits) { banking = bits; }
};

struct Run {
  Cpu cpu;
  std::unique_ptr<FuzzBus> bus = std::make_unique<FuzzBus>();
};

void set_up(Run& run, const uint8_t* data, size_t size) {
  const uint8_t* image = data + kHeader;
  const size_t image_size = size - kHeader;
  for (size_t i = 0; i < run.bus->ram.size(); ++i) run.bus->ram[i] = image[i % image_size];
  run.bus->cpu = &run.cpu;
  run.bus->hold_phase = data[13] % kHoldPeriod;
  run.bus->hold_length = data[14] % 64;
  Cpu& cpu = run.cpu;
  cpu.a = data[0];
  cpu.x = data[1];
  cpu.y = data[2];
  cpu.s = data[3];
  cpu.p = static_cast<uint8_t>((data[4] | c64::complete::status::kUnused) &
                               ~c64::complete::status::kBreak);
  cpu.pc = static_cast<uint16_t>(data[5] | data[6] << 8);
  c64::complete::set_port(cpu, *run.bus, data[7], data[8]);
  run.bus->banking = c64::complete::banking_bits(cpu);
  const uint16_t irq = static_cast<uint16_t>(data[9] | data[10] << 8);
  const uint16_t nmi = static_cast<uint16_t>(data[11] | data[12] << 8);
  cpu.lines.set_irq_low_from(irq == 0xFFFF ? kNever : irq);
  cpu.lines.set_nmi_edge_at(nmi == 0xFFFF ? kNever : nmi);
  if ((data[15] & 1) != 0) c64::complete::reset(cpu, *run.bus);
}

void check_same(const Run& one, const Run& other) {
  using fuzz_input::check;
  const Cpu& a = one.cpu;
  const Cpu& b = other.cpu;
  check(a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.p == b.p && a.pc == b.pc);
  check(a.cycle == b.cycle && a.pending == b.pending && a.jammed == b.jammed);
  check(a.jam_opcode == b.jam_opcode && a.jam_address == b.jam_address);
  check(a.port.direction == b.port.direction && a.port.data == b.port.data);
  check(a.lines.irq_low_from() == b.lines.irq_low_from());
  check(a.lines.nmi_edge_at() == b.lines.nmi_edge_at());
  check(one.bus->ram == other.bus->ram && one.bus->accesses == other.bus->accesses);
}

void check_run(const Run& run, uint64_t start) {
  using fuzz_input::check;
  const Cpu& cpu = run.cpu;
  check(run.bus->ordered);
  if (run.bus->hold_length == 0) check(run.bus->accesses == cpu.cycle - start);
  if (cpu.jammed) check(c64::complete::is_jam(cpu.jam_opcode));
  if (!cpu.jammed) check(cpu.cycle >= start + kCycles);
  check(run.bus->banking == c64::complete::banking_bits(cpu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 1) return 0;
  Run pieces;
  Run steps;
  set_up(pieces, data, size);
  set_up(steps, data, size);
  // The reset's accesses are not part of the runs compared below.
  pieces.bus->accesses = 0;
  steps.bus->accesses = 0;
  const uint64_t start = pieces.cpu.cycle;
  const uint64_t deadline = start + kCycles;

  // In pieces of varying length, so that the state is handed back and taken
  // up again mid-program.
  uint64_t piece = 1;
  while (pieces.cpu.cycle < deadline && !pieces.cpu.jammed) {
    const uint64_t until =
        pieces.cpu.cycle + piece < deadline ? pieces.cpu.cycle + piece : deadline;
    const c64::complete::RunResult result =
        c64::complete::run_until(pieces.cpu, *pieces.bus, until);
    fuzz_input::check(result.cycle == pieces.cpu.cycle);
    fuzz_input::check(result.end == (pieces.cpu.jammed ? c64::complete::RunEnd::kJammed
                                                       : c64::complete::RunEnd::kDeadline));
    piece = piece * 3 % 1000 + 1;
  }
  while (steps.cpu.cycle < deadline && !steps.cpu.jammed)
    c64::complete::step(steps.cpu, *steps.bus);

  check_run(pieces, start);
  check_run(steps, start);
  check_same(pieces, steps);
  return 0;
}
