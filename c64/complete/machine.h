// The complete C64 as one record: the cycle-exact 6510 (cpu.h) on the bus
// with its RAM, our ROM, the CIAs, the VIC-II and the SID register image and
// write log (bus.h), and the cycle counter, which is the processor's. It
// has one entry that makes time pass, run_machine(machine, C): the machine
// runs until cycle C, exactly as the core's run_until does, and tells why
// it stopped if it stopped early.
//
// Idle loops. Most of a tune's time is spent waiting for its next
// interrupt in a loop that changes nothing: a JMP to itself, a branch to
// itself, or a few instructions that poll bytes which do not change and
// leave everything as they found it. run_machine finds such loops and jumps
// over their iterations to the next event in one step. At a JMP or branch
// that goes back, it steps once through the loop it may close: the loop is
// idle when the iteration came back there with every register as it was
// and every byte of RAM it wrote as it was, wrote nothing else (nothing to
// the I/O area or the port, no change of banking) and read nothing that
// time can change (read_is_constant in bus.h; a JMP or a branch to itself
// is known to be idle without the step). Each further iteration then makes
// exactly the same accesses with the same values, until an interrupt is
// taken. Its iterations are skipped up to the last start of one at or
// before the earliest of the deadline, the NMI line's next edge and, with I
// clear, the cycle from which the IRQ line is low (the lines as the bus
// publishes them, which already hold the chips' own predictions: no chip
// can change a line before then without an access by the processor). The
// only other thing that moves an iteration is the VIC-II holding the bus
// during a bad line: the skip walks the windows as the bus does, writes
// going on inside one and a read waiting for its end (vic_hold_read),
// counting whole iterations at once between windows. The machine lands on
// exactly the cycle and the instruction that stepping reaches, with the
// same state (the chips it did not touch come up to date at their next
// access, as they do anyway); only the time it takes differs.
//
// Stops. A JAM opcode stops the processor (its address and opcode are
// reported); so does a BRK that reaches the default BRK target of our ROM,
// kBrkDefault, which is a JAM: the machine reports it as a BRK, with the
// BRK instruction's own address taken from the stack (rom.h).
//
// Use:
//   auto machine = std::make_unique<Machine>();
//   power_on(*machine, config);        // reset through our ROM, then stopped at kResetDone
//   ... put a program in RAM, set registers, stack and PC (a song start)
//   run_machine(*machine, cycle);      // as often as needed, to later cycles
// The record is large (the RAM) and holds pointers into itself (the bus
// publishes the lines into the processor's record): keep it on the heap,
// and do not copy it.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/complete/bus.h"
#include "c64/complete/cpu.h"

namespace c64::complete {

/// The settings line's text for the machine of a run, e.g. "complete C64,
/// PAL (6569 video, 6526 CIAs)": the standard, the video chip and the CIA
/// revision the machine models.
const char* machine_description(c64::VideoStandard standard);

/// Cycles the machine runs between two looks for an idle loop: an idle
/// loop is found soon after it is entered, at the first look that finds the
/// processor at its jump back.
inline constexpr uint64_t kIdleLookInterval = 96;
/// Instructions stepped through at most in one look for an idle loop (its
/// accesses: at most AccessPattern's 512 cycles, 16 places of RAM written).
inline constexpr uint32_t kIdleLookInstructions = 48;

/// Counts of the idle-loop skip, for tests and benchmarks.
struct IdleSkipCounts {
  /// Skips made, and the cycles they passed over.
  uint64_t skips = 0;
  uint64_t cycles_skipped = 0;
};

struct Machine {
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Cpu cpu;
  Bus bus;
  /// False: every instruction is stepped (for the test that the skip
  /// changes nothing but speed).
  bool idle_skip = true;
  IdleSkipCounts idle_counts;
};

/// Why run_machine returned.
enum class MachineStop : uint8_t {
  kDeadline = 0,          ///< the cycle counter reached the deadline
  kJam = 1,               ///< a JAM opcode stopped the processor
  kBrkWithoutHandler = 2  ///< a BRK went through the default vector of our ROM
};

struct MachineRun {
  MachineStop stop = MachineStop::kDeadline;
  /// The cycle counter after the run.
  uint64_t cycle = 0;
  /// kJam: the JAM opcode's address and the opcode. kBrkWithoutHandler:
  /// the BRK instruction's address, opcode $00.
  uint16_t address = 0;
  uint8_t opcode = 0;
};

/// Cycles the reset routine of our ROM may take at most (it waits for a
/// raster line and watches a whole frame: two frames and a little more).
inline constexpr uint64_t kResetCycleBound = uint64_t{3} * frame_cycles(kPalVicTiming);

/// Power-on: the bus reset for `config` (RAM cleared, chips at cycle 0),
/// the lines connected, the processor reset and run through our ROM's
/// reset routine until it stops on the JAM at rom_address::kResetDone; the
/// processor is then released (no longer stopped), its registers as the
/// routine left them, ready for a song start. False if the routine did not
/// stop there within kResetCycleBound cycles (it always does).
bool power_on(Machine& machine, const BusConfig& config);

/// Runs the machine until its cycle counter reaches `deadline` (the last
/// instruction begun before it finishes, as run_until does), skipping idle
/// loops, or until the processor stops. A stopped processor stays stopped
/// (and is reported again) until the next power_on. `deadline` must lie
/// below 2^62.
MachineRun run_machine(Machine& machine, uint64_t deadline);

/// The stop of a processor stopped by a JAM: a JAM or a BRK without
/// handler, as run_machine reports it.
MachineRun stop_of(const Machine& machine);

}  // namespace c64::complete
