// Tests of the complete C64 as one record (machine.h): the power-on through
// our ROM, the stops it reports, and the idle-loop skip, which must leave
// the machine exactly as stepping every instruction does. The programs are
// a few bytes of 6510 code each, encoded here by hand from the opcode
// table; they run on a machine powered on as a song start finds it.
#include "c64/complete/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/complete/rom.h"

namespace c64::complete {
namespace {

/// The bytes of a program and where they go.
struct Code {
  uint16_t address;
  std::vector<uint8_t> bytes;
};

void put(Machine& machine, const Code& code) {
  uint16_t at = code.address;
  for (const uint8_t byte : code.bytes) machine.bus.ram[at++] = byte;
}

void put_word(Machine& machine, uint16_t address, uint16_t value) {
  machine.bus.ram[address] = static_cast<uint8_t>(value);
  machine.bus.ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

std::unique_ptr<Machine> powered_on(VideoStandard standard = VideoStandard::kPal) {
  auto machine = std::make_unique<Machine>();
  BusConfig config;
  config.standard = standard;
  EXPECT_TRUE(power_on(*machine, config));
  return machine;
}

/// A write to the I/O area as the processor would make it now.
void poke_io(Machine& machine, uint16_t address, uint8_t value) {
  machine.bus.write(address, value, machine.cpu.cycle);
  ++machine.cpu.cycle;
}

TEST(CompleteMachine, PowerOnEndsOurResetAndConnectsTheLines) {
  struct Case {
    VideoStandard standard;
    uint8_t pal_flag;
    uint16_t timer;
    const char* description;
  };
  const Case cases[] = {
      {VideoStandard::kPal, 1, 0x4025, "complete C64, PAL (6569 video, 6526 CIAs)"},
      {VideoStandard::kNtsc, 0, 0x4295, "complete C64, NTSC (6567R8 video, 6526 CIAs)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const auto machine = powered_on(c.standard);
    const Cpu& cpu = machine->cpu;
    EXPECT_FALSE(cpu.jammed);
    EXPECT_EQ(cpu.pc, rom_address::kResetDone);
    EXPECT_LE(cpu.cycle, kResetCycleBound);
    EXPECT_EQ(machine->bus.ram[kPalFlagAddress], c.pal_flag);
    EXPECT_EQ(read_port(cpu.port, 1, cpu.cycle), 0x37);
    // CIA 1's 1/60 s interrupt is on: its first underflow, timer + 1
    // cycles apart, is published on the IRQ line within one period.
    const uint64_t irq = cpu.lines.irq_low_from();
    EXPECT_GT(irq, cpu.cycle);
    EXPECT_LE(irq, cpu.cycle + c.timer + 2);
    EXPECT_EQ(cpu.lines.nmi_edge_at(), kNever);
    EXPECT_EQ(std::string(machine_description(c.standard)), c.description);
  }
}

TEST(CompleteMachine, JamOpcodesStopTheProcessorAndAreReportedWithTheirAddress) {
  const uint8_t jams[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
  for (const uint8_t jam : jams) {
    SCOPED_TRACE(static_cast<int>(jam));
    const auto machine = powered_on();
    put(*machine, {0x1000, {0xEA, 0xEA, jam}});  // NOP NOP JAM
    machine->cpu.pc = 0x1000;
    const MachineRun first = run_machine(*machine, machine->cpu.cycle + 1000);
    EXPECT_EQ(first.stop, MachineStop::kJam);
    EXPECT_EQ(first.address, 0x1002);
    EXPECT_EQ(first.opcode, jam);
    // Stopped it stays, and says so again.
    const MachineRun again = run_machine(*machine, machine->cpu.cycle + 1000);
    EXPECT_EQ(again.stop, MachineStop::kJam);
    EXPECT_EQ(again.cycle, first.cycle);
  }
}

TEST(CompleteMachine, BrkThroughTheDefaultVectorIsReportedWithTheBrksAddress) {
  // NOP; BRK at $1001, with the reset's vectors: $FFFE -> $FF48 -> ($0316)
  // = $FE66.
  const auto machine = powered_on();
  put(*machine, {0x1000, {0xEA, 0x00, 0xEA}});
  machine->cpu.pc = 0x1000;
  const MachineRun run = run_machine(*machine, machine->cpu.cycle + 1000);
  EXPECT_EQ(run.stop, MachineStop::kBrkWithoutHandler);
  EXPECT_EQ(run.address, 0x1001);
  EXPECT_EQ(run.opcode, 0x00);
}

TEST(CompleteMachine, BrkWithAHandlerOfTheTunesOwnRunsOn) {
  struct Case {
    const char* what;
    uint8_t port;  // $01: the KERNAL shown or not
  };
  const Case cases[] = {{"through $0316", 0x37}, {"through the RAM at $FFFE", 0x35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto machine = powered_on();
    // $1000: BRK, pad; $1002: JMP $1002. The handler at $2000 counts in
    // $02 and returns past the pad: PLA TAY PLA TAX PLA RTI after our
    // IRQ entry's pushes, or RTI alone from the RAM vector.
    put(*machine, {0x1000, {0x00, 0xEA, 0x4C, 0x02, 0x10}});
    if (c.port == 0x37) {
      put(*machine, {0x2000, {0xE6, 0x02, 0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}});
      put_word(*machine, ram_vector::kBrk, 0x2000);
    } else {
      put(*machine, {0x2000, {0xE6, 0x02, 0x40}});
      put_word(*machine, kIrqVector, 0x2000);
    }
    set_port(machine->cpu, machine->bus, 0x2F, c.port);
    machine->cpu.pc = 0x1000;
    const MachineRun run = run_machine(*machine, machine->cpu.cycle + 1000);
    EXPECT_EQ(run.stop, MachineStop::kDeadline);
    EXPECT_EQ(machine->bus.ram[0x02], 1);
    EXPECT_EQ(machine->cpu.pc, 0x1002);
  }
}

// --- the idle-loop skip -------------------------------------------------

/// The IRQ handler behind $0314 (our IRQ entry pushed A, X, Y): it
/// acknowledges CIA 1 and the VIC-II, counts in $C100, sets the flag
/// $C101, writes the count to the SID, and ends through $EA81.
const Code kIrqHandler = {0xC000,
                          {
                              0xAD, 0x0D, 0xDC,  // LDA $DC0D
                              0xA9, 0x0F,        // LDA #$0F
                              0x8D, 0x19, 0xD0,  // STA $D019
                              0xEE, 0x00, 0xC1,  // INC $C100
                              0xEE, 0x01, 0xC1,  // INC $C101
                              0xAD, 0x00, 0xC1,  // LDA $C100
                              0x8D, 0x00, 0xD4,  // STA $D400
                              0x4C, 0x81, 0xEA,  // JMP $EA81
                          }};

/// The NMI handler behind $0318 (our NMI entry only sets I): it
/// acknowledges CIA 2 and counts in $C102.
const Code kNmiHandler = {0xC080,
                          {
                              0x48,              // PHA
                              0xAD, 0x0D, 0xDD,  // LDA $DD0D
                              0xEE, 0x02, 0xC1,  // INC $C102
                              0x68,              // PLA
                              0x40,              // RTI
                          }};

/// A main program starting at $1000 and how the interrupts are set up.
struct IdleCase {
  const char* what;
  std::vector<Code> code;
  /// CIA 1 timer A's latch for the 60 Hz interrupt our reset started (0:
  /// left as it is), and CIA 2 timer A's latch for an NMI (0: none).
  uint16_t irq_timer;
  uint16_t nmi_timer;
  /// The VIC-II's raster interrupt at this line instead of CIA 1's (0:
  /// none).
  uint16_t raster_line;
  /// The screen off ($D011 = $0B): no bad lines.
  bool screen_off;
  /// Whether the loop is idle, so that the skip must have passed over a
  /// good part of the time.
  bool idle;
};

const IdleCase kIdleCases[] = {
    {"JMP to itself, CIA 1 interrupts", {{0x1000, {0x58, 0x4C, 0x01, 0x10}}}, 0, 0, 0, false, true},
    {"JMP to itself, no bad lines", {{0x1000, {0x58, 0x4C, 0x01, 0x10}}}, 0x1234, 0, 0, true, true},
    {"branch to itself (CLV; BVC *)",
     {{0x1000, {0x58, 0xB8, 0x50, 0xFE}}},
     0x0800,
     0,
     0,
     false,
     true},
    // Waits for the flag the handler sets, counts, clears it, waits again.
    {"polling a flag in RAM",
     {{0x1000,
       {0x58,              // CLI
        0xAD, 0x01, 0xC1,  // loop: LDA $C101
        0xF0, 0xFB,        //       BEQ loop
        0xEE, 0x03, 0xC1,  //       INC $C103
        0xA9, 0x00,        //       LDA #0
        0x8D, 0x01, 0xC1,  //       STA $C101
        0x4C, 0x01, 0x10}}},
     0x0C00,
     0,
     0,
     false,
     true},
    // A subroutine call (pushes and pulls the same return address each
    // time) and a read of CIA 1's port B, which no key changes.
    {"a JSR and CIA 1's port in the loop",
     {{0x1000,
       {0x58,              // CLI
        0x20, 0x00, 0x11,  // loop: JSR $1100
        0xAD, 0x01, 0xDC,  //       LDA $DC01
        0xC9, 0xFF,        //       CMP #$FF
        0xF0, 0xF6,        //       BEQ loop
        0x02}},            //       JAM
      {0x1100,
       {0xAD, 0x01, 0xC1,  // LDA $C101
        0x60}}},           // RTS
     0x0A00,
     0,
     0,
     false,
     true},
    {"raster interrupt, JMP to itself",
     {{0x1000, {0x58, 0x4C, 0x01, 0x10}}},
     0,
     0,
     0x080,
     false,
     true},
    {"NMIs from CIA 2, I set", {{0x1000, {0x78, 0x4C, 0x01, 0x10}}}, 0, 0x0400, 0, false, true},
    // Not idle: the loop writes a new value each time, or reads the raster.
    {"a loop that counts",
     {{0x1000, {0x58, 0xEE, 0x04, 0xC1, 0x4C, 0x01, 0x10}}},
     0,
     0,
     0,
     false,
     false},
    {"a loop that reads the raster",
     {{0x1000, {0x58, 0xAD, 0x12, 0xD0, 0x4C, 0x01, 0x10}}},
     0,
     0,
     0,
     false,
     false},
};

std::unique_ptr<Machine> idle_case_machine(const IdleCase& c, bool skip) {
  auto machine = powered_on();
  machine->idle_skip = skip;
  put(*machine, kIrqHandler);
  put(*machine, kNmiHandler);
  for (const Code& code : c.code) put(*machine, code);
  put_word(*machine, ram_vector::kIrq, kIrqHandler.address);
  put_word(*machine, ram_vector::kNmi, kNmiHandler.address);
  // The compare line's bit 8 cleared (our reset left line $137), the
  // screen on or off.
  poke_io(*machine, 0xD011, c.screen_off ? 0x0B : 0x1B);
  if (c.irq_timer != 0) {
    poke_io(*machine, 0xDC04, static_cast<uint8_t>(c.irq_timer));
    poke_io(*machine, 0xDC05, static_cast<uint8_t>(c.irq_timer >> 8));
  }
  if (c.raster_line != 0) {
    poke_io(*machine, 0xDC0D, 0x01);  // CIA 1's interrupt off
    poke_io(*machine, 0xD012, static_cast<uint8_t>(c.raster_line));
    poke_io(*machine, 0xD01A, 0x01);
  }
  if (c.nmi_timer != 0) {
    poke_io(*machine, 0xDD04, static_cast<uint8_t>(c.nmi_timer));
    poke_io(*machine, 0xDD05, static_cast<uint8_t>(c.nmi_timer >> 8));
    poke_io(*machine, 0xDD0D, 0x81);
    poke_io(*machine, 0xDD0E, 0x11);  // load and start, continuous
  }
  machine->cpu.pc = 0x1000;
  return machine;
}

/// A CIA as an access at `cycle` would find it.
Cia cia_at(const Cia& cia, uint64_t cycle) {
  Cia copy = cia;
  advance_cia(copy, cycle);
  return copy;
}

void expect_same_cia(const Cia& a, const Cia& b, uint64_t cycle) {
  const Cia x = cia_at(a, cycle);
  const Cia y = cia_at(b, cycle);
  for (const auto& [p, q] :
       {std::pair{&x.timer_a, &y.timer_a}, std::pair{&x.timer_b, &y.timer_b}}) {
    EXPECT_EQ(p->counter, q->counter);
    EXPECT_EQ(p->latch, q->latch);
    EXPECT_EQ(p->control, q->control);
    EXPECT_EQ(p->last_underflow, q->last_underflow);
  }
  EXPECT_EQ(x.interrupt_flags, y.interrupt_flags);
  EXPECT_EQ(x.interrupt_mask, y.interrupt_mask);
  EXPECT_EQ(x.line_low_from, y.line_low_from);
  EXPECT_EQ(x.tod.time, y.tod.time);
}

void expect_same_machine(const Machine& a, const Machine& b) {
  EXPECT_EQ(a.cpu.cycle, b.cpu.cycle);
  EXPECT_EQ(a.cpu.pc, b.cpu.pc);
  EXPECT_EQ(a.cpu.a, b.cpu.a);
  EXPECT_EQ(a.cpu.x, b.cpu.x);
  EXPECT_EQ(a.cpu.y, b.cpu.y);
  EXPECT_EQ(a.cpu.s, b.cpu.s);
  EXPECT_EQ(a.cpu.p, b.cpu.p);
  EXPECT_EQ(a.cpu.pending, b.cpu.pending);
  EXPECT_EQ(a.cpu.lines.irq_low_from(), b.cpu.lines.irq_low_from());
  EXPECT_EQ(a.cpu.lines.nmi_edge_at(), b.cpu.lines.nmi_edge_at());
  EXPECT_TRUE(a.bus.ram == b.bus.ram);
  ASSERT_EQ(a.bus.sid_writes.size(), b.bus.sid_writes.size());
  for (size_t i = 0; i < a.bus.sid_writes.size(); ++i) {
    EXPECT_EQ(a.bus.sid_writes[i].cycle, b.bus.sid_writes[i].cycle);
    EXPECT_EQ(a.bus.sid_writes[i].value, b.bus.sid_writes[i].value);
  }
  const Vic& v = a.bus.vic;
  const Vic& w = b.bus.vic;
  EXPECT_TRUE(v.registers == w.registers);
  EXPECT_EQ(v.flags, w.flags);
  EXPECT_EQ(v.line_low_from, w.line_low_from);
  EXPECT_EQ(v.hold_from, w.hold_from);
  EXPECT_EQ(v.hold_to, w.hold_to);
  EXPECT_EQ(v.bad_line_frame, w.bad_line_frame);
  expect_same_cia(a.bus.cia1, b.bus.cia1, a.cpu.cycle);
  expect_same_cia(a.bus.cia2, b.bus.cia2, a.cpu.cycle);
}

TEST(CompleteMachineIdleSkip, LeavesTheMachineAsSteppingEveryInstructionDoes) {
  // Deadlines of all sizes, from within an instruction to several frames.
  const uint64_t steps[] = {1, 2, 3, 50, 127, 500, 5000, 19656, 7, 40000, 100000, 1, 250000};
  for (const IdleCase& c : kIdleCases) {
    SCOPED_TRACE(c.what);
    const auto skipping = idle_case_machine(c, true);
    const auto stepping = idle_case_machine(c, false);
    uint64_t deadline = skipping->cpu.cycle;
    const uint64_t start = deadline;
    for (const uint64_t step : steps) {
      deadline += step;
      const MachineRun a = run_machine(*skipping, deadline);
      const MachineRun b = run_machine(*stepping, deadline);
      ASSERT_EQ(a.stop, MachineStop::kDeadline);
      ASSERT_EQ(b.stop, MachineStop::kDeadline);
      expect_same_machine(*skipping, *stepping);
      if (testing::Test::HasFailure()) return;
    }
    // The handlers ran, and the skip passed over a good part of an idle
    // loop's time (it finds a loop at a look that meets its jump back) and
    // none of a busy one's.
    const uint8_t interrupts = skipping->bus.ram[0xC100] | skipping->bus.ram[0xC102];
    EXPECT_GT(interrupts, 0);
    EXPECT_EQ(stepping->idle_counts.skips, 0u);
    const uint64_t total = skipping->cpu.cycle - start;
    if (c.idle) {
      EXPECT_GT(skipping->idle_counts.cycles_skipped, total / 4);
    } else {
      EXPECT_EQ(skipping->idle_counts.cycles_skipped, 0u);
    }
  }
}

}  // namespace
}  // namespace c64::complete
