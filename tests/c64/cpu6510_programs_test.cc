// Tests of whole interpreter runs: how a run starts and ends, the
// instruction bound, and a few small real 6510 programs, hand-assembled, whose
// results are worked out independently of the interpreter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/cpu6510.h"

namespace c64 {

namespace {

struct Poke {
  uint16_t address;
  uint8_t value;
};

class Cpu6510RunTest : public ::testing::Test {
 protected:
  void SetUp() override { attach_c64_memory(machine, *memory); }

  void put(uint16_t at, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) (*memory)[at++] = byte;
  }
  uint8_t& ram(uint16_t address) { return (*memory)[address]; }
  uint8_t& io(uint16_t address) { return machine.io[address - 0xD000]; }

  std::unique_ptr<C64Memory> memory = std::make_unique<C64Memory>();
  C64Machine machine;
};

// Every way a routine returns from its top level, and BRK, which ends the
// run without saving the vectors.
TEST_F(Cpu6510RunTest, EndConditions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at $1000
    uint8_t port;
    uint64_t instructions;
    bool vectors_saved;
    std::vector<Poke> extra = {};
  };
  const Case cases[] = {
      {"RTS", {0x60}, 7, 1, true},
      {"RTI", {0x40}, 7, 1, true},
      {"PLA", {0x68}, 7, 1, true},
      {"PLP", {0x28}, 7, 1, true},
      {"BRK", {0x00}, 7, 1, false},
      // JSR $FFD2 into empty memory: the zero byte there is BRK.
      {"JSR into empty memory", {0x20, 0xD2, 0xFF}, 7, 2, false},
      // PHA; PHA; LDX #$FF; TXS; PLA: SP from $01FD back to $01FF, then $0200.
      {"TXS then PLA", {0x48, 0x48, 0xA2, 0xFF, 0x9A, 0x68}, 7, 5, true},
      // PHP; PLA; RTS: the pull balances the push, the RTS ends.
      {"PHP, PLA, RTS", {0x08, 0x68, 0x60}, 7, 3, true},
      // JSR $1010; RTS, with $1010: RTS.
      {"JSR, RTS, RTS", {0x20, 0x10, 0x10, 0x60}, 7, 3, true, {{0x1010, 0x60}}},
      {"JMP $EA31 with port 7", {0x4C, 0x31, 0xEA}, 7, 1, true},
      {"JMP $EA81 with port 6", {0x4C, 0x81, 0xEA}, 6, 1, true},
      {"JMP ($0314) with port 7", {0x6C, 0x14, 0x03}, 7, 1, true, {{0x0314, 0x31}, {0x0315, 0xEA}}},
      // With bit 1 clear the jump goes to the RAM at $EA31, which holds RTS.
      {"JMP $EA31 with port 4", {0x4C, 0x31, 0xEA}, 4, 2, true, {{0xEA31, 0x60}}},
      {"JMP $EA31 with port 0", {0x4C, 0x31, 0xEA}, 0, 2, true, {{0xEA31, 0x60}}},
      // $02 and $AB are one-byte no-operations: $02 $EA $60 and $AB $EA $60
      // run three instructions each.
      {"$02 $EA RTS", {0x02, 0xEA, 0x60}, 7, 3, true},
      {"$AB $EA RTS", {0xAB, 0xEA, 0x60}, 7, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory->fill(0);
    put(0x1000, c.code);
    for (const Poke& p : c.extra) ram(p.address) = p.value;
    put(0xFFFE, {0x78, 0x56});
    if (ram(0x0314) == 0) put(0x0314, {0x34, 0x12});
    const uint16_t irq_vector = static_cast<uint16_t>(ram(0x0314) | ram(0x0315) << 8);
    machine.saved_irq_vector = 0x1111;
    machine.saved_hw_irq_vector = 0x2222;
    const Run6510Result result = run_6510(machine, c.port, 0, 0, 0, 0x1000);
    EXPECT_EQ(result.status, RunStatus::kReturned);
    EXPECT_EQ(result.instructions, c.instructions);
    EXPECT_EQ(machine.saved_irq_vector, c.vectors_saved ? irq_vector : 0x1111);
    EXPECT_EQ(machine.saved_hw_irq_vector, c.vectors_saved ? 0x5678 : 0x2222);
  }
}

TEST_F(Cpu6510RunTest, RunStartsWithPortRegistersClearFlagsAndFullStack) {
  put(0x1000, {
                  0x8D, 0x05, 0x20,  // STA $2005
                  0x08,              // PHP
                  0x68,              // PLA
                  0x8D, 0x00, 0x20,  // STA $2000
                  0x8E, 0x01, 0x20,  // STX $2001
                  0x8C, 0x02, 0x20,  // STY $2002
                  0xBA,              // TSX
                  0x8E, 0x03, 0x20,  // STX $2003
                  0xA5, 0x01,        // LDA $01
                  0x8D, 0x04, 0x20,  // STA $2004
                  0x60,              // RTS
              });
  ram(0x0001) = 0xFF;
  machine.gate_off_seen[0] = {true, true, true};
  const Run6510Result result = run_6510(machine, 0x35, 0x12, 0x34, 0x56, 0x1000);
  EXPECT_EQ(result.status, RunStatus::kReturned);
  EXPECT_EQ(result.instructions, 11u);
  EXPECT_EQ(ram(0x2005), 0x12);
  EXPECT_EQ(ram(0x2000), 0x00);
  EXPECT_EQ(ram(0x2001), 0x34);
  EXPECT_EQ(ram(0x2002), 0x56);
  EXPECT_EQ(ram(0x2003), 0xFF);
  EXPECT_EQ(ram(0x2004), 0x35);
  EXPECT_EQ(machine.gate_off_seen[0], (std::array<bool, 3>{false, false, false}));
}

TEST_F(Cpu6510RunTest, GateOffSeenDuringOneRun) {
  // LDA #$40; STA $D404; LDA #$41; STA $D404; RTS
  put(0x1000, {0xA9, 0x40, 0x8D, 0x04, 0xD4, 0xA9, 0x41, 0x8D, 0x04, 0xD4, 0x60});
  // LDA #$41; STA $D404; RTS
  put(0x2000, {0xA9, 0x41, 0x8D, 0x04, 0xD4, 0x60});
  EXPECT_EQ(run_6510(machine, 7, 0, 0, 0, 0x1000).status, RunStatus::kReturned);
  EXPECT_TRUE(machine.gate_off_seen[0][0]);
  EXPECT_EQ(io(0xD404), 0x41);
  EXPECT_EQ(run_6510(machine, 7, 0, 0, 0, 0x2000).status, RunStatus::kReturned);
  EXPECT_FALSE(machine.gate_off_seen[0][0]);
}

// PHA; JMP $1000 pushes until SP has gone from $01FF through page 0, wrapped
// to $FFFF and come down to $7FFF, which read as signed lies above $01FF:
// 33280 pushes and 33279 jumps. Pushes in $D000-$DFFF go to the I/O image.
TEST_F(Cpu6510RunTest, PushingWithoutEndWrapsAndEndsBelowHalfway) {
  put(0x1000, {0x48, 0x4C, 0x00, 0x10});
  const Run6510Result result = run_6510(machine, 7, 0x37, 0, 0, 0x1000);
  EXPECT_EQ(result.status, RunStatus::kReturned);
  EXPECT_EQ(result.instructions, 66559u);
  EXPECT_EQ(ram(0x0000), 0x37);
  EXPECT_EQ(ram(0x01FF), 0x37);
  EXPECT_EQ(ram(0x0200), 0x00);
  EXPECT_EQ(ram(0x7FFF), 0x00);
  EXPECT_EQ(ram(0x8000), 0x37);
  EXPECT_EQ(ram(0xD000), 0x00);
  EXPECT_EQ(io(0xD000), 0x37);
  EXPECT_EQ(io(0xDFFF), 0x37);
  EXPECT_EQ(machine.saved_hw_irq_vector, 0x3737);
  EXPECT_EQ(machine.saved_irq_vector, 0x0000);
}

// JSR $1000 at $1000 recurses, two bytes a time, from $01FF down to $7FFF:
// 16640 calls. The pushes go to RAM, also under the I/O area.
TEST_F(Cpu6510RunTest, EndlessRecursionWrapsAndEnds) {
  put(0x1000, {0x20, 0x00, 0x10});
  const Run6510Result result = run_6510(machine, 7, 0, 0, 0, 0x1000);
  EXPECT_EQ(result.status, RunStatus::kReturned);
  EXPECT_EQ(result.instructions, 16640u);
  EXPECT_EQ(ram(0x01FF), 0x10);
  EXPECT_EQ(ram(0x01FE), 0x02);
  EXPECT_EQ(ram(0xD001), 0x10);
  EXPECT_EQ(ram(0xD000), 0x02);
  EXPECT_EQ(io(0xD000), 0x00);
  EXPECT_EQ(io(0xD001), 0x00);
}

TEST_F(Cpu6510RunTest, InstructionBound) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint64_t bound;
    uint16_t status_zero;
    uint64_t instructions;
  };
  const Case cases[] = {
      {"endless loop", {0x4C, 0x00, 0x10}, 1000, false, 1000},
      {"ends on the last allowed instruction", {0xEA, 0xEA, 0x60}, 3, true, 3},
      {"one short", {0xEA, 0xEA, 0x60}, 2, false, 2},
      {"no instruction allowed", {0x60}, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory->fill(0);
    put(0x1000, c.code);
    machine.saved_irq_vector = 0x1111;
    const Run6510Result result = run_6510(machine, 7, 0, 0, 0, 0x1000, c.bound);
    EXPECT_EQ(result.status == RunStatus::kReturned, c.status_zero != 0);
    EXPECT_EQ(result.instructions, c.instructions);
    EXPECT_EQ(machine.saved_irq_vector, c.status_zero ? 0 : 0x1111);
  }
}

TEST_F(Cpu6510RunTest, DefaultBoundIsFiftyMillion) {
  put(0x1000, {0x4C, 0x00, 0x10});  // JMP $1000
  const Run6510Result result = run_6510(machine, 7, 0, 0, 0, 0x1000);
  EXPECT_NE(result.status, RunStatus::kReturned);
  EXPECT_EQ(result.instructions, 50'000'000u);
}

// 8 x 8 bit shift-and-add multiply: $FB times $FC into $FE (high) and $FD.
TEST_F(Cpu6510RunTest, MultiplyProgram) {
  put(0x1000, {
                  0xA9, 0x00,  // $1000 LDA #$00
                  0xA2, 0x08,  // $1002 LDX #$08
                  0x46, 0xFC,  // $1004 loop: LSR $FC
                  0x90, 0x03,  // $1006 BCC skip
                  0x18,        // $1008 CLC
                  0x65, 0xFB,  // $1009 ADC $FB
                  0x6A,        // $100B skip: ROR A
                  0x66, 0xFD,  // $100C ROR $FD
                  0xCA,        // $100E DEX
                  0xD0, 0xF3,  // $100F BNE loop
                  0x85, 0xFE,  // $1011 STA $FE
                  0x60,        // $1013 RTS
              });
  const unsigned pairs[][2] = {{0, 0}, {1, 1}, {13, 11}, {200, 3}, {255, 255}, {128, 2}, {17, 0}};
  for (const auto& pair : pairs) {
    ram(0xFB) = static_cast<uint8_t>(pair[0]);
    ram(0xFC) = static_cast<uint8_t>(pair[1]);
    ram(0xFD) = 0xAA;
    ASSERT_EQ(run_6510(machine, 7, 0, 0, 0, 0x1000).status, RunStatus::kReturned);
    const unsigned product = pair[0] * pair[1];
    EXPECT_EQ(ram(0xFD) | ram(0xFE) << 8, product) << pair[0] << " * " << pair[1];
  }
}

// A four-digit BCD counter at $20 (low) and $21 counted up X times in
// decimal mode.
TEST_F(Cpu6510RunTest, BcdCounterProgram) {
  put(0x1000, {
                  0xF8,        // $1000 SED
                  0x18,        // $1001 loop: CLC
                  0xA5, 0x20,  // $1002 LDA $20
                  0x69, 0x01,  // $1004 ADC #$01
                  0x85, 0x20,  // $1006 STA $20
                  0xA5, 0x21,  // $1008 LDA $21
                  0x69, 0x00,  // $100A ADC #$00
                  0x85, 0x21,  // $100C STA $21
                  0xCA,        // $100E DEX
                  0xD0, 0xF0,  // $100F BNE loop
                  0xD8,        // $1011 CLD
                  0x60,        // $1012 RTS
              });
  auto to_bcd = [](unsigned value) {
    return (value / 1000 % 10) << 12 | (value / 100 % 10) << 8 | (value / 10 % 10) << 4 |
           value % 10;
  };
  struct Case {
    unsigned start;
    unsigned count;  // 1-256; X = 0 counts 256 times
  };
  const Case cases[] = {{0, 200}, {0, 256}, {1234, 200}, {9999, 1}, {9990, 15}, {99, 1}, {89, 11}};
  for (const Case& c : cases) {
    const unsigned start = to_bcd(c.start);
    ram(0x20) = static_cast<uint8_t>(start);
    ram(0x21) = static_cast<uint8_t>(start >> 8);
    ASSERT_EQ(run_6510(machine, 7, 0, static_cast<uint8_t>(c.count), 0, 0x1000).status,
              RunStatus::kReturned);
    EXPECT_EQ(ram(0x20) | ram(0x21) << 8, to_bcd((c.start + c.count) % 10000))
        << c.start << " + " << c.count;
  }
}

// Copies X pages from ($FB) to ($FD) through (indirect),Y.
TEST_F(Cpu6510RunTest, BlockCopyProgram) {
  put(0x1000, {
                  0xA0, 0x00,  // $1000 LDY #$00
                  0xB1, 0xFB,  // $1002 loop: LDA ($FB),Y
                  0x91, 0xFD,  // $1004 STA ($FD),Y
                  0xC8,        // $1006 INY
                  0xD0, 0xF9,  // $1007 BNE loop
                  0xE6, 0xFC,  // $1009 INC $FC
                  0xE6, 0xFE,  // $100B INC $FE
                  0xCA,        // $100D DEX
                  0xD0, 0xF2,  // $100E BNE loop
                  0x60,        // $1010 RTS
              });
  auto pattern = [](unsigned i) { return static_cast<uint8_t>(i * 7 + 3); };
  for (unsigned i = 0; i < 512; ++i) ram(static_cast<uint16_t>(0x3000 + i)) = pattern(i);

  // Two pages of RAM to RAM.
  put(0x00FB, {0x00, 0x30, 0x00, 0x50});
  ASSERT_EQ(run_6510(machine, 7, 0, 2, 0, 0x1000).status, RunStatus::kReturned);
  for (unsigned i = 0; i < 512; ++i) {
    ASSERT_EQ(ram(static_cast<uint16_t>(0x5000 + i)), pattern(i)) << i;
    ASSERT_EQ(ram(static_cast<uint16_t>(0x3000 + i)), pattern(i)) << i;
  }
  EXPECT_EQ(ram(0x4FFF), 0);
  EXPECT_EQ(ram(0x5200), 0);

  // One page into the SID window: slots 0-28 hold the last repetition's
  // bytes, slots 29-31 of each repetition their own; the RAM there stays.
  put(0x00FB, {0x00, 0x30, 0x00, 0xD4});
  ASSERT_EQ(run_6510(machine, 7, 0, 1, 0, 0x1000).status, RunStatus::kReturned);
  for (unsigned slot = 0; slot < 29; ++slot) {
    EXPECT_EQ(io(static_cast<uint16_t>(0xD400 + slot)), pattern(0xE0 + slot)) << slot;
    EXPECT_EQ(io(static_cast<uint16_t>(0xD420 + slot)), 0) << slot;
  }
  for (unsigned offset = 0; offset < 256; offset += 32) {
    for (unsigned slot = 29; slot < 32; ++slot) {
      EXPECT_EQ(io(static_cast<uint16_t>(0xD400 + offset + slot)), pattern(offset + slot));
    }
  }
  EXPECT_EQ(ram(0xD400), 0);
  // The pattern 7i+3 is odd at even offsets: slots 4 and 18 always got the
  // gate bit set, slot 11 always clear.
  EXPECT_EQ(machine.gate_off_seen[0], (std::array<bool, 3>{false, true, false}));

  // With the I/O area switched out the same copy lands in RAM.
  put(0x00FB, {0x00, 0x30, 0x00, 0xD4});
  ASSERT_EQ(run_6510(machine, 3, 0, 1, 0, 0x1000).status, RunStatus::kReturned);
  for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(ram(static_cast<uint16_t>(0xD400 + i)), pattern(i));
}

// An init routine that calls two subroutines, one of which installs an
// interrupt handler in $0314; the handler, started from the saved vector as a
// play run is, ends through the interrupt-exit jump.
TEST_F(Cpu6510RunTest, SubroutinesAndInstalledVectorProgram) {
  put(0x1000, {
                  0x20, 0x10, 0x10,  // $1000 JSR install
                  0x20, 0x20, 0x10,  // $1003 JSR mark
                  0x60,              // $1006 RTS
              });
  put(0x1010, {
                  0x78,              // $1010 install: SEI
                  0xA9, 0x00,        // $1011 LDA #$00
                  0x8D, 0x14, 0x03,  // $1013 STA $0314
                  0xA9, 0x11,        // $1016 LDA #$11
                  0x8D, 0x15, 0x03,  // $1018 STA $0315
                  0x58,              // $101B CLI
                  0x60,              // $101C RTS
              });
  put(0x1020, {
                  0xA9, 0x2A,        // $1020 mark: LDA #$2A
                  0x8D, 0x00, 0x20,  // $1022 STA $2000
                  0x60,              // $1025 RTS
              });
  put(0x1100, {
                  0xEE, 0x01, 0x20,  // $1100 handler: INC $2001
                  0x20, 0x20, 0x10,  // $1103 JSR mark
                  0x4C, 0x31, 0xEA,  // $1106 JMP $EA31
              });
  C64Memory& mem = *memory;
  setup_c64_environment(machine, VideoStandard::kPal);
  const Run6510Result init = run_6510(machine, bank_for_address(0x1000), 3, 3, 3, 0x1000);
  EXPECT_EQ(init.status, RunStatus::kReturned);
  EXPECT_EQ(init.instructions, 1u + 7u + 1u + 3u + 1u);
  EXPECT_EQ(machine.saved_irq_vector, 0x1100);
  EXPECT_EQ(machine.saved_hw_irq_vector, 0xFF48);
  EXPECT_EQ(mem[0x2000], 0x2A);
  // The second JSR's return address, $1005, over the first one's.
  EXPECT_EQ(mem[0x01FF], 0x10);
  EXPECT_EQ(mem[0x01FE], 0x05);

  for (int call = 1; call <= 3; ++call) {
    const Run6510Result play = run_6510(machine, 7, 0, 0, 0, machine.saved_irq_vector);
    EXPECT_EQ(play.status, RunStatus::kReturned);
    EXPECT_EQ(play.instructions, 1u + 1u + 3u + 1u);
    EXPECT_EQ(mem[0x2001], call);
  }
}

}  // namespace

}  // namespace c64
