// Interrupts on the cycle-exact core: the IRQ and NMI sequences (their
// accesses, the stack they leave, the vector), RTI, and the instruction
// after which an interrupt is taken for a line that becomes active at each
// cycle, worked out by hand from the published rule: the processor samples
// the lines at its instruction's last cycle but one (after a held read,
// again); a taken branch that stays in its page samples only before its
// operand; CLI, SEI and PLP change I after their sample, RTI before; an
// NMI edge before the status push of BRK or of an IRQ takes its vector.
//
// Every test program starts at $1000; the IRQ/BRK vector points at $2000
// and the NMI vector at $3000, both handlers NOPs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/c64/complete/recording_bus.h"

namespace c64::complete {

namespace {

constexpr uint8_t kNop = 0xEA;
constexpr uint16_t kIrqHandler = 0x2000;
constexpr uint16_t kNmiHandler = 0x3000;
constexpr uint8_t U = status::kUnused;
constexpr uint8_t B = status::kBreak;
constexpr uint8_t I = status::kInterruptDisable;

struct Rig {
  std::unique_ptr<RecordingBus> bus = std::make_unique<RecordingBus>();
  Cpu cpu;

  Rig(const std::vector<uint8_t>& code, uint8_t p, uint16_t at = 0x1000) {
    for (uint16_t a = 0; a < 0x40; ++a) {
      bus->ram[kIrqHandler + a] = kNop;
      bus->ram[kNmiHandler + a] = kNop;
      bus->ram[at + 0x40u + a] = kNop;
    }
    for (uint8_t byte : code) bus->ram[at++] = byte;
    for (int i = 0; i < 0x20; ++i) bus->ram[at++] = kNop;
    bus->put_word(kIrqVector, kIrqHandler);
    bus->put_word(kNmiVector, kNmiHandler);
    cpu.pc = 0x1000;
    cpu.s = 0xFF;
    cpu.p = p;
  }
};

/// What an interrupt sequence left: its kind, its first cycle, the address
/// and status it pushed.
struct Taken {
  StepKind kind = StepKind::kInstruction;
  uint64_t start = 0;
  uint16_t return_address = 0;
  uint8_t pushed_status = 0;
  uint16_t handler = 0;
};

/// Steps until an interrupt sequence runs (at most `steps` steps).
Taken run_to_interrupt(Rig& rig, int steps = 20) {
  for (int i = 0; i < steps; ++i) {
    const uint64_t start = rig.cpu.cycle;
    const StepKind kind = step(rig.cpu, *rig.bus);
    if (kind == StepKind::kIrq || kind == StepKind::kNmi) {
      const RecordingBus& bus = *rig.bus;
      const uint16_t s = rig.cpu.s;
      Taken taken;
      taken.kind = kind;
      taken.start = start;
      taken.pushed_status = bus.ram[0x0100u + ((s + 1u) & 0xFFu)];
      taken.return_address = static_cast<uint16_t>(bus.ram[0x0100u + ((s + 2u) & 0xFFu)] |
                                                   bus.ram[0x0100u + ((s + 3u) & 0xFFu)] << 8);
      taken.handler = rig.cpu.pc;
      return taken;
    }
  }
  return {};
}

TEST(CompleteCpuInterrupts, IrqSequencePushesPcAndStatusAndTakesTheVector) {
  Rig rig({kNop}, U | status::kNegative | status::kCarry);
  rig.cpu.lines.set_irq_low_from(0);
  EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);
  rig.bus->accesses.clear();
  EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kIrq);
  // Two reads at PC, the pushes (status without B), the vector.
  const std::vector<Access> expected = {
      R(2, 0x1001, kNop), R(3, 0x1001, kNop), W(4, 0x01FF, 0x10), W(5, 0x01FE, 0x01),
      W(6, 0x01FD, 0xA1), R(7, 0xFFFE, 0x00), R(8, 0xFFFF, 0x20),
  };
  EXPECT_EQ(rig.bus->accesses, expected);
  EXPECT_EQ(rig.cpu.pc, kIrqHandler);
  EXPECT_EQ(rig.cpu.s, 0xFC);
  EXPECT_EQ(rig.cpu.p, U | status::kNegative | status::kCarry | I);
  EXPECT_EQ(rig.cpu.cycle, 9u);
}

TEST(CompleteCpuInterrupts, RtiRestoresStatusAndPcAndItsIFlagCountsAtOnce) {
  Rig rig({kNop}, U | status::kCarry);
  rig.bus->ram[kIrqHandler] = 0x40;  // RTI
  rig.cpu.lines.set_irq_low_from(0);
  step(rig.cpu, *rig.bus);  // NOP
  EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kIrq);
  EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);  // RTI
  EXPECT_EQ(rig.cpu.pc, 0x1001);
  EXPECT_EQ(rig.cpu.s, 0xFF);
  EXPECT_EQ(rig.cpu.p, U | status::kCarry);
  EXPECT_EQ(rig.cpu.cycle, 2u + 7u + 6u);
  // The line is still low and RTI cleared I: the IRQ comes again at once,
  // before the instruction at $1001.
  const Taken again = run_to_interrupt(rig, 1);
  EXPECT_EQ(again.kind, StepKind::kIrq);
  EXPECT_EQ(again.return_address, 0x1001);
}

TEST(CompleteCpuInterrupts, TheLineIsSampledAtTheLastCycleButOne) {
  // LDA $3800 (cycles 0-3), then NOPs of two cycles each from cycle 4.
  struct Case {
    uint64_t low_from;
    uint16_t return_address;  // after the instruction the IRQ follows
    uint64_t sequence_start;
  };
  const Case cases[] = {
      {0, 0x1003, 4},  // at LDA's first cycle
      {2, 0x1003, 4},  // at LDA's last cycle but one
      {3, 0x1004, 6},  // at LDA's last cycle: after the next instruction
      {4, 0x1004, 6}, {5, 0x1005, 8}, {6, 0x1005, 8}, {7, 0x1006, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low_from);
    Rig rig({0xAD, 0x00, 0x38}, U);
    rig.cpu.lines.set_irq_low_from(c.low_from);
    const Taken taken = run_to_interrupt(rig);
    EXPECT_EQ(taken.kind, StepKind::kIrq);
    EXPECT_EQ(taken.return_address, c.return_address);
    EXPECT_EQ(taken.start, c.sequence_start);
    EXPECT_EQ(taken.pushed_status & B, 0);
  }
}

TEST(CompleteCpuInterrupts, ATakenBranchInItsPageSamplesOnlyBeforeItsOperand) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint16_t at;
    uint8_t p;
    uint64_t low_from;
    uint16_t return_address;
    uint64_t sequence_start;
  };
  const Case cases[] = {
      // BNE +0 taken (cycles 0-2), then NOPs at $1002 (3-4) and $1003 (5-6).
      {"taken, line low at its first cycle", {0xD0, 0x00}, 0x1000, U, 0, 0x1002, 3},
      {"taken, line low at its second cycle", {0xD0, 0x00}, 0x1000, U, 1, 0x1003, 5},
      {"taken, line low at its last cycle", {0xD0, 0x00}, 0x1000, U, 2, 0x1003, 5},
      {"taken, line low at the next instruction", {0xD0, 0x00}, 0x1000, U, 3, 0x1003, 5},
      // Not taken (Z set): cycles 0-1, then NOPs at $1002 (2-3), $1003 (4-5).
      {"not taken, line low at its first cycle",
       {0xD0, 0x00},
       0x1000,
       U | status::kZero,
       0,
       0x1002,
       2},
      {"not taken, line low at its last cycle",
       {0xD0, 0x00},
       0x1000,
       U | status::kZero,
       1,
       0x1003,
       4},
      // BNE +1 at $10FD to $1100 (cycles 0-3), then NOPs at $1100 (4-5).
      {"across a page, line low at its second cycle", {0xD0, 0x01}, 0x10FD, U, 1, 0x1100, 4},
      {"across a page, line low at its third cycle", {0xD0, 0x01}, 0x10FD, U, 2, 0x1100, 4},
      {"across a page, line low at its last cycle", {0xD0, 0x01}, 0x10FD, U, 3, 0x1101, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.code, c.p, c.at);
    rig.cpu.pc = c.at;
    rig.cpu.lines.set_irq_low_from(c.low_from);
    const Taken taken = run_to_interrupt(rig);
    EXPECT_EQ(taken.kind, StepKind::kIrq);
    EXPECT_EQ(taken.return_address, c.return_address);
    EXPECT_EQ(taken.start, c.sequence_start);
  }
}

TEST(CompleteCpuInterrupts, CliSeiAndPlpChangeIAfterTheirSample) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t p;
    uint64_t low_from;
    uint8_t pulled;  // the byte PLP and RTI find on the stack
    uint16_t return_address;
    uint8_t pushed_i;
  };
  const Case cases[] = {
      // CLI (0-1) samples with I still set; the NOP after it (2-3) sees I clear.
      {"CLI: taken after the next instruction", {0x58}, U | I, 0, 0, 0x1002, 0},
      // NOP (0-1), SEI (2-3) samples with I clear: taken after SEI, pushing I set.
      {"SEI: still taken after it", {kNop, 0x78}, U, 1, 0, 0x1002, I},
      // PLP (0-3) pulls I clear but sampled with I set.
      {"PLP clearing I: taken after the next instruction", {0x28}, U | I, 0, U, 0x1002, 0},
      // PLP pulls I set but sampled with I clear: taken after it.
      {"PLP setting I: still taken after it", {0x28}, U, 0, U | I, 0x1001, I},
      // RTI (0-5) pulls I clear and its sample sees it: taken before the
      // instruction it returns to.
      {"RTI clearing I: taken at once", {0x40}, U | I, 0, U, 0x1100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.code, c.p);
    if (c.code[0] == 0x40) {
      rig.cpu.s = 0xFC;
      rig.bus->put(0x01FD, {c.pulled, 0x00, 0x11});
    } else if (c.code[0] == 0x28) {
      rig.cpu.s = 0xFE;
      rig.bus->ram[0x01FF] = c.pulled;
    }
    rig.cpu.lines.set_irq_low_from(c.low_from);
    const Taken taken = run_to_interrupt(rig);
    EXPECT_EQ(taken.kind, StepKind::kIrq);
    EXPECT_EQ(taken.return_address, c.return_address);
    EXPECT_EQ(taken.pushed_status & I, c.pushed_i);
  }
}

TEST(CompleteCpuInterrupts, IrqIsMaskedByIAndWaitsWhileTheLineStaysLow) {
  // SEI's mask holds for ten NOPs; a CLI lets the waiting IRQ in after the
  // instruction that follows it.
  std::vector<uint8_t> code(10, kNop);
  code.push_back(0x58);  // CLI at $100A
  Rig rig(code, U | I);
  rig.cpu.lines.set_irq_low_from(0);
  const Taken taken = run_to_interrupt(rig, 30);
  EXPECT_EQ(taken.kind, StepKind::kIrq);
  EXPECT_EQ(taken.return_address, 0x100C);
}

TEST(CompleteCpuInterrupts, NmiEdgeIgnoresIAndIsTakenOnce) {
  struct Case {
    uint64_t edge_at;
    uint16_t return_address;
  };
  // NOPs of two cycles from cycle 0.
  const Case cases[] = {{0, 0x1001}, {1, 0x1002}, {2, 0x1002}, {3, 0x1003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge_at);
    Rig rig({}, U | I);
    rig.cpu.lines.set_nmi_edge_at(c.edge_at);
    const Taken taken = run_to_interrupt(rig);
    EXPECT_EQ(taken.kind, StepKind::kNmi);
    EXPECT_EQ(taken.handler, kNmiHandler);
    EXPECT_EQ(taken.return_address, c.return_address);
    EXPECT_EQ(taken.pushed_status & B, 0);
    EXPECT_EQ(rig.cpu.lines.nmi_edge_at(), kNever);
    // The edge is spent: the handler runs on.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);
  }
}

TEST(CompleteCpuInterrupts, NmiComesBeforeAnIrqPendingAtTheSameTime) {
  Rig rig({}, U);
  rig.cpu.lines.set_irq_low_from(0);
  rig.cpu.lines.set_nmi_edge_at(0);
  const Taken taken = run_to_interrupt(rig);
  EXPECT_EQ(taken.kind, StepKind::kNmi);
  EXPECT_EQ(taken.handler, kNmiHandler);
  // The NMI sequence set I, so the IRQ waits for the handler's RTI.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);
}

TEST(CompleteCpuInterrupts, NmiBeforeTheStatusPushTakesOverBrkAndIrq) {
  // BRK at $1000: cycles 0-1 fetch, 2-4 push PCH, PCL and status, 5-6 the
  // vector. An IRQ sequence after a NOP (0-1) runs at cycles 2-8 the same way.
  struct Case {
    const char* what;
    bool brk;
    uint64_t edge_at;
    uint16_t handler;      // where the sequence went
    uint8_t pushed_break;  // B in the status it pushed
    bool nmi_after_first;  // the NMI is taken after the handler's first instruction
  };
  const Case cases[] = {
      {"BRK, edge at its first cycle", true, 0, kNmiHandler, B, false},
      {"BRK, edge at its PCL push", true, 3, kNmiHandler, B, false},
      {"BRK, edge at its status push", true, 4, kIrqHandler, B, true},
      {"BRK, edge at its last cycle", true, 6, kIrqHandler, B, true},
      {"IRQ, edge at its PCL push", false, 5, kNmiHandler, 0, false},
      {"IRQ, edge at its status push", false, 6, kIrqHandler, 0, true},
      {"IRQ, edge at its last cycle", false, 8, kIrqHandler, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.brk ? std::vector<uint8_t>{0x00, kNop} : std::vector<uint8_t>{kNop}, U);
    if (!c.brk) rig.cpu.lines.set_irq_low_from(0);
    rig.cpu.lines.set_nmi_edge_at(c.edge_at);
    if (!c.brk) step(rig.cpu, *rig.bus);  // the NOP
    const StepKind kind = step(rig.cpu, *rig.bus);
    EXPECT_EQ(rig.cpu.cycle, c.brk ? 7u : 9u);
    EXPECT_EQ(rig.cpu.pc, c.handler);
    const uint8_t pushed = rig.bus->ram[0x01FD];
    EXPECT_EQ(pushed & B, c.pushed_break);
    if (c.brk) {
      EXPECT_EQ(kind, StepKind::kInstruction);
    } else {
      EXPECT_EQ(kind, c.handler == kNmiHandler ? StepKind::kNmi : StepKind::kIrq);
    }
    EXPECT_EQ(rig.cpu.lines.nmi_edge_at(), c.nmi_after_first ? c.edge_at : kNever);
    if (c.nmi_after_first) {
      EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);  // the handler's NOP
      EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kNmi);
      EXPECT_EQ(rig.bus->ram[0x01FB], 0x01) << "the NMI returns into the IRQ handler";
    }
  }
}

TEST(CompleteCpuInterrupts, AHeldLastReadSamplesTheLinesAfterTheHold) {
  // The first NOP's second cycle (a read at 1) is held until 10: the sample
  // is then the cycle before 10. The next NOP runs at 11-12.
  struct Case {
    uint64_t low_from;
    uint16_t return_address;
  };
  const Case cases[] = {{5, 0x1001}, {9, 0x1001}, {10, 0x1002}, {11, 0x1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low_from);
    Rig rig({kNop}, U);
    rig.bus->holds.push_back({1, 10});
    rig.cpu.lines.set_irq_low_from(c.low_from);
    const Taken taken = run_to_interrupt(rig);
    EXPECT_EQ(taken.kind, StepKind::kIrq);
    EXPECT_EQ(taken.return_address, c.return_address);
    ASSERT_GE(rig.bus->accesses.size(), 2u);
    EXPECT_EQ(rig.bus->accesses[0], R(0, 0x1000, kNop));
    EXPECT_EQ(rig.bus->accesses[1], R(10, 0x1001, kNop));
  }
}

TEST(CompleteCpuInterrupts, TheSampleComesAfterTheLastAccessButOne) {
  // The hook releases the line when the program touches $D019.
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    bool taken;
  };
  const Case cases[] = {
      // LDA $D019 reads at its last cycle: the line was low at the sample before.
      {"released by the last access", {0xAD, 0x19, 0xD0}, true},
      // INC $D019 writes the old value at its last cycle but one.
      {"released by the access before the sample", {0xEE, 0x19, 0xD0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.code, U);
    Cpu& cpu = rig.cpu;
    cpu.lines.set_irq_low_from(0);
    rig.bus->after_access = [&cpu](const Access& access) {
      if (access.address == 0xD019) cpu.lines.set_irq_low_from(kNever);
    };
    EXPECT_EQ(step(rig.cpu, *rig.bus), StepKind::kInstruction);
    EXPECT_EQ(rig.cpu.pending, c.taken ? PendingInterrupt::kIrq : PendingInterrupt::kNone);
    EXPECT_EQ(step(rig.cpu, *rig.bus), c.taken ? StepKind::kIrq : StepKind::kInstruction);
  }
}

}  // namespace

}  // namespace c64::complete
