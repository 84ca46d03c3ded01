// Running the cycle-exact core: the reset sequence, run_until's deadline
// (an instruction that starts before it finishes), the instruction count,
// step and run_until leaving the same state, and the status register as
// PHP pushes it and PLP loads it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/c64/complete/recording_bus.h"
#include "tests/support/flat_ram_bus.h"

namespace c64::complete {

namespace {

TEST(CompleteCpuRun, ResetReadsTwiceAtPcThriceOnTheStackThenTheVector) {
  auto bus = std::make_unique<RecordingBus>();
  bus->put_word(kResetVector, 0xFCE2);
  Cpu cpu;
  cpu.pc = 0x1234;
  cpu.p = status::kUnused | status::kDecimal;
  reset(cpu, *bus);
  const std::vector<Access> expected = {
      R(0, 0x1234, 0x00), R(1, 0x1234, 0x00), R(2, 0x0100, 0x00), R(3, 0x01FF, 0x00),
      R(4, 0x01FE, 0x00), R(5, 0xFFFC, 0xE2), R(6, 0xFFFD, 0xFC),
  };
  EXPECT_EQ(bus->accesses, expected);
  EXPECT_EQ(cpu.pc, 0xFCE2);
  EXPECT_EQ(cpu.s, 0xFD);
  EXPECT_EQ(cpu.p, status::kUnused | status::kDecimal | status::kInterruptDisable);
  EXPECT_EQ(cpu.cycle, 7u);
  EXPECT_EQ(bus->banking_reports, std::vector<uint8_t>{0x07});
}

TEST(CompleteCpuRun, RunUntilFinishesTheInstructionThatCrossesTheDeadline) {
  // NOP (2), NOP (2), JMP $1000 (3): instructions end at 2, 4, 7, 9, 11, 14.
  struct Case {
    uint64_t deadline;
    uint64_t ends_at;
    uint64_t instructions;
  };
  const Case cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 2, 1}, {5, 7, 3}, {7, 7, 3}, {12, 14, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline);
    auto bus = std::make_unique<test_support::FlatRamBus>();
    bus->load(0x1000, std::vector<uint8_t>{0xEA, 0xEA, 0x4C, 0x00, 0x10});
    Cpu cpu;
    cpu.pc = 0x1000;
    const RunResult run = run_until_counting(cpu, *bus, c.deadline);
    EXPECT_EQ(run.end, RunEnd::kDeadline);
    EXPECT_EQ(run.cycle, c.ends_at);
    EXPECT_EQ(cpu.cycle, c.ends_at);
    EXPECT_EQ(run.instructions, c.instructions);
  }
}

TEST(CompleteCpuRun, InterruptSequencesAreNotCountedAsInstructions) {
  auto bus = std::make_unique<test_support::FlatRamBus>();
  bus->load(0x1000, std::vector<uint8_t>{0xEA, 0xEA});  // NOP NOP
  bus->load(0x2000, std::vector<uint8_t>{0xEA, 0x02});  // handler: NOP, JAM
  bus->set_word(kIrqVector, 0x2000);
  Cpu cpu;
  cpu.pc = 0x1000;
  cpu.p = status::kUnused;
  cpu.lines.set_irq_low_from(0);
  const RunResult run = run_until_counting(cpu, *bus, 1000);
  // NOP (0-1), IRQ (2-8), NOP (9-10), JAM.
  EXPECT_EQ(run.end, RunEnd::kJammed);
  EXPECT_EQ(run.instructions, 2u);
  EXPECT_EQ(run.jam_address, 0x2001);
  EXPECT_EQ(run.cycle, 12u) << "the JAM's opcode fetch is its one cycle";
}

// A program that loops through decimal and binary arithmetic, the stack,
// branches and indexed stores, so that every flag and register changes.
std::unique_ptr<test_support::FlatRamBus> busy_program() {
  auto bus = std::make_unique<test_support::FlatRamBus>();
  bus->load(0x1000, std::vector<uint8_t>{
                        0xA2, 0x40,        // LDX #$40
                        0xF8,              // loop: SED
                        0x8A,              // TXA
                        0x69, 0x19,        // ADC #$19
                        0x9D, 0x00, 0x30,  // STA $3000,X
                        0xD8,              // CLD
                        0x08,              // PHP
                        0xE9, 0x07,        // SBC #$07
                        0x28,              // PLP
                        0x2A,              // ROL A
                        0x24, 0x10,        // BIT $10
                        0xCA,              // DEX
                        0xD0, 0xEE,        // BNE loop
                        0x4C, 0x00, 0x10,  // JMP $1000
                    });
  bus->ram[0x0010] = 0xC0;
  return bus;
}

TEST(CompleteCpuRun, StepAndRunUntilLeaveTheSameState) {
  auto stepped_bus = busy_program();
  Cpu stepped;
  stepped.pc = 0x1000;
  const Cpu start = stepped;
  uint64_t instructions = 0;
  while (stepped.cycle < 5000) {
    step(stepped, *stepped_bus);
    ++instructions;
  }
  // Both runs in pieces, so that the state is handed back and taken up again.
  for (const bool counting : {false, true}) {
    SCOPED_TRACE(counting ? "run_until_counting" : "run_until");
    auto run_bus = busy_program();
    Cpu ran = start;
    uint64_t ran_instructions = 0;
    for (uint64_t deadline = 7; ran.cycle < 5000; deadline += 7) {
      const uint64_t until = deadline < 5000 ? deadline : 5000;
      const RunResult run =
          counting ? run_until_counting(ran, *run_bus, until) : run_until(ran, *run_bus, until);
      EXPECT_EQ(run.cycle, ran.cycle);
      ran_instructions += run.instructions;
    }
    EXPECT_EQ(ran.cycle, stepped.cycle);
    EXPECT_EQ(ran_instructions, counting ? instructions : 0);
    EXPECT_EQ(ran.pc, stepped.pc);
    EXPECT_EQ(ran.a, stepped.a);
    EXPECT_EQ(ran.x, stepped.x);
    EXPECT_EQ(ran.y, stepped.y);
    EXPECT_EQ(ran.s, stepped.s);
    EXPECT_EQ(ran.p, stepped.p);
    EXPECT_TRUE(run_bus->ram == stepped_bus->ram);
  }
}

TEST(CompleteCpuRun, PhpPushesEveryFlagWithBAndBit5AndPlpLoadsThemBack) {
  for (int flags = 0; flags < 256; ++flags) {
    SCOPED_TRACE(flags);
    auto bus = std::make_unique<test_support::FlatRamBus>();
    bus->load(0x1000, std::vector<uint8_t>{0x08, 0xA9, 0x00, 0x28});  // PHP, LDA #0, PLP
    Cpu cpu;
    cpu.pc = 0x1000;
    cpu.s = 0xFF;
    const uint8_t p = static_cast<uint8_t>((flags | status::kUnused) & ~status::kBreak);
    cpu.p = p;
    step(cpu, *bus);
    EXPECT_EQ(bus->ram[0x01FF], p | status::kBreak);
    step(cpu, *bus);  // LDA #0 sets Z, clears N
    bus->ram[0x01FF] = static_cast<uint8_t>(flags);
    step(cpu, *bus);
    EXPECT_EQ(cpu.p, p) << "PLP ignores B and bit 5";
  }
}

}  // namespace

}  // namespace c64::complete
