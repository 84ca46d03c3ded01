// What the undocumented opcodes and decimal mode compute, one instruction
// at a time on chosen operands: results and flags worked out by hand from
// the published descriptions of the NMOS chip (each case's comment shows the
// working). Also the twelve JAM opcodes, which stop the processor.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/c64/complete/recording_bus.h"

namespace c64::complete {

namespace {

constexpr uint8_t N = status::kNegative;
constexpr uint8_t V = status::kOverflow;
constexpr uint8_t D = status::kDecimal;
constexpr uint8_t Z = status::kZero;
constexpr uint8_t C = status::kCarry;

struct Poke {
  uint16_t address;
  uint8_t value;
};

struct Registers {
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t s = 0xFF;
  uint8_t flags = 0;  ///< N V D I Z C; bit 5 is added
};

struct OperationCase {
  const char* name;
  std::vector<uint8_t> code;  ///< at $1000
  Registers in;
  Registers out;
  std::vector<Poke> before = {};
  std::vector<Poke> after = {};
};

void run_cases(const std::vector<OperationCase>& cases) {
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_unique<RecordingBus>();
    uint16_t address = 0x1000;
    for (uint8_t byte : c.code) bus->ram[address++] = byte;
    for (const Poke& poke : c.before) bus->ram[poke.address] = poke.value;
    Cpu cpu;
    cpu.pc = 0x1000;
    cpu.a = c.in.a;
    cpu.x = c.in.x;
    cpu.y = c.in.y;
    cpu.s = c.in.s;
    cpu.p = static_cast<uint8_t>(status::kUnused | c.in.flags);
    ASSERT_EQ(step(cpu, *bus), StepKind::kInstruction);
    EXPECT_EQ(cpu.pc, 0x1000 + c.code.size());
    EXPECT_EQ(cpu.a, c.out.a) << "A";
    EXPECT_EQ(cpu.x, c.out.x) << "X";
    EXPECT_EQ(cpu.y, c.out.y) << "Y";
    EXPECT_EQ(cpu.s, c.out.s) << "S";
    EXPECT_EQ(cpu.p, status::kUnused | c.out.flags) << "P";
    for (const Poke& poke : c.after) {
      EXPECT_EQ(bus->ram[poke.address], poke.value) << "at " << poke.address;
    }
  }
}

TEST(CompleteCpuOperations, CombinedReadModifyWriteOpcodes) {
  run_cases({
      // SLO: ASL $81 = $02, C from bit 7; A = $01 | $02.
      {"SLO shifts into C and ORs",
       {0x07, 0x80},
       {.a = 0x01},
       {.a = 0x03, .flags = C},
       {{0x80, 0x81}},
       {{0x80, 0x02}}},
      {"SLO of zero sets Z",
       {0x07, 0x80},
       {.a = 0x00, .flags = C},
       {.a = 0x00, .flags = Z},
       {{0x80, 0x00}},
       {{0x80, 0x00}}},
      // RLA: ROL $C1 with C = 1 is $83, C = 1; A = $FF & $83.
      {"RLA rotates the carry in and ANDs",
       {0x27, 0x80},
       {.a = 0xFF, .flags = C},
       {.a = 0x83, .flags = N | C},
       {{0x80, 0xC1}},
       {{0x80, 0x83}}},
      // ROL $40 = $80, C = 0; $0F & $80 = 0.
      {"RLA to zero",
       {0x27, 0x80},
       {.a = 0x0F},
       {.a = 0x00, .flags = Z},
       {{0x80, 0x40}},
       {{0x80, 0x80}}},
      // SRE: LSR $03 = $01, C = 1; A = $F0 ^ $01.
      {"SRE shifts right and EORs",
       {0x47, 0x80},
       {.a = 0xF0},
       {.a = 0xF1, .flags = N | C},
       {{0x80, 0x03}},
       {{0x80, 0x01}}},
      // RRA: ROR $02 with C = 1 is $81, C = 0; $10 + $81 + 0 = $91.
      {"RRA rotates, then adds with the carry it shifted out",
       {0x67, 0x80},
       {.a = 0x10, .flags = C},
       {.a = 0x91, .flags = N},
       {{0x80, 0x02}},
       {{0x80, 0x81}}},
      // ROR $03 = $01, C = 1; $7F + $01 + 1 = $81: two positives give a negative.
      {"RRA overflows",
       {0x67, 0x80},
       {.a = 0x7F},
       {.a = 0x81, .flags = N | V},
       {{0x80, 0x03}},
       {{0x80, 0x01}}},
      // ROR $12 with C = 1 is $89, C = 0; decimal $10 + $89: digits 9 and 9, no carry.
      {"RRA adds in decimal mode",
       {0x67, 0x80},
       {.a = 0x10, .flags = D | C},
       {.a = 0x99, .flags = N | D},
       {{0x80, 0x12}},
       {{0x80, 0x89}}},
      // DCP: $10 - 1 = $0F; compare A = $0F with it.
      {"DCP decrements and compares equal",
       {0xC7, 0x80},
       {.a = 0x0F},
       {.a = 0x0F, .flags = Z | C},
       {{0x80, 0x10}},
       {{0x80, 0x0F}}},
      // $00 - 1 = $FF; $01 - $FF = $02 with a borrow.
      {"DCP wraps and compares below",
       {0xC7, 0x80},
       {.a = 0x01, .flags = C},
       {.a = 0x01},
       {{0x80, 0x00}},
       {{0x80, 0xFF}}},
      // ISC: $0F + 1 = $10; $20 - $10 - 0.
      {"ISC increments and subtracts",
       {0xE7, 0x80},
       {.a = 0x20, .flags = C},
       {.a = 0x10, .flags = C},
       {{0x80, 0x0F}},
       {{0x80, 0x10}}},
      // $FF + 1 = $00; $00 - $00 - 1 (borrow) = $FF.
      {"ISC borrows",
       {0xE7, 0x80},
       {.a = 0x00},
       {.a = 0xFF, .flags = N},
       {{0x80, 0xFF}},
       {{0x80, 0x00}}},
      // $08 + 1 = $09; decimal 20 - 09 = 11, the flags from binary $20 - $09 = $17.
      {"ISC subtracts in decimal mode",
       {0xE7, 0x80},
       {.a = 0x20, .flags = D | C},
       {.a = 0x11, .flags = D | C},
       {{0x80, 0x08}},
       {{0x80, 0x09}}},
      {"SLO abs,Y",
       {0x1B, 0x00, 0x20},
       {.a = 0x10, .y = 0x05},
       {.a = 0x50, .y = 0x05},
       {{0x2005, 0x20}},
       {{0x2005, 0x40}}},
      {"ISC (zp),Y",
       {0xF3, 0x80},
       {.a = 0x05, .y = 0x01, .flags = C},
       {.a = 0x03, .y = 0x01, .flags = C},
       {{0x80, 0x00}, {0x81, 0x30}, {0x3001, 0x01}},
       {{0x3001, 0x02}}},
  });
}

TEST(CompleteCpuOperations, CombinedLoadsAndStores) {
  run_cases({
      {"LAX loads A and X", {0xA7, 0x80}, {}, {.a = 0x80, .x = 0x80, .flags = N}, {{0x80, 0x80}}},
      {"LAX abs,Y",
       {0xBF, 0x00, 0x20},
       {.y = 0x02},
       {.a = 0x00, .x = 0x00, .y = 0x02, .flags = Z},
       {{0x2002, 0x00}}},
      {"SAX stores A & X and leaves the flags",
       {0x87, 0x80},
       {.a = 0xF0, .x = 0x3C, .flags = N | Z},
       {.a = 0xF0, .x = 0x3C, .flags = N | Z},
       {},
       {{0x80, 0x30}}},
      {"SAX zp,Y",
       {0x97, 0x80},
       {.a = 0xFF, .x = 0x0F, .y = 0x01},
       {.a = 0xFF, .x = 0x0F, .y = 0x01},
       {},
       {{0x81, 0x0F}}},
      // LAS: $5F & S $F3 = $53 into A, X and S.
      {"LAS ANDs memory with S into A, X and S",
       {0xBB, 0x00, 0x20},
       {.y = 0x01, .s = 0xF3},
       {.a = 0x53, .x = 0x53, .y = 0x01, .s = 0x53},
       {{0x2001, 0x5F}}},
  });
}

TEST(CompleteCpuOperations, UndocumentedImmediateOpcodes) {
  run_cases({
      {"ANC copies N into C", {0x0B, 0x81}, {.a = 0xFF}, {.a = 0x81, .flags = N | C}},
      {"ANC ($2B) clears C", {0x2B, 0x7F}, {.a = 0xFF, .flags = C}, {.a = 0x7F}},
      // ALR: $FF & $03 = $03, LSR: $01, C = 1.
      {"ALR ANDs, then shifts right", {0x4B, 0x03}, {.a = 0xFF}, {.a = 0x01, .flags = C}},
      {"ALR to zero", {0x4B, 0xFE}, {.a = 0x01, .flags = C}, {.a = 0x00, .flags = Z}},
      // ARR (binary): $FF & $FF rotated right with C = 1 is $FF; C = bit 6,
      // V = bit 6 ^ bit 5 = 0.
      {"ARR carries bit 6", {0x6B, 0xFF}, {.a = 0xFF, .flags = C}, {.a = 0xFF, .flags = N | C}},
      // $C0 >> 1 = $60: bits 6 and 5 set, so C = 1, V = 0.
      {"ARR $60", {0x6B, 0xC0}, {.a = 0xFF}, {.a = 0x60, .flags = C}},
      // $80 >> 1 = $40: C = 1, V = 1.
      {"ARR $40", {0x6B, 0x80}, {.a = 0xFF}, {.a = 0x40, .flags = V | C}},
      // $40 >> 1 = $20: C = 0, V = 1.
      {"ARR $20", {0x6B, 0x40}, {.a = 0xFF}, {.a = 0x20, .flags = V}},
      // ARR (decimal): $FF rotated with C = 0 is $7F (N = old C = 0, V = bit 6
      // of $FF ^ $7F = 0); low digit F + 1 > 5: $75; high digit F0 + 10 > 50:
      // $75 + $60 = $D5 with C = 1.
      {"ARR adjusts both digits in decimal mode",
       {0x6B, 0xFF},
       {.a = 0xFF, .flags = D},
       {.a = 0xD5, .flags = D | C}},
      // $05 rotated with C = 1 is $82 (N = 1, V = bit 6 of $05 ^ $82 = 0);
      // low digit 5 + 1 > 5: $88; high digit 0: C = 0.
      {"ARR adjusts the low digit in decimal mode",
       {0x6B, 0x05},
       {.a = 0x05, .flags = D | C},
       {.a = 0x88, .flags = N | D}},
      // SBX: (A & X) - #imm into X, C as a compare's, no borrow in.
      {"SBX subtracts from A & X",
       {0xCB, 0x10},
       {.a = 0xF0, .x = 0x3C},
       {.a = 0xF0, .x = 0x20, .flags = C}},
      {"SBX borrows",
       {0xCB, 0x10},
       {.a = 0xFF, .x = 0x0F, .flags = C},
       {.a = 0xFF, .x = 0xFF, .flags = N}},
      {"SBX ignores decimal mode",
       {0xCB, 0x01},
       {.a = 0xFF, .x = 0x19, .flags = D},
       {.a = 0xFF, .x = 0x18, .flags = D | C}},
      {"SBC $EB is SBC #", {0xEB, 0x10}, {.a = 0x50, .flags = C}, {.a = 0x40, .flags = C}},
      // ANE: A = (A | $EE) & X & #imm, with our constant $EE.
      {"ANE mixes in the constant",
       {0x8B, 0xFF},
       {.a = 0x00, .x = 0xFF},
       {.a = 0xEE, .x = 0xFF, .flags = N}},
      {"ANE with A = $FF does not depend on the constant",
       {0x8B, 0x3C},
       {.a = 0xFF, .x = 0x0F},
       {.a = 0x0C, .x = 0x0F}},
      // LXA: A = X = (A | $EE) & #imm.
      {"LXA mixes in the constant", {0xAB, 0xFF}, {.a = 0x00}, {.a = 0xEE, .x = 0xEE, .flags = N}},
      {"LXA with A = $FF", {0xAB, 0x5A}, {.a = 0xFF, .x = 0x01}, {.a = 0x5A, .x = 0x5A}},
      {"LXA #0", {0xAB, 0x00}, {.a = 0x12, .x = 0x34}, {.a = 0x00, .x = 0x00, .flags = Z}},
  });
}

TEST(CompleteCpuOperations, StoresOfTheHighByteAndOne) {
  run_cases({
      // H + 1 = $21 for base $2010.
      {"SHX stores X & (H + 1)",
       {0x9E, 0x10, 0x20},
       {.x = 0xFF, .y = 0x01},
       {.x = 0xFF, .y = 0x01},
       {},
       {{0x2011, 0x21}}},
      {"SHY stores Y & (H + 1)",
       {0x9C, 0x10, 0x20},
       {.x = 0x01, .y = 0x0F},
       {.x = 0x01, .y = 0x0F},
       {},
       {{0x2011, 0x01}}},
      // TAS: S = $F3 & $3F = $33, stores $33 & $21.
      {"TAS sets S to A & X and stores S & (H + 1)",
       {0x9B, 0x10, 0x20},
       {.a = 0xF3, .x = 0x3F, .y = 0x01},
       {.a = 0xF3, .x = 0x3F, .y = 0x01, .s = 0x33},
       {},
       {{0x2011, 0x21}}},
      {"SHA (zp),Y stores A & X & (H + 1)",
       {0x93, 0x80},
       {.a = 0xFF, .x = 0xFF, .y = 0x01},
       {.a = 0xFF, .x = 0xFF, .y = 0x01},
       {{0x80, 0x10}, {0x81, 0x20}},
       {{0x2011, 0x21}}},
      // $20F0 + $20 crosses: $F2 & $FF & $21 = $20 replaces the high byte of $2110.
      {"SHA (zp),Y across a page stores at the value's page",
       {0x93, 0x80},
       {.a = 0xF2, .x = 0xFF, .y = 0x20},
       {.a = 0xF2, .x = 0xFF, .y = 0x20},
       {{0x80, 0xF0}, {0x81, 0x20}, {0x2110, 0x77}},
       {{0x2010, 0x20}, {0x2110, 0x77}}},
  });
}

TEST(CompleteCpuOperations, DecimalModeAsTheNmosChip) {
  run_cases({
      // 09 + 01: the low digit 10 becomes 0 with a carry into the high one.
      {"ADC 09 + 01", {0x69, 0x01}, {.a = 0x09, .flags = D}, {.a = 0x10, .flags = D}},
      // 99 + 01: low digit carries, high digit A becomes 0 with C; N from $A0
      // (before the high adjustment), Z from the binary $9A.
      {"ADC 99 + 01", {0x69, 0x01}, {.a = 0x99, .flags = D}, {.a = 0x00, .flags = N | D | C}},
      // 50 + 50: $A0 before the high adjustment: N, and 80 + 80 overflows.
      {"ADC 50 + 50", {0x69, 0x50}, {.a = 0x50, .flags = D}, {.a = 0x00, .flags = N | V | D | C}},
      // Invalid digits: F + F = 30, adjusted to 4 with a carry: $14.
      {"ADC 0F + 0F", {0x69, 0x0F}, {.a = 0x0F, .flags = D}, {.a = 0x14, .flags = D}},
      // 00 + 00 + 1 with Z from the binary sum $01.
      {"ADC with the carry in", {0x69, 0x00}, {.a = 0x00, .flags = D | C}, {.a = 0x01, .flags = D}},
      // 00 - 01: 99 with a borrow; N from the binary $FF.
      {"SBC 00 - 01", {0xE9, 0x01}, {.a = 0x00, .flags = D | C}, {.a = 0x99, .flags = N | D}},
      {"SBC 10 - 05", {0xE9, 0x05}, {.a = 0x10, .flags = D | C}, {.a = 0x05, .flags = D | C}},
      // 00 - 00 - 1 (borrow in): 99, flags from binary $FF.
      {"SBC with a borrow in", {0xE9, 0x00}, {.a = 0x00, .flags = D}, {.a = 0x99, .flags = N | D}},
  });
}

TEST(CompleteCpuOperations, NopsReadTheirOperandAndChangeNothing) {
  run_cases({
      {"NOP #", {0x80, 0xFF}, {.a = 0x12, .flags = C}, {.a = 0x12, .flags = C}},
      {"NOP zp", {0x04, 0x80}, {.a = 0x12}, {.a = 0x12}, {{0x80, 0x00}}},
      {"NOP zp,X", {0x14, 0x80}, {.x = 0x01, .flags = Z}, {.x = 0x01, .flags = Z}},
      {"NOP abs", {0x0C, 0x00, 0x20}, {}, {}},
      {"NOP abs,X", {0xFC, 0x00, 0x20}, {.x = 0x01, .flags = N}, {.x = 0x01, .flags = N}},
      {"NOP ($1A)", {0x1A}, {.flags = V}, {.flags = V}},
  });
}

TEST(CompleteCpuOperations, JamStopsTheProcessorUntilReset) {
  const uint8_t jams[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
  for (uint8_t opcode : jams) {
    SCOPED_TRACE(static_cast<int>(opcode));
    auto bus = std::make_unique<RecordingBus>();
    bus->put(0x1000, {0xEA, opcode, 0xEA});
    bus->put_word(kResetVector, 0x1000);
    Cpu cpu;
    cpu.pc = 0x1000;

    const RunResult run = run_until_counting(cpu, *bus, 1000);
    EXPECT_EQ(run.end, RunEnd::kJammed);
    EXPECT_EQ(run.jam_opcode, opcode);
    EXPECT_EQ(run.jam_address, 0x1001);
    EXPECT_EQ(run.instructions, 1u) << "the NOP before it";
    EXPECT_TRUE(cpu.jammed);
    const uint64_t stopped_at = cpu.cycle;
    EXPECT_EQ(run.cycle, stopped_at);
    const size_t accesses = bus->accesses.size();

    // Stopped: no access, no time, whatever is asked; interrupts do not wake it.
    cpu.p = status::kUnused;
    cpu.lines.set_irq_low_from(0);
    cpu.lines.set_nmi_edge_at(0);
    EXPECT_EQ(step(cpu, *bus), StepKind::kJammed);
    const RunResult again = run_until_counting(cpu, *bus, stopped_at + 1000);
    EXPECT_EQ(again.end, RunEnd::kJammed);
    EXPECT_EQ(again.instructions, 0u);
    EXPECT_EQ(cpu.cycle, stopped_at);
    EXPECT_EQ(bus->accesses.size(), accesses);

    cpu.lines.set_irq_low_from(kNever);
    cpu.lines.set_nmi_edge_at(kNever);
    reset(cpu, *bus);
    EXPECT_FALSE(cpu.jammed);
    EXPECT_EQ(cpu.pc, 0x1000);
    EXPECT_EQ(step(cpu, *bus), StepKind::kInstruction);
  }
}

}  // namespace

}  // namespace c64::complete
