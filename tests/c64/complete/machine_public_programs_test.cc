// The two public 6502 test programs from KORVEN_CPU_TESTS_DIR (skipped
// when absent) loaded into the complete machine as a program of our own
// making: the machine powered on through our ROM, CIA 1's interrupt
// switched off (the VIC-II's and CIA 2's are off after our reset; the
// functional test clears I), every area banked to RAM ($01 = $30) and the
// program copied in, then run with run_machine. Both end in a trap, a JMP
// or branch to itself, which the idle-loop skip passes over to the
// deadline; where it lies tells success from failure (see the folder's
// README).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "c64/complete/machine.h"

namespace c64::complete {
namespace {

/// The functional test needs about 96 million cycles, the decimal test
/// about 54 million.
constexpr uint64_t kCycleBound = 200'000'000;
/// Cycles run between two looks for the trap.
constexpr uint64_t kChunk = 1'000'000;

std::vector<uint8_t> read_program(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KORVEN_CPU_TESTS_DIR) / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::vector<uint8_t> bytes(std::filesystem::file_size(path, error));
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bytes.resize(read);
  return bytes;
}

std::string hex(unsigned value) {
  std::ostringstream out;
  out << "$" << std::hex << std::uppercase << value;
  return out.str();
}

/// The machine with `program` at `address` in all-RAM banking, its
/// processor at `start` with S at $FF.
std::unique_ptr<Machine> loaded(const std::vector<uint8_t>& program, uint16_t address,
                                uint16_t start) {
  auto machine = std::make_unique<Machine>();
  EXPECT_TRUE(power_on(*machine, BusConfig{}));
  Bus& bus = machine->bus;
  Cpu& cpu = machine->cpu;
  bus.write(0xDC0D, 0x7F, cpu.cycle++);  // every CIA 1 source off
  uint64_t cycle = cpu.cycle++;
  bus.read(0xDC0D, cycle);  // and what was flagged acknowledged
  set_port(cpu, bus, 0x2F, 0x30);
  uint16_t at = address;
  for (const uint8_t byte : program) bus.ram[at++] = byte;
  cpu.pc = start;
  cpu.s = 0xFF;
  return machine;
}

/// Runs until the processor sits in a trap (an instruction after which PC
/// is where it was) and returns its address, or -1 when it stops or does
/// not get there within the bound.
int run_to_trap(Machine& machine) {
  Cpu& cpu = machine.cpu;
  while (cpu.cycle < kCycleBound) {
    if (run_machine(machine, cpu.cycle + kChunk).stop != MachineStop::kDeadline) return -1;
    const uint16_t at = cpu.pc;
    if (step(cpu, machine.bus) == StepKind::kInstruction && cpu.pc == at) return at;
  }
  return -1;
}

TEST(CompleteMachinePublicPrograms, FunctionalTestReachesItsSuccessTrap) {
  const std::vector<uint8_t> image = read_program("6502_functional_test.bin");
  if (image.size() != 65536) {
    GTEST_SKIP() << "6502_functional_test.bin (64 KB) is not in " << KORVEN_CPU_TESTS_DIR;
  }
  const auto machine = loaded(image, 0x0000, 0x0400);
  const int trap = run_to_trap(*machine);
  EXPECT_EQ(trap, 0x3469) << "stopped at " << hex(static_cast<unsigned>(trap))
                          << " (the listing names the failed test), cycle " << machine->cpu.cycle;
}

TEST(CompleteMachinePublicPrograms, DecimalTestReachesItsEndWithNoError) {
  const std::vector<uint8_t> program = read_program("6502_decimal_test.bin");
  if (program.empty()) GTEST_SKIP() << "6502_decimal_test.bin is not in " << KORVEN_CPU_TESTS_DIR;
  const auto machine = loaded(program, 0x0200, 0x0200);
  EXPECT_EQ(run_to_trap(*machine), 0x024B);
  EXPECT_EQ(machine->bus.ram[0x1B], 0x00) << "the error flag at $1B";
}

}  // namespace
}  // namespace c64::complete
