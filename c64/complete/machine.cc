// The complete C64's record, its power-on and its run with the idle-loop
// skip (see machine.h).
#include "c64/complete/machine.h"

#include <algorithm>
#include <array>
#include <optional>

#include "c64/complete/rom.h"

namespace c64::complete {
namespace {

/// The accesses of one iteration of a loop, in order: whether each is a
/// write (the rest are reads).
struct AccessPattern {
  static constexpr uint32_t kMostCycles = 512;
  std::array<uint64_t, kMostCycles / 64> writes{};
  uint32_t length = 0;

  bool is_write(uint32_t index) const { return ((writes[index / 64] >> (index % 64)) & 1) != 0; }
};

/// A bus in front of the machine's for looking at one iteration of a loop:
/// it passes every access on, notes its kind, and notes whether one could
/// make the next iteration differ: a read of a byte that time changes
/// (read_is_constant), a write to the I/O area or the port, a change of
/// banking, a write to RAM whose old value it cannot keep. For the RAM it
/// writes it keeps each place's value before the iteration, so that the
/// look can tell whether the iteration left the RAM as it found it. It
/// also counts the cycles the VIC-II held its reads.
struct LookingBus {
  static constexpr uint32_t kMostWrites = 16;

  explicit LookingBus(Bus& machine_bus) : bus(machine_bus) {}

  Bus& bus;
  bool touched = false;
  uint64_t held = 0;
  AccessPattern pattern;
  std::array<uint16_t, kMostWrites> written{};
  std::array<uint8_t, kMostWrites> old_values{};
  uint32_t writes = 0;

  void note(bool write) {
    if (pattern.length == AccessPattern::kMostCycles) {
      touched = true;
      return;
    }
    if (write) pattern.writes[pattern.length / 64] |= uint64_t{1} << (pattern.length % 64);
    ++pattern.length;
  }
  uint8_t read(uint16_t address, uint64_t& cycle) {
    if (!read_is_constant(bus, address)) touched = true;
    note(false);
    const uint64_t planned = cycle;
    const uint8_t value = bus.read(address, cycle);
    held += cycle - planned;
    return value;
  }
  void write(uint16_t address, uint8_t value, uint64_t cycle) {
    note(true);
    if (address < 2 || bus.read_area[address >> 12] == Area::kIo) {
      touched = true;
    } else if (std::find(written.begin(), written.begin() + writes, address) ==
               written.begin() + writes) {
      if (writes == kMostWrites) {
        touched = true;
      } else {
        written[writes] = address;
        old_values[writes] = bus.ram[address];
        ++writes;
      }
    }
    bus.write(address, value, cycle);
  }
  void banking_changed(uint8_t bits) {
    touched = true;
    bus.banking_changed(bits);
  }
  /// Every RAM place written holds its value from before the iteration.
  bool ram_as_found() const {
    for (uint32_t i = 0; i < writes; ++i) {
      if (bus.ram[written[i]] != old_values[i]) return false;
    }
    return true;
  }
};

struct Registers {
  uint8_t a, x, y, s, p;
  uint16_t pc;
  bool operator==(const Registers&) const = default;
};

Registers registers_of(const Cpu& cpu) {
  return {cpu.a, cpu.x, cpu.y, cpu.s, cpu.p, cpu.pc};
}

/// The iterations of a loop from the start of one at `cycle`, each making
/// the accesses of `pattern` (one a cycle when nothing holds them): the
/// last start of an iteration at or before `horizon`. The VIC-II's windows
/// are walked as the bus walks them: writes go on through a window, and
/// the first read at or after its start takes place after it
/// (vic_hold_read); `vic` gets the plan of windows that the accesses before
/// the returned cycle leave. Between windows, whole iterations are counted
/// at once.
uint64_t skip_iterations(Vic& vic, uint64_t cycle, const AccessPattern& pattern, uint64_t horizon) {
  const uint64_t length = pattern.length;
  Vic walked = vic;
  uint64_t landed = cycle;
  uint64_t at = cycle;  // the cycle of the next access
  uint32_t next = 0;    // and its place in the pattern
  for (;;) {
    if (at >= walked.hold_from) {
      // One access as the bus makes it: a write goes on, a read waits for
      // the end of a window it falls in.
      if (!pattern.is_write(next)) at = vic_hold_read(walked, at);
      ++at;
      if (++next < length) continue;
      if (at > horizon) break;
      next = 0;
      landed = at;
      vic = walked;
      continue;
    }
    // The accesses at..hold_from - 1 are free.
    const uint64_t free = walked.hold_from - at;
    const uint64_t left = length - next;
    if (left > free) {
      // The iteration reaches the window: it ends after its start, so after
      // the horizon if the window starts there.
      if (walked.hold_from >= horizon) break;
      next = static_cast<uint32_t>(next + free);
      at = walked.hold_from;
      continue;
    }
    uint64_t start = at + left;
    if (start > horizon) break;
    const uint64_t room = std::min(walked.hold_from - start, horizon - start);
    start += room / length * length;
    landed = start;
    vic = walked;
    at = start;
    next = 0;
  }
  return landed;
}

/// The first cycle at which anything can change what an idle loop sees or
/// does: the deadline, the NMI line's next edge, the IRQ line's (with I
/// clear).
uint64_t idle_horizon(const Cpu& cpu, uint64_t deadline) {
  uint64_t horizon = std::min(deadline, cpu.lines.nmi_edge_at());
  if ((cpu.p & status::kInterruptDisable) == 0) {
    horizon = std::min(horizon, cpu.lines.irq_low_from());
  }
  return horizon;
}

/// The byte a read of `address` returns whenever it is made, if nothing
/// writes: RAM and ROM; nothing for the I/O area and the port, whose reads
/// change with time (or change the chips).
std::optional<uint8_t> constant_byte(const Bus& bus, uint16_t address) {
  if (address < 2) return std::nullopt;
  switch (bus.read_area[address >> 12]) {
    case Area::kRam: return bus.ram[address];
    case Area::kKernal: return kernal_byte(address);
    case Area::kBasic: return kBasicAreaByte;
    case Area::kCharacters: return kCharacterAreaByte;
    case Area::kIo: break;
  }
  return std::nullopt;
}

constexpr uint8_t kJmpAbsolute = 0x4C;
constexpr uint8_t kBranchToItself = 0xFE;

/// Whether `opcode` is a conditional branch, and whether it is taken with
/// the status `p`: bits 7-6 choose the flag (N, V, C, Z), bit 5 the value
/// that takes it.
bool is_branch(uint8_t opcode) {
  return (opcode & 0x1F) == 0x10;
}
bool branch_taken(uint8_t opcode, uint8_t p) {
  constexpr uint8_t kFlags[4] = {status::kNegative, status::kOverflow, status::kCarry,
                                 status::kZero};
  const bool set = (p & kFlags[opcode >> 6]) != 0;
  return set == ((opcode & 0x20) != 0);
}

/// What the instruction at PC tells of a loop: none (no jump, or a jump
/// that does not go back), an instruction that jumps to itself for ever
/// (its cycles in `length`), or a jump back that may close an idle loop.
enum class LoopSign : uint8_t { kNone, kItself, kBack };

LoopSign loop_sign(const Cpu& cpu, const Bus& bus, AccessPattern& pattern) {
  const uint16_t pc = cpu.pc;
  const auto opcode = constant_byte(bus, pc);
  if (!opcode) return LoopSign::kNone;
  const auto next = static_cast<uint16_t>(pc + 1);
  const auto after = static_cast<uint16_t>(pc + 2);
  if (*opcode == kJmpAbsolute) {
    const auto low = constant_byte(bus, next);
    const auto high = constant_byte(bus, after);
    if (!low || !high) return LoopSign::kBack;
    const uint16_t target = platform::le16(*low, *high);
    if (target == pc) {
      pattern.length = 3;  // reads of the opcode and the two address bytes
      return LoopSign::kItself;
    }
    return target < pc ? LoopSign::kBack : LoopSign::kNone;
  }
  if (!is_branch(*opcode) || !branch_taken(*opcode, cpu.p)) return LoopSign::kNone;
  const auto offset = constant_byte(bus, next);
  if (!offset) return LoopSign::kBack;
  if ((*offset & 0x80) == 0) return LoopSign::kNone;
  // A branch to itself that stays in its page: the opcode, the offset and
  // the read of the next address, which must be as constant as the others.
  if (*offset == kBranchToItself && (after & 0xFF00) == (pc & 0xFF00) &&
      constant_byte(bus, after)) {
    pattern.length = 3;
    return LoopSign::kItself;
  }
  return LoopSign::kBack;
}

/// Steps once through the loop that the instruction at PC may close (see
/// machine.h): true when it came back to PC with every register as it was,
/// the RAM it wrote as it was, having read nothing that time changes and
/// written nothing else; its accesses in `pattern`. The instructions
/// stepped are the run's own: they are not undone when the loop is not
/// idle.
bool step_through_loop(Machine& machine, uint64_t deadline, AccessPattern& pattern) {
  Cpu& cpu = machine.cpu;
  const Registers head = registers_of(cpu);
  LookingBus looking(machine.bus);
  for (uint32_t i = 0; i < kIdleLookInstructions; ++i) {
    if (cpu.cycle >= deadline) return false;
    if (step(cpu, looking) != StepKind::kInstruction || looking.touched) return false;
    if (cpu.pending != PendingInterrupt::kNone) return false;
    if (cpu.pc == head.pc) {
      pattern = looking.pattern;
      return registers_of(cpu) == head && looking.ram_as_found();
    }
  }
  return false;
}

/// Looks at the instruction at PC for an idle loop and skips its further
/// iterations when it is one.
void look_for_idle_loop(Machine& machine, uint64_t deadline) {
  Cpu& cpu = machine.cpu;
  if (cpu.pending != PendingInterrupt::kNone) return;
  AccessPattern pattern;
  switch (loop_sign(cpu, machine.bus, pattern)) {
    case LoopSign::kNone: return;
    case LoopSign::kItself: break;
    case LoopSign::kBack:
      if (!step_through_loop(machine, deadline, pattern)) return;
      break;
  }
  const uint64_t horizon = idle_horizon(cpu, deadline);
  if (horizon <= cpu.cycle) return;
  const uint64_t landed = skip_iterations(machine.bus.vic, cpu.cycle, pattern, horizon);
  if (landed == cpu.cycle) return;
  ++machine.idle_counts.skips;
  machine.idle_counts.cycles_skipped += landed - cpu.cycle;
  cpu.cycle = landed;
}

}  // namespace

const char* machine_description(c64::VideoStandard standard) {
  return standard == c64::VideoStandard::kNtsc ? "complete C64, NTSC (6567R8 video, 6526 CIAs)"
                                               : "complete C64, PAL (6569 video, 6526 CIAs)";
}

bool power_on(Machine& machine, const BusConfig& config) {
  machine.cpu = Cpu{};
  machine.idle_counts = {};
  reset_bus(machine.bus, config);
  connect_interrupt_lines(machine.bus, &machine.cpu.lines);
  reset(machine.cpu, machine.bus);
  run_until(machine.cpu, machine.bus, kResetCycleBound);
  const bool done = machine.cpu.jammed && machine.cpu.jam_address == rom_address::kResetDone;
  machine.cpu.jammed = false;
  return done;
}

MachineRun stop_of(const Machine& machine) {
  const Cpu& cpu = machine.cpu;
  MachineRun run;
  run.cycle = cpu.cycle;
  if (!cpu.jammed) return run;
  const Bus& bus = machine.bus;
  const bool kernal_shown = bus.read_area[rom_address::kBrkDefault >> 12] == Area::kKernal;
  if (kernal_shown && cpu.jam_address == rom_address::kBrkDefault) {
    // Our IRQ entry pushed A, X and Y after the BRK's return address and
    // status: the address sits at S+5 and S+6, two past the BRK.
    const auto stacked = [&](uint8_t offset) {
      return bus.ram[0x0100 | static_cast<uint8_t>(cpu.s + offset)];
    };
    run.stop = MachineStop::kBrkWithoutHandler;
    run.address = static_cast<uint16_t>(platform::le16(stacked(5), stacked(6)) - 2);
    run.opcode = 0x00;
    return run;
  }
  run.stop = MachineStop::kJam;
  run.address = cpu.jam_address;
  run.opcode = cpu.jam_opcode;
  return run;
}

MachineRun run_machine(Machine& machine, uint64_t deadline) {
  Cpu& cpu = machine.cpu;
  while (!cpu.jammed && cpu.cycle < deadline) {
    if (!machine.idle_skip) {
      run_until(cpu, machine.bus, deadline);
      break;
    }
    look_for_idle_loop(machine, deadline);
    if (cpu.jammed || cpu.cycle >= deadline) break;
    run_until(cpu, machine.bus, std::min(deadline, cpu.cycle + kIdleLookInterval));
  }
  return stop_of(machine);
}

}  // namespace c64::complete
