// The two public 6502 test programs on the cycle-exact core, read from
// KORVEN_CPU_TESTS_DIR (skipped when absent): the functional test of every
// documented opcode and addressing mode, and the decimal-mode test of every
// operand pair. Both end in a trap, an instruction that jumps or branches
// to itself; where it lies tells success from failure (see the folder's
// README).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/support/flat_ram_bus.h"

namespace c64::complete {

namespace {

using test_support::FlatRamBus;

/// Both programs finish well inside this (the functional test needs about
/// 96 million cycles, the decimal test about 54 million).
constexpr uint64_t kCycleBound = 200'000'000;
/// Cycles run between two looks for a trap.
constexpr uint64_t kChunk = 250'000;

std::vector<uint8_t> read_program(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KORVEN_CPU_TESTS_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(unsigned value) {
  std::ostringstream out;
  out << "$" << std::hex << std::uppercase << value;
  return out.str();
}

/// Runs until the processor sits in a trap and returns the trap's address,
/// or -1 when it does not stop within the bound. A trap is an instruction
/// after which the program counter is where it was.
int run_to_trap(Cpu& cpu, FlatRamBus& bus) {
  while (cpu.cycle < kCycleBound) {
    const RunResult run = run_until(cpu, bus, cpu.cycle + kChunk);
    if (run.end != RunEnd::kDeadline) return -1;
    const uint16_t at = cpu.pc;
    if (step(cpu, bus) == StepKind::kInstruction && cpu.pc == at) return at;
  }
  return -1;
}

TEST(CompleteCpuPublicPrograms, FunctionalTestReachesItsSuccessTrap) {
  const std::vector<uint8_t> image = read_program("6502_functional_test.bin");
  if (image.size() != 65536) {
    GTEST_SKIP() << "6502_functional_test.bin (64 KB) is not in " << KORVEN_CPU_TESTS_DIR;
  }
  auto bus = std::make_unique<FlatRamBus>();
  bus->load(0x0000, image);
  Cpu cpu;
  cpu.pc = 0x0400;
  cpu.s = 0xFF;
  const int trap = run_to_trap(cpu, *bus);
  EXPECT_EQ(trap, 0x3469) << "stopped at " << hex(static_cast<unsigned>(trap))
                          << " (the listing names the failed test), cycle " << cpu.cycle;
}

TEST(CompleteCpuPublicPrograms, DecimalTestReachesItsEndWithNoError) {
  const std::vector<uint8_t> program = read_program("6502_decimal_test.bin");
  if (program.empty()) {
    GTEST_SKIP() << "6502_decimal_test.bin is not in " << KORVEN_CPU_TESTS_DIR;
  }
  auto bus = std::make_unique<FlatRamBus>();
  bus->load(0x0200, program);
  Cpu cpu;
  cpu.pc = 0x0200;
  cpu.s = 0xFF;
  EXPECT_EQ(run_to_trap(cpu, *bus), 0x024B);
  EXPECT_EQ(bus->ram[0x1B], 0x00) << "the error flag at $1B";
}

}  // namespace

}  // namespace c64::complete
