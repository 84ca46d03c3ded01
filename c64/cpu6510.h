// The 6510 interpreter: runs a routine held in the C64 memory from a start
// address until it returns from its top level. Only the instruction set is
// modelled; there is no cycle counting and no interrupt. All 256 opcodes are
// defined. A run is bounded by a number of instructions, so a routine that
// waits for ever ends with RunStatus::kBoundReached.
#pragma once

#include <cstdint>

#include "c64/c64_machine.h"

namespace c64 {

/// Default bound on the instructions of one run: far above what any real
/// init or play routine needs.
constexpr uint64_t kRunInstructionBound = 50'000'000;

/// How a run ended.
enum class RunStatus : uint8_t {
  kReturned = 0,      ///< by one of the end conditions (return from the top level, BRK)
  kBoundReached = 1,  ///< the interpreter stopped it at the instruction bound
};

/// What one run reports.
struct Run6510Result {
  RunStatus status = RunStatus::kReturned;
  /// Instructions executed in the run, the ending one included.
  uint64_t instructions = 0;
};

/// Runs the routine at `start_address` with $01 = `port_value` and the given
/// registers until it returns (or reaches `instruction_bound`).
Run6510Result run_6510(C64Machine& machine, uint8_t port_value, uint8_t a, uint8_t x, uint8_t y,
                       uint16_t start_address, uint64_t instruction_bound = kRunInstructionBound);

/// The registers of one run, as a run starts from them and leaves them. The
/// status byte `p` has the usual layout (N V spare B D I Z C).
struct Cpu6510Registers {
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t p = 0;
  uint16_t sp = 0x01FF;
  uint16_t pc = 0;
};

/// The same run as run_6510, but from the given registers, which it leaves
/// as the last instruction left them. For tests and tools that need to see
/// the registers. `registers.sp` read as signed 16 bits must not lie above
/// $01FF (a run's own stack pointer never does).
Run6510Result run_6510_registers(C64Machine& machine, uint8_t port_value,
                                 Cpu6510Registers& registers,
                                 uint64_t instruction_bound = kRunInstructionBound);

}  // namespace c64
