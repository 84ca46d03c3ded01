// Tests of the 6510 interpreter, one instruction or a few at a time: each
// case gives registers and memory before, and registers, memory, I/O image
// and gate-off marks after, all worked out by hand from the instruction set.
// The runner also checks that no other byte of the RAM or I/O image changed.
#include "c64/cpu6510.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace c64 {

namespace {

// The masks give the status register's bits from 7 down to 0. Cases OR them together, and since
// check_step compares `p` as a whole byte, a mask left out of `out.p` demands that the bit be
// clear after the instruction.
constexpr uint8_t N = 0x80;
constexpr uint8_t V = 0x40;
constexpr uint8_t U = 0x20;  // the spare bit
constexpr uint8_t B = 0x10;
constexpr uint8_t D = 0x08;
constexpr uint8_t I = 0x04;
constexpr uint8_t Z = 0x02;
constexpr uint8_t C = 0x01;

// A byte to place before a step or to expect after it. I/O lists use the full address too and must
// stay within $D000-$DFFF, because check_step subtracts $D000 to get the index and checks no
// range.
struct Poke {
  uint16_t address;
  uint8_t value;
};

// One row of a table. The rows use designated initializers, which C++ accepts only in declaration
// order, so moving a member here breaks the rows that name it. Members left out of a row take the
// defaults below; registers left out take those of Cpu6510Registers, whose `sp` starts at $01FF,
// as the plain PHA row shows.
struct StepCase {
  const char* name;
  // Written at `at` after `ram_before`, so on an overlap the code bytes win.
  std::vector<uint8_t> code;
  Cpu6510Registers in;   // pc is taken from `at`
  Cpu6510Registers out;  // after one instruction
  std::vector<Poke> ram_before = {};
  std::vector<Poke> io_before = {};  // by address $D000-$DFFF
  // Lists only the bytes that differ from the state before the step; RAM not named here must keep
  // its value.
  std::vector<Poke> ram_after = {};
  std::vector<Poke> io_after = {};
  // Marks for the control registers $D404, $D40B and $D412, in that order. A mark is expected when
  // a write reaching one of them has bit 0, the gate bit, clear.
  std::array<bool, 3> gates_after = {false, false, false};
  // With $07 the rows see the I/O image at $D000-$DFFF, and jumps to $EA31 and $EA81 act as
  // returns. A row with $03 gets the RAM there instead, and rows with bit 1 clear jump to $EA31
  // plainly.
  uint8_t port = 0x07;
  // Start address of the code. Other values put code under the I/O area or next to the ends of the
  // address space, where the program counter has to wrap.
  uint16_t at = 0x1000;
};

// Fixture for single steps. check_step rebuilds RAM, I/O image and marks for its case, so rows of
// a table do not depend on each other's leftovers or on their order.
class Cpu6510Test : public ::testing::Test {
 protected:
  // The machine works on this same RAM object from here on. Later code must change its contents in
  // place, as fill() does; putting a new object into `memory` would leave the machine attached to
  // the old one.
  void SetUp() override { attach_c64_memory(machine, *memory); }

  // `at` is a 16-bit value, so a program that runs past $FFFF continues at $0000, as the program
  // counter does.
  void put(uint16_t at, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) (*memory)[at++] = byte;
  }

  // Runs one instruction of `c` and compares everything it may touch.
  void check_step(const StepCase& c) {
    SCOPED_TRACE(c.name);
    // Setup order matters: clear, then the row's bytes, then the code, then the port byte at
    // $0001. The last one wins, so a row cannot set $0001 through `ram_before`.
    memory->fill(0);
    machine.io.fill(0);
    for (const Poke& p : c.ram_before) (*memory)[p.address] = p.value;
    for (const Poke& p : c.io_before) machine.io[p.address - 0xD000] = p.value;
    put(c.at, c.code);
    (*memory)[1] = c.port;
    // The expected images are copied after the whole setup, port byte included, and then patched
    // with the row's `_after` lists. Anything the instruction changes beyond those lists therefore
    // shows up as a difference.
    C64Memory expected_ram = *memory;
    IoImage expected_io = machine.io;
    for (const Poke& p : c.ram_after) expected_ram[p.address] = p.value;
    for (const Poke& p : c.io_after) expected_io[p.address - 0xD000] = p.value;
    // Starting from true makes a missed reset visible: most rows expect false, which a leftover
    // mark would contradict.
    machine.gate_off_seen[0] = {true, true, true};  // a run clears them first

    // The run updates the registers it is given, so it works on a copy and the row stays as
    // written.
    Cpu6510Registers registers = c.in;
    registers.pc = c.at;
    // The bound of 1 stops the interpreter after the instruction under test. Whatever lies at the
    // new program counter is not executed, so jump targets need no code.
    const Run6510Result result = run_6510_registers(machine, c.port, registers, 1);
    // The bound must be what stopped the step. A run returns when SP, read as signed, rises above
    // $01FF, so rows that pull have to start low enough: RTS from $01FD ends at $01FF and goes on,
    // while from $01FF it would end the run.
    EXPECT_NE(result.status, RunStatus::kReturned) << "the run ended";
    EXPECT_EQ(result.instructions, 1u);
    EXPECT_EQ(registers.a, c.out.a);
    EXPECT_EQ(registers.x, c.out.x);
    EXPECT_EQ(registers.y, c.out.y);
    EXPECT_EQ(registers.p, c.out.p);
    EXPECT_EQ(registers.sp, c.out.sp);
    EXPECT_EQ(registers.pc, c.out.pc);
    EXPECT_EQ(machine.gate_off_seen[0], c.gates_after);
    // Walks the whole RAM, so a stray write is caught wherever it lands, and reports each
    // differing address on its own instead of dumping both arrays.
    for (size_t i = 0; i < expected_ram.size(); ++i) {
      if ((*memory)[i] != expected_ram[i]) {
        // The int{} casts matter: a uint8_t would be streamed as a character. std::hex stays in
        // force for the rest of this message, so both values print in hexadecimal.
        ADD_FAILURE() << "RAM $" << std::hex << i << " is " << int{(*memory)[i]} << ", expected "
                      << int{expected_ram[i]};
      }
    }
    // The image is compared by its own index, mirrors included. After STA $D500, for example,
    // $D400 must hold the value and the byte at $D500 must still be 0.
    for (size_t i = 0; i < expected_io.size(); ++i) {
      if (machine.io[i] != expected_io[i]) {
        ADD_FAILURE() << "I/O $" << std::hex << (0xD000 + i) << " is " << int{machine.io[i]}
                      << ", expected " << int{expected_io[i]};
      }
    }
  }

  // Declared before `machine`, so it is destroyed after it and the attached RAM outlives the
  // machine.
  std::unique_ptr<C64Memory> memory = std::make_unique<C64Memory>();
  C64Machine machine;
};

// Checks where loads take their byte from and that N and Z follow it. Several rows plant a decoy
// at the address a wrong calculation would reach, so a mistake gives a wrong register value
// instead of passing by chance.
TEST_F(Cpu6510Test, LoadsAndAddressingModes) {
  // Indexed page-0 addresses carry into page 1: $F0 + $20 is $0110, while $0010 holds the decoy
  // $99. Pointers do the same: ($F0,X) with X = $0F reads $34 at $00FF and $12 at $0100, giving
  // $1234; taking the high byte from $0000 would give $5634. Sums past $FFFF wrap: $FFFF + 2 is
  // $0001, which holds the port byte $07, and pointer $FFF8 + $10 is $0008.
  const StepCase cases[] = {
      {.name = "LDA #$00 sets Z",
       .code = {0xA9, 0x00},
       .in = {.a = 5},
       .out = {.p = Z, .pc = 0x1002}},
      {.name = "LDA #$80 sets N",
       .code = {0xA9, 0x80},
       .in = {},
       .out = {.a = 0x80, .p = N, .pc = 0x1002}},
      {.name = "LDA zp",
       .code = {0xA5, 0x10},
       .in = {.p = Z | N},
       .out = {.a = 0x42, .pc = 0x1002},
       .ram_before = {{0x10, 0x42}}},
      {.name = "LDA $F0,X reaches page 1",
       .code = {0xB5, 0xF0},
       .in = {.x = 0x20},
       .out = {.a = 0x42, .x = 0x20, .pc = 0x1002},
       .ram_before = {{0x0110, 0x42}, {0x0010, 0x99}}},
      {.name = "LDX $F0,Y reaches page 1",
       .code = {0xB6, 0xF0},
       .in = {.y = 0x20},
       .out = {.x = 0x81, .y = 0x20, .p = N, .pc = 0x1002},
       .ram_before = {{0x0110, 0x81}, {0x0010, 0x01}}},
      {.name = "LDY $FF,X reaches $01FE",
       .code = {0xB4, 0xFF},
       .in = {.x = 0xFF},
       .out = {.x = 0xFF, .y = 0x01, .pc = 0x1002},
       .ram_before = {{0x01FE, 0x01}}},
      {.name = "LDA abs",
       .code = {0xAD, 0x34, 0x12},
       .in = {},
       .out = {.a = 0x7F, .pc = 0x1003},
       .ram_before = {{0x1234, 0x7F}}},
      {.name = "LDA $FFFF,X wraps to $0001",
       .code = {0xBD, 0xFF, 0xFF},
       .in = {.x = 2},
       .out = {.a = 0x07, .x = 2, .pc = 0x1003}},
      {.name = "LDA abs,Y",
       .code = {0xB9, 0x00, 0x20},
       .in = {.y = 0x10},
       .out = {.a = 0x55, .y = 0x10, .pc = 0x1003},
       .ram_before = {{0x2010, 0x55}}},
      {.name = "LDX abs,Y",
       .code = {0xBE, 0xF0, 0x20},
       .in = {.y = 0x10},
       .out = {.x = 0x56, .y = 0x10, .pc = 0x1003},
       .ram_before = {{0x2100, 0x56}}},
      {.name = "LDY abs,X",
       .code = {0xBC, 0xF0, 0x20},
       .in = {.x = 0x10},
       .out = {.x = 0x10, .y = 0x00, .p = Z, .pc = 0x1003},
       .ram_before = {{0x20F0, 0x57}}},
      {.name = "LDA ($F0,X): pointer at $00FF/$0100, not wrapped",
       .code = {0xA1, 0xF0},
       .in = {.x = 0x0F},
       .out = {.a = 0x77, .x = 0x0F, .pc = 0x1002},
       .ram_before =
           {{0x00FF, 0x34}, {0x0100, 0x12}, {0x0000, 0x56}, {0x1234, 0x77}, {0x5634, 0x11}}},
      {.name = "LDA ($FF),Y: pointer high byte at $0100",
       .code = {0xB1, 0xFF},
       .in = {.y = 5},
       .out = {.a = 0x66, .y = 5, .pc = 0x1002},
       .ram_before =
           {{0x00FF, 0x00}, {0x0100, 0x30}, {0x0000, 0x40}, {0x3005, 0x66}, {0x4005, 0x22}}},
      {.name = "LDA ($20),Y wraps at $FFFF",
       .code = {0xB1, 0x20},
       .in = {.y = 0x10},
       .out = {.a = 0x09, .y = 0x10, .pc = 0x1002},
       .ram_before = {{0x0020, 0xF8}, {0x0021, 0xFF}, {0x0008, 0x09}}},
      {.name = "LDA $D418 reads the I/O image",
       .code = {0xAD, 0x18, 0xD4},
       .in = {},
       .out = {.a = 0x0F, .pc = 0x1003},
       .ram_before = {{0xD418, 0x11}},
       .io_before = {{0xD418, 0x0F}}},
      {.name = "LDA $D418 reads RAM with port bit 2 clear",
       .code = {0xAD, 0x18, 0xD4},
       .in = {},
       .out = {.a = 0x11, .pc = 0x1003},
       .ram_before = {{0xD418, 0x11}},
       .io_before = {{0xD418, 0x0F}},
       .port = 0x03},
      {.name = "LDA $D438 folds onto $D418",
       .code = {0xAD, 0x38, 0xD4},
       .in = {},
       .out = {.a = 0x0F, .pc = 0x1003},
       .io_before = {{0xD418, 0x0F}, {0xD438, 0x01}}},
      {.name = "LDA $D47F reads its own byte",
       .code = {0xAD, 0x7F, 0xD4},
       .in = {},
       .out = {.a = 0x02, .pc = 0x1003},
       .io_before = {{0xD41F, 0x01}, {0xD47F, 0x02}}},
      {.name = "LDA ($20),Y: pointer from RAM, data through the I/O map",
       .code = {0xB1, 0x20},
       .in = {.y = 0x04},
       .out = {.a = 0x21, .y = 0x04, .pc = 0x1002},
       .ram_before = {{0x0020, 0x00}, {0x0021, 0xD4}, {0xD404, 0x99}},
       .io_before = {{0xD404, 0x21}}},
      {.name = "code under the I/O area is fetched from RAM",
       .code = {0xA9, 0x42},
       .in = {},
       .out = {.a = 0x42, .pc = 0xD002},
       .io_before = {{0xD000, 0xEA}, {0xD001, 0x00}},
       .at = 0xD000},
  };
  // In the SID window, register slots repeat every 32 bytes: $D438 is offset $38, and $38 & $1F is
  // $18, so the read comes from $D418. Offset $7F has slot 31, which does not fold, so $D47F keeps
  // a byte of its own. Opcodes, operands and pointers come from RAM even where data reads see the
  // I/O image.
  for (const StepCase& c : cases) check_step(c);
}

// Stores must leave the flags alone and reach the same addresses as loads. A write that lands on a
// voice's control register with bit 0 clear must also set that voice's mark, and no mark may
// appear when the port sends the write to RAM.
TEST_F(Cpu6510Test, Stores) {
  // The row for voice 2 combines indexing and folding: $D400 + $2B is $D42B, slot $0B, so $10
  // lands at $D40B and sets the middle mark. STA ($10),Y carries into the next page: $3001 + $FF
  // is $3100. The last row stores 0 over $55 with Z clear beforehand, so both a skipped write and
  // a wrongly set Z would show.
  const StepCase cases[] = {
      {.name = "STA zp,X reaches page 1",
       .code = {0x95, 0xF0},
       .in = {.a = 0x42, .x = 0x20},
       .out = {.a = 0x42, .x = 0x20, .pc = 0x1002},
       .ram_after = {{0x0110, 0x42}}},
      {.name = "STA $D500 lands on $D400",
       .code = {0x8D, 0x00, 0xD5},
       .in = {.a = 0x5A},
       .out = {.a = 0x5A, .pc = 0x1003},
       .io_after = {{0xD400, 0x5A}}},
      {.name = "STA $D404 with the gate bit clear",
       .code = {0x8D, 0x04, 0xD4},
       .in = {.a = 0x40},
       .out = {.a = 0x40, .pc = 0x1003},
       .io_after = {{0xD404, 0x40}},
       .gates_after = {true, false, false}},
      {.name = "STA $D404 with port bit 2 clear goes to RAM",
       .code = {0x8D, 0x04, 0xD4},
       .in = {.a = 0x40},
       .out = {.a = 0x40, .pc = 0x1003},
       .ram_after = {{0xD404, 0x40}},
       .port = 0x03},
      {.name = "STX zp,Y",
       .code = {0x96, 0xFF},
       .in = {.x = 0x11, .y = 0x01},
       .out = {.x = 0x11, .y = 0x01, .pc = 0x1002},
       .ram_after = {{0x0100, 0x11}}},
      {.name = "STX abs",
       .code = {0x8E, 0x12, 0xD4},
       .in = {.x = 0x20},
       .out = {.x = 0x20, .pc = 0x1003},
       .io_after = {{0xD412, 0x20}},
       .gates_after = {false, false, true}},
      {.name = "STY zp",
       .code = {0x84, 0x30},
       .in = {.y = 0x98},
       .out = {.y = 0x98, .pc = 0x1002},
       .ram_after = {{0x0030, 0x98}}},
      {.name = "STY zp,X",
       .code = {0x94, 0x30},
       .in = {.x = 1, .y = 0x98},
       .out = {.x = 1, .y = 0x98, .pc = 0x1002},
       .ram_after = {{0x0031, 0x98}}},
      {.name = "STY abs",
       .code = {0x8C, 0x00, 0x20},
       .in = {.y = 0x99},
       .out = {.y = 0x99, .pc = 0x1003},
       .ram_after = {{0x2000, 0x99}}},
      {.name = "STA ($10,X)",
       .code = {0x81, 0x10},
       .in = {.a = 0xAB, .x = 4},
       .out = {.a = 0xAB, .x = 4, .pc = 0x1002},
       .ram_before = {{0x0014, 0x00}, {0x0015, 0x30}},
       .ram_after = {{0x3000, 0xAB}}},
      {.name = "STA ($10),Y",
       .code = {0x91, 0x10},
       .in = {.a = 0xCD, .y = 0xFF},
       .out = {.a = 0xCD, .y = 0xFF, .pc = 0x1002},
       .ram_before = {{0x0010, 0x01}, {0x0011, 0x30}},
       .ram_after = {{0x3100, 0xCD}}},
      {.name = "STA abs,X into voice 2's control register",
       .code = {0x9D, 0x00, 0xD4},
       .in = {.a = 0x10, .x = 0x2B},
       .out = {.a = 0x10, .x = 0x2B, .pc = 0x1003},
       .io_after = {{0xD40B, 0x10}},
       .gates_after = {false, true, false}},
      {.name = "STA abs,Y leaves every flag",
       .code = {0x99, 0x00, 0x20},
       .in = {.a = 0x00, .y = 0x01, .p = N | V | D | I | C},
       .out = {.a = 0x00, .y = 0x01, .p = N | V | D | I | C, .pc = 0x1003},
       .ram_before = {{0x2001, 0x55}},
       .ram_after = {{0x2001, 0x00}}},
  };
  for (const StepCase& c : cases) check_step(c);
}

// V is set when the operands of the addition have the same sign and the result has the other; C is
// the carry out of bit 7. The rows pick operands that separate the two flags.
TEST_F(Cpu6510Test, BinaryAddAndSubtract) {
  // $7F + $01 = $80 sets V without C, $01 + $FF = $100 sets C without V, and $80 + $80 = $100 sets
  // both. A subtraction equals adding the operand's complement and C, so C clear on entry takes
  // away one more: $05 - $00 is $05 + $FF = $104, leaving $04 with C set. $00 - $01 is $00 + $FE +
  // 1 = $FF, with no carry, and C clear reports the borrow.
  const StepCase cases[] = {
      {.name = "ADC $7F+$01 overflows",
       .code = {0x69, 0x01},
       .in = {.a = 0x7F},
       .out = {.a = 0x80, .p = N | V, .pc = 0x1002}},
      {.name = "ADC $01+$FF carries to zero",
       .code = {0x69, 0xFF},
       .in = {.a = 0x01},
       .out = {.a = 0x00, .p = Z | C, .pc = 0x1002}},
      {.name = "ADC with carry in",
       .code = {0x69, 0x01},
       .in = {.a = 0xFF, .p = C},
       .out = {.a = 0x01, .p = C, .pc = 0x1002}},
      {.name = "ADC $80+$80",
       .code = {0x69, 0x80},
       .in = {.a = 0x80},
       .out = {.a = 0x00, .p = V | Z | C, .pc = 0x1002}},
      {.name = "ADC zp",
       .code = {0x65, 0x20},
       .in = {.a = 0x10, .p = C},
       .out = {.a = 0x33, .pc = 0x1002},
       .ram_before = {{0x0020, 0x22}}},
      {.name = "SBC $00-$01 borrows",
       .code = {0xE9, 0x01},
       .in = {.a = 0x00, .p = C},
       .out = {.a = 0xFF, .p = N, .pc = 0x1002}},
      {.name = "SBC $80-$01 overflows",
       .code = {0xE9, 0x01},
       .in = {.a = 0x80, .p = C},
       .out = {.a = 0x7F, .p = V | C, .pc = 0x1002}},
      {.name = "SBC with borrow in",
       .code = {0xE9, 0x00},
       .in = {.a = 0x05},
       .out = {.a = 0x04, .p = C, .pc = 0x1002}},
      {.name = "SBC $7F-$FF",
       .code = {0xE9, 0xFF},
       .in = {.a = 0x7F, .p = C},
       .out = {.a = 0x80, .p = N | V, .pc = 0x1002}},
      {.name = "SBC abs,X",
       .code = {0xFD, 0x00, 0x20},
       .in = {.a = 0x50, .x = 1, .p = C},
       .out = {.a = 0x20, .x = 1, .p = C, .pc = 0x1003},
       .ram_before = {{0x2001, 0x30}}},
  };
  for (const StepCase& c : cases) check_step(c);
}

// Decimal mode: the binary result adjusted digit by digit; V as the binary
// computation of the same operands sets it.
TEST_F(Cpu6510Test, DecimalAddAndSubtract) {
  // N and Z come from the adjusted digits, not from the binary sum. $99 + $01 is $9A in binary but
  // $00 after adjustment, so Z and C are set and N is clear. V still follows the binary sum: $58 +
  // $46 + 1 is $9F, a sign change, so V is set although the result is $05 with C for 105. In $80 -
  // $01 the binary difference $7F sets V while A gets $79.
  const StepCase cases[] = {
      {.name = "$09+$01",
       .code = {0x69, 0x01},
       .in = {.a = 0x09, .p = D},
       .out = {.a = 0x10, .p = D, .pc = 0x1002}},
      {.name = "$99+$01",
       .code = {0x69, 0x01},
       .in = {.a = 0x99, .p = D},
       .out = {.a = 0x00, .p = D | Z | C, .pc = 0x1002}},
      {.name = "$79+$10 (binary overflow)",
       .code = {0x69, 0x10},
       .in = {.a = 0x79, .p = D},
       .out = {.a = 0x89, .p = N | V | D, .pc = 0x1002}},
      {.name = "$50+$50",
       .code = {0x69, 0x50},
       .in = {.a = 0x50, .p = D},
       .out = {.a = 0x00, .p = V | D | Z | C, .pc = 0x1002}},
      {.name = "$58+$46+carry",
       .code = {0x69, 0x46},
       .in = {.a = 0x58, .p = D | C},
       .out = {.a = 0x05, .p = V | D | C, .pc = 0x1002}},
      {.name = "$10-$01",
       .code = {0xE9, 0x01},
       .in = {.a = 0x10, .p = D | C},
       .out = {.a = 0x09, .p = D | C, .pc = 0x1002}},
      {.name = "$00-$01",
       .code = {0xE9, 0x01},
       .in = {.a = 0x00, .p = D | C},
       .out = {.a = 0x99, .p = N | D, .pc = 0x1002}},
      {.name = "$80-$01 (binary overflow)",
       .code = {0xE9, 0x01},
       .in = {.a = 0x80, .p = D | C},
       .out = {.a = 0x79, .p = V | D | C, .pc = 0x1002}},
      {.name = "$20-$01-borrow",
       .code = {0xE9, 0x01},
       .in = {.a = 0x20, .p = D},
       .out = {.a = 0x18, .p = D | C, .pc = 0x1002}},
      {.name = "$00-$00-borrow",
       .code = {0xE9, 0x00},
       .in = {.a = 0x00, .p = D},
       .out = {.a = 0x99, .p = N | D, .pc = 0x1002}},
  };
  for (const StepCase& c : cases) check_step(c);
}

// For every pair of two-digit BCD operands and either carry, decimal ADC and
// SBC give the decimal sum and difference modulo 100, with C as the carry out
// of (or the absence of a borrow from) the hundreds, and Z and N from the BCD
// result. The expected values come from plain decimal arithmetic.
TEST_F(Cpu6510Test, DecimalModeMatchesDecimalArithmeticForAllBcdOperands) {
  // Puts the tens in the high nibble: 47 becomes $47. The value must lie in 0-99 for both digits
  // to fit.
  auto bcd = [](int value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); };
  // Stops the test from flooding the log. The limit is tested in the innermost loop, so after ten
  // failures the outer loops still count through but run no further instruction.
  int failures = 0;
  for (int is_sbc = 0; is_sbc < 2; ++is_sbc) {
    for (int a = 0; a < 100; ++a) {
      for (int m = 0; m < 100; ++m) {
        for (int carry = 0; carry < 2 && failures < 10; ++carry) {
          // The exact result may leave the two-digit range: SBC goes down to 0 - 99 - 1 = -100 and
          // ADC up to 99 + 99 + 1 = 199. Carry enters SBC inverted, so carry 0 subtracts one more.
          const int exact = is_sbc ? a - m - (1 - carry) : a + m + carry;
          // Adding 100 first keeps the left side of % from being negative, where C++ would give a
          // negative remainder: -1 becomes 99 and -100 becomes 0.
          const int digits = (exact + 100) % 100;
          // C after SBC means that no borrow was needed, so an exact result of 0 counts as carry.
          const bool carry_out = is_sbc ? exact >= 0 : exact >= 100;
          (*memory)[1] = 0x07;
          (*memory)[0x1000] = is_sbc ? 0xE9 : 0x69;
          (*memory)[0x1001] = bcd(m);
          // The RAM is not cleared between rounds; rewriting the port byte, the immediate-mode
          // opcode and its operand is enough. The registers are built anew each time, because the
          // step before has changed them and moved `pc`.
          Cpu6510Registers registers{
              .a = bcd(a), .p = static_cast<uint8_t>(D | (carry ? C : 0)), .pc = 0x1000};
          // The run's result is not examined here. A step that failed to execute would mostly show
          // in A or the flags.
          run_6510_registers(machine, 0x07, registers, 1);
          const uint8_t want_a = bcd(digits);
          // Flags follow from the decimal result alone. ADC 50 + 50 wants $00 with C and Z; SBC 0
          // - 1 with carry 1 wants $99 with N and no C.
          const uint8_t want_flags = static_cast<uint8_t>(
              (carry_out ? C : 0) | (want_a == 0 ? Z : 0) | (want_a & 0x80 ? N : 0) | D);
          // V is masked out because decimal arithmetic says nothing about it; the table in the
          // test before this one checks it with chosen operands. D stays in the mask, so the
          // instruction must not leave decimal mode.
          if (registers.a != want_a || (registers.p & (N | Z | C | D)) != want_flags) {
            ++failures;
            // The operands are streamed before std::hex and print in decimal, as the loops count
            // them; A and P follow in hexadecimal.
            ADD_FAILURE() << (is_sbc ? "SBC " : "ADC ") << a << ", " << m << ", carry " << carry
                          << ": A $" << std::hex << int{registers.a} << " P $" << int{registers.p};
          }
        }
      }
    }
  }
}

// Compares change flags only, BIT takes N and V from memory but Z from A, and the logic operations
// replace A. Rows with a memory operand use different addressing modes, which spreads the check of
// the address calculation over these instructions too.
TEST_F(Cpu6510Test, CompareBitAndLogic) {
  // C means the register is at least the operand, unsigned, and N is merely bit 7 of the
  // difference: $FF against $01 gives $FE, so N and C are both set. C on entry plays no part: the
  // first row starts with it clear and $10 against $10 still gives Z. BIT with memory $C0 and A =
  // $3F sets N and V from bits 7 and 6, and Z because $3F & $C0 is 0.
  const StepCase cases[] = {
      {.name = "CMP equal",
       .code = {0xC9, 0x10},
       .in = {.a = 0x10},
       .out = {.a = 0x10, .p = Z | C, .pc = 0x1002}},
      {.name = "CMP below",
       .code = {0xC9, 0x20},
       .in = {.a = 0x10},
       .out = {.a = 0x10, .p = N, .pc = 0x1002}},
      {.name = "CMP above leaves V",
       .code = {0xC9, 0x01},
       .in = {.a = 0xFF, .p = V},
       .out = {.a = 0xFF, .p = N | V | C, .pc = 0x1002}},
      {.name = "CMP (ind,X)",
       .code = {0xC1, 0x10},
       .in = {.a = 0x05, .x = 2},
       .out = {.a = 0x05, .x = 2, .p = C, .pc = 0x1002},
       .ram_before = {{0x0012, 0x00}, {0x0013, 0x30}, {0x3000, 0x04}}},
      {.name = "CPX zp",
       .code = {0xE4, 0x20},
       .in = {.x = 5},
       .out = {.x = 5, .p = Z | C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x05}}},
      {.name = "CPX #",
       .code = {0xE0, 0x06},
       .in = {.x = 5},
       .out = {.x = 5, .p = N, .pc = 0x1002}},
      {.name = "CPY abs",
       .code = {0xCC, 0x00, 0x20},
       .in = {},
       .out = {.p = N, .pc = 0x1003},
       .ram_before = {{0x2000, 0x01}}},
      {.name = "CPY #",
       .code = {0xC0, 0x80},
       .in = {.y = 0x90},
       .out = {.y = 0x90, .p = C, .pc = 0x1002}},
      {.name = "BIT sets N, V and Z from memory",
       .code = {0x24, 0x20},
       .in = {.a = 0x3F},
       .out = {.a = 0x3F, .p = N | V | Z, .pc = 0x1002},
       .ram_before = {{0x0020, 0xC0}}},
      {.name = "BIT clears them",
       .code = {0x2C, 0x00, 0x20},
       .in = {.a = 0x01, .p = N | V | Z},
       .out = {.a = 0x01, .pc = 0x1003},
       .ram_before = {{0x2000, 0x01}}},
      {.name = "AND", .code = {0x29, 0x0F}, .in = {.a = 0xF0}, .out = {.p = Z, .pc = 0x1002}},
      {.name = "ORA",
       .code = {0x09, 0x80},
       .in = {.a = 0x01},
       .out = {.a = 0x81, .p = N, .pc = 0x1002}},
      {.name = "EOR",
       .code = {0x49, 0xFF},
       .in = {.a = 0x0F},
       .out = {.a = 0xF0, .p = N, .pc = 0x1002}},
      {.name = "EOR abs,Y",
       .code = {0x59, 0xFF, 0x20},
       .in = {.a = 0x0F, .y = 1},
       .out = {.a = 0x00, .y = 1, .p = Z, .pc = 0x1003},
       .ram_before = {{0x2100, 0x0F}}},
      {.name = "AND (ind),Y",
       .code = {0x31, 0x40},
       .in = {.a = 0xFF, .y = 3},
       .out = {.a = 0x81, .y = 3, .p = N, .pc = 0x1002},
       .ram_before = {{0x0040, 0x00}, {0x0041, 0x30}, {0x3003, 0x81}}},
      {.name = "ORA zp,X",
       .code = {0x15, 0x20},
       .in = {.a = 0x01, .x = 1},
       .out = {.a = 0x03, .x = 1, .pc = 0x1002},
       .ram_before = {{0x0021, 0x02}}},
  };
  for (const StepCase& c : cases) check_step(c);
}

// Shifts, rotates, INC and DEC, on A and on memory; memory operands are read
// once and written once.
TEST_F(Cpu6510Test, ShiftsAndSteps) {
  // Shifts feed in 0 and rotates feed in the old C; the bit pushed out becomes the new C. ROR of
  // $02 with C set gives $81 and clears C, since bit 0 was 0, while ASL of $40 with C set gives
  // $80 and does not pull the carry in. INC of $FF wraps to $00 and sets Z but not C.
  const StepCase cases[] = {
      {.name = "ROL A $80",
       .code = {0x2A},
       .in = {.a = 0x80},
       .out = {.a = 0x00, .p = Z | C, .pc = 0x1001}},
      {.name = "ROR A $01 with C",
       .code = {0x6A},
       .in = {.a = 0x01, .p = C},
       .out = {.a = 0x80, .p = N | C, .pc = 0x1001}},
      {.name = "ASL A",
       .code = {0x0A},
       .in = {.a = 0x40, .p = C},
       .out = {.a = 0x80, .p = N, .pc = 0x1001}},
      {.name = "LSR A",
       .code = {0x4A},
       .in = {.a = 0x01},
       .out = {.a = 0x00, .p = Z | C, .pc = 0x1001}},
      {.name = "ASL zp",
       .code = {0x06, 0x20},
       .in = {},
       .out = {.p = C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x81}},
       .ram_after = {{0x0020, 0x02}}},
      {.name = "ROR abs,X",
       .code = {0x7E, 0x00, 0x20},
       .in = {.x = 1, .p = C},
       .out = {.x = 1, .p = N, .pc = 0x1003},
       .ram_before = {{0x2001, 0x02}},
       .ram_after = {{0x2001, 0x81}}},
      {.name = "LSR zp,X",
       .code = {0x56, 0xF0},
       .in = {.x = 0x20},
       .out = {.x = 0x20, .pc = 0x1002},
       .ram_before = {{0x0110, 0x80}},
       .ram_after = {{0x0110, 0x40}}},
      {.name = "ROL abs",
       .code = {0x2E, 0x00, 0x20},
       .in = {.p = C},
       .out = {.p = N, .pc = 0x1003},
       .ram_before = {{0x2000, 0x40}},
       .ram_after = {{0x2000, 0x81}}},
      {.name = "ASL abs,X",
       .code = {0x1E, 0xFF, 0x1F},
       .in = {.x = 1},
       .out = {.x = 1, .p = Z | C, .pc = 0x1003},
       .ram_before = {{0x2000, 0x80}},
       .ram_after = {{0x2000, 0x00}}},
      {.name = "INC zp",
       .code = {0xE6, 0x20},
       .in = {},
       .out = {.p = Z, .pc = 0x1002},
       .ram_before = {{0x0020, 0xFF}},
       .ram_after = {{0x0020, 0x00}}},
      {.name = "DEC abs",
       .code = {0xCE, 0x00, 0x20},
       .in = {},
       .out = {.p = N, .pc = 0x1003},
       .ram_after = {{0x2000, 0xFF}}},
      {.name = "INC zp,X",
       .code = {0xF6, 0xF0},
       .in = {.x = 0x20},
       .out = {.x = 0x20, .p = N, .pc = 0x1002},
       .ram_before = {{0x0110, 0x7F}},
       .ram_after = {{0x0110, 0x80}}},
      {.name = "INC $D404 writes only $41",
       .code = {0xEE, 0x04, 0xD4},
       .in = {},
       .out = {.pc = 0x1003},
       .io_before = {{0xD404, 0x40}},
       .io_after = {{0xD404, 0x41}}},
      {.name = "DEC $D404 writes $40",
       .code = {0xCE, 0x04, 0xD4},
       .in = {},
       .out = {.pc = 0x1003},
       .io_before = {{0xD404, 0x41}},
       .io_after = {{0xD404, 0x40}},
       .gates_after = {true, false, false}},
      {.name = "DEC abs,X through the I/O map",
       .code = {0xDE, 0xFF, 0xD3},
       .in = {.x = 5},
       .out = {.x = 5, .pc = 0x1003},
       .io_before = {{0xD404, 0x41}},
       .io_after = {{0xD404, 0x40}},
       .gates_after = {true, false, false}},
      {.name = "ASL $D404 writes once",
       .code = {0x0E, 0x04, 0xD4},
       .in = {},
       .out = {.p = C, .pc = 0x1003},
       .io_before = {{0xD404, 0x81}},
       .io_after = {{0xD404, 0x02}},
       .gates_after = {true, false, false}},
      {.name = "INX", .code = {0xE8}, .in = {.x = 0xFF}, .out = {.x = 0x00, .p = Z, .pc = 0x1001}},
      {.name = "INY", .code = {0xC8}, .in = {.y = 0x7F}, .out = {.y = 0x80, .p = N, .pc = 0x1001}},
      {.name = "DEX", .code = {0xCA}, .in = {.x = 0x00}, .out = {.x = 0xFF, .p = N, .pc = 0x1001}},
      {.name = "DEY",
       .code = {0x88},
       .in = {.y = 0x01, .p = N},
       .out = {.y = 0x00, .p = Z, .pc = 0x1001}},
  };
  // The rows on $D404 make the number of writes visible. INC takes $40 to $41; writing the old
  // value back first, as the NMOS chip does, would put $40 there for a moment and set the first
  // mark, which the row expects to stay false. DEC takes $41 to $40 and must set it. With $D3FF +
  // 5 the same register is reached through indexing.
  for (const StepCase& c : cases) check_step(c);
}

// Transfers set N and Z from the value moved, except TXS, which leaves the flags. Rows for flag
// instructions that clear a bit start with a second flag set as well, to show that the rest of the
// register is kept.
TEST_F(Cpu6510Test, TransfersAndFlagInstructions) {
  // SP is a full 16-bit value here, so TXS replaces just its low byte: with X = $10, $01FF becomes
  // $0110 and $0005 becomes $0010. N is set beforehand in the first of these rows and must stay
  // set although $10 has bit 7 clear. TSX drops the high byte, so $01F0 gives X = $F0 and sets N.
  // TAX relies on A starting at 0, which has to overwrite the 5 in X.
  const StepCase cases[] = {
      {.name = "TAX", .code = {0xAA}, .in = {.x = 5}, .out = {.p = Z, .pc = 0x1001}},
      {.name = "TAY",
       .code = {0xA8},
       .in = {.a = 0x80},
       .out = {.a = 0x80, .y = 0x80, .p = N, .pc = 0x1001}},
      {.name = "TXA",
       .code = {0x8A},
       .in = {.a = 0xFF, .x = 1, .p = N},
       .out = {.a = 1, .x = 1, .pc = 0x1001}},
      {.name = "TYA", .code = {0x98}, .in = {.a = 1}, .out = {.p = Z, .pc = 0x1001}},
      {.name = "TSX",
       .code = {0xBA},
       .in = {.sp = 0x01F0},
       .out = {.x = 0xF0, .p = N, .sp = 0x01F0, .pc = 0x1001}},
      {.name = "TXS sets SP's low byte, no flag",
       .code = {0x9A},
       .in = {.x = 0x10, .p = N},
       .out = {.x = 0x10, .p = N, .sp = 0x0110, .pc = 0x1001}},
      {.name = "TXS keeps a high byte of 0",
       .code = {0x9A},
       .in = {.x = 0x10, .sp = 0x0005},
       .out = {.x = 0x10, .sp = 0x0010, .pc = 0x1001}},
      {.name = "CLC", .code = {0x18}, .in = {.p = C | Z}, .out = {.p = Z, .pc = 0x1001}},
      {.name = "SEC", .code = {0x38}, .in = {}, .out = {.p = C, .pc = 0x1001}},
      {.name = "CLD", .code = {0xD8}, .in = {.p = D | N}, .out = {.p = N, .pc = 0x1001}},
      {.name = "SED", .code = {0xF8}, .in = {}, .out = {.p = D, .pc = 0x1001}},
      {.name = "CLI", .code = {0x58}, .in = {.p = I | V}, .out = {.p = V, .pc = 0x1001}},
      {.name = "SEI", .code = {0x78}, .in = {}, .out = {.p = I, .pc = 0x1001}},
      {.name = "CLV", .code = {0xB8}, .in = {.p = V | C}, .out = {.p = C, .pc = 0x1001}},
      {.name = "NOP",
       .code = {0xEA},
       .in = {.a = 1, .x = 2, .y = 3, .p = 0xFF, .sp = 0x0180},
       .out = {.a = 1, .x = 2, .y = 3, .p = 0xFF, .sp = 0x0180, .pc = 0x1001}},
  };
  for (const StepCase& c : cases) check_step(c);
}

// A push writes at SP and then lowers it; a pull raises SP and then reads. SP runs through the
// whole address space and wraps at both ends instead of staying in page 1, so these rows also
// place it at $0000, $FFFF and in the I/O area.
TEST_F(Cpu6510Test, StackInstructions) {
  const StepCase cases[] = {
      {.name = "PHA",
       .code = {0x48},
       .in = {.a = 0x42},
       .out = {.a = 0x42, .sp = 0x01FE, .pc = 0x1001},
       .ram_after = {{0x01FF, 0x42}}},
      {.name = "PHA at $0000 wraps SP to $FFFF",
       .code = {0x48},
       .in = {.a = 0x42, .sp = 0x0000},
       .out = {.a = 0x42, .sp = 0xFFFF, .pc = 0x1001},
       .ram_after = {{0x0000, 0x42}}},
      {.name = "PHA pushes through the I/O map",
       .code = {0x48},
       .in = {.a = 0x40, .sp = 0xD404},
       .out = {.a = 0x40, .sp = 0xD403, .pc = 0x1001},
       .io_after = {{0xD404, 0x40}},
       .gates_after = {true, false, false}},
      {.name = "PHP pushes I and B as 0",
       .code = {0x08},
       .in = {.p = 0xFF},
       .out = {.p = 0xFF, .sp = 0x01FE, .pc = 0x1001},
       .ram_after = {{0x01FF, N | V | U | D | Z | C}}},
      {.name = "PHP with the spare bit clear",
       .code = {0x08},
       .in = {.p = N | V | D | I | Z | C},
       .out = {.p = N | V | D | I | Z | C, .sp = 0x01FE, .pc = 0x1001},
       .ram_after = {{0x01FF, N | V | D | Z | C}}},
      {.name = "PHP with only I and B held pushes zero",
       .code = {0x08},
       .in = {.p = I | B},
       .out = {.p = I | B, .sp = 0x01FE, .pc = 0x1001},
       .ram_before = {{0x01FF, 0x77}},
       .ram_after = {{0x01FF, 0x00}}},
      {.name = "PHP pushes through the I/O map",
       .code = {0x08},
       .in = {.p = C, .sp = 0xD7FF},
       .out = {.p = C, .sp = 0xD7FE, .pc = 0x1001},
       .io_after = {{0xD7FF, C}}},
      {.name = "PLP loads all eight bits",
       .code = {0x28},
       .in = {.sp = 0x01FD},
       .out = {.p = 0xFF, .sp = 0x01FE, .pc = 0x1001},
       .ram_before = {{0x01FE, 0xFF}}},
      {.name = "PLP of zero",
       .code = {0x28},
       .in = {.p = 0xFF, .sp = 0x01FD},
       .out = {.sp = 0x01FE, .pc = 0x1001}},
      {.name = "PLA",
       .code = {0x68},
       .in = {.sp = 0x01FD},
       .out = {.a = 0x80, .p = N, .sp = 0x01FE, .pc = 0x1001},
       .ram_before = {{0x01FE, 0x80}}},
      {.name = "PLA from $FFFF wraps to $0000",
       .code = {0x68},
       .in = {.a = 5, .sp = 0xFFFF},
       .out = {.a = 0, .p = Z, .sp = 0x0000, .pc = 0x1001}},
      {.name = "PLA pulls RAM under the I/O area",
       .code = {0x68},
       .in = {.sp = 0xD3FF},
       .out = {.a = 0x12, .sp = 0xD400, .pc = 0x1001},
       .ram_before = {{0xD400, 0x12}},
       .io_before = {{0xD400, 0x34}}},
      {.name = "JSR pushes its last byte's address",
       .code = {0x20, 0x00, 0x30},
       .in = {},
       .out = {.sp = 0x01FD, .pc = 0x3000},
       .ram_after = {{0x01FF, 0x10}, {0x01FE, 0x02}}},
      {.name = "JSR at SP $0000 wraps",
       .code = {0x20, 0x00, 0x30},
       .in = {.sp = 0x0000},
       .out = {.sp = 0xFFFE, .pc = 0x3000},
       .ram_after = {{0x0000, 0x10}, {0xFFFF, 0x02}}},
      {.name = "JSR pushes to RAM under the I/O area",
       .code = {0x20, 0x00, 0x30},
       .in = {.sp = 0xD401},
       .out = {.sp = 0xD3FF, .pc = 0x3000},
       .ram_after = {{0xD401, 0x10}, {0xD400, 0x02}}},
      {.name = "RTS",
       .code = {0x60},
       .in = {.p = C, .sp = 0x01FD},
       .out = {.p = C, .pc = 0x1003},
       .ram_before = {{0x01FE, 0x02}, {0x01FF, 0x10}}},
      {.name = "RTI pulls no status byte",
       .code = {0x40},
       .in = {.p = C, .sp = 0x01FC},
       .out = {.p = C, .sp = 0x01FE, .pc = 0x2001},
       .ram_before = {{0x01FD, 0x00}, {0x01FE, 0x20}, {0x01FF, 0xFF}}},
      {.name = "RTS across $FFFF",
       .code = {0x60},
       .in = {.sp = 0xFFFE},
       .out = {.sp = 0x0000, .pc = 0x1234},
       .ram_before = {{0xFFFF, 0x33}, {0x0000, 0x12}}},
      {.name = "RTS pulls RAM under the I/O area",
       .code = {0x60},
       .in = {.sp = 0xD3FF},
       .out = {.sp = 0xD401, .pc = 0x4567},
       .ram_before = {{0xD400, 0x66}, {0xD401, 0x45}},
       .io_before = {{0xD400, 0x11}, {0xD401, 0x22}}},
  };
  // JSR at $1000 pushes $1002, high byte first, and RTS adds 1 to what it pulls, which gives
  // $1003. RTI is expected to work exactly like RTS: from SP $01FC it pulls $00 and $20, adds 1
  // and continues at $2001, with P unchanged and the byte at $01FF not consumed. Across the end of
  // memory, SP $FFFE reads $33 at $FFFF and $12 at $0000, giving $1233 + 1.
  for (const StepCase& c : cases) check_step(c);
}

// Covers plain and indirect jumps, the two jump targets that act as returns, and both outcomes of
// the eight branches. None of these may change a flag, so rows that need one set expect it back.
TEST_F(Cpu6510Test, JumpsAndBranches) {
  // With port bit 1 set, a jump to $EA31 or $EA81 takes a return address from the stack, but one
  // byte lower than RTS would: the low byte at SP itself, the high byte at SP + 1, and SP rises by
  // one. From $01F0 the bytes $34 and $12 give $1234 + 1 = $1235 and SP $01F1. The test applies to
  // the final target, so an indirect jump behaves the same, and $EA32 shows that a neighbouring
  // address does not count.
  const StepCase cases[] = {
      {.name = "JMP abs", .code = {0x4C, 0x34, 0x12}, .in = {}, .out = {.pc = 0x1234}},
      {.name = "JMP ($10FF) takes the high byte from $1100",
       .code = {0x6C, 0xFF, 0x10},
       .in = {},
       .out = {.pc = 0x1234},
       .ram_before = {{0x10FF, 0x34}, {0x1100, 0x12}}},
      {.name = "JMP ($FFFF) takes the high byte from $0000",
       .code = {0x6C, 0xFF, 0xFF},
       .in = {},
       .out = {.pc = 0x1234},
       .ram_before = {{0xFFFF, 0x34}, {0x0000, 0x12}}},
      {.name = "JMP ($D400) reads the pointer from RAM",
       .code = {0x6C, 0x00, 0xD4},
       .in = {},
       .out = {.pc = 0x2345},
       .ram_before = {{0xD400, 0x45}, {0xD401, 0x23}},
       .io_before = {{0xD400, 0x11}, {0xD401, 0x11}}},
      {.name = "JMP $EA31 with port bit 1 clear",
       .code = {0x4C, 0x31, 0xEA},
       .in = {},
       .out = {.pc = 0xEA31},
       .port = 0x04},
      {.name = "JMP $EA31 with port bit 1 set returns",
       .code = {0x4C, 0x31, 0xEA},
       .in = {.sp = 0x01F0},
       .out = {.sp = 0x01F1, .pc = 0x1235},
       .ram_before = {{0x01F0, 0x34}, {0x01F1, 0x12}},
       .port = 0x06},
      {.name = "JMP $EA81 with port bit 1 set returns",
       .code = {0x4C, 0x81, 0xEA},
       .in = {.sp = 0x01F0},
       .out = {.sp = 0x01F1, .pc = 0x1235},
       .ram_before = {{0x01F0, 0x34}, {0x01F1, 0x12}}},
      {.name = "JMP ($2000) to $EA81 returns",
       .code = {0x6C, 0x00, 0x20},
       .in = {.sp = 0x01F0},
       .out = {.sp = 0x01F1, .pc = 0x1235},
       .ram_before = {{0x01F0, 0x34}, {0x01F1, 0x12}, {0x2000, 0x81}, {0x2001, 0xEA}}},
      {.name = "JMP ($2000) to $EA31 with port bit 1 clear",
       .code = {0x6C, 0x00, 0x20},
       .in = {},
       .out = {.pc = 0xEA31},
       .ram_before = {{0x2000, 0x31}, {0x2001, 0xEA}},
       .port = 0x05},
      {.name = "JMP $EA32 is a plain jump",
       .code = {0x4C, 0x32, 0xEA},
       .in = {},
       .out = {.pc = 0xEA32}},
      {.name = "BNE taken", .code = {0xD0, 0x10}, .in = {}, .out = {.pc = 0x1012}},
      {.name = "BNE not taken",
       .code = {0xD0, 0x10},
       .in = {.p = Z},
       .out = {.p = Z, .pc = 0x1002}},
      {.name = "BEQ taken backwards",
       .code = {0xF0, 0xFC},
       .in = {.p = Z},
       .out = {.p = Z, .pc = 0x0FFE}},
      {.name = "BEQ not taken", .code = {0xF0, 0xFC}, .in = {}, .out = {.pc = 0x1002}},
      {.name = "BPL taken", .code = {0x10, 0x05}, .in = {}, .out = {.pc = 0x1007}},
      {.name = "BPL not taken",
       .code = {0x10, 0x05},
       .in = {.p = N},
       .out = {.p = N, .pc = 0x1002}},
      {.name = "BMI taken", .code = {0x30, 0x05}, .in = {.p = N}, .out = {.p = N, .pc = 0x1007}},
      {.name = "BMI not taken", .code = {0x30, 0x05}, .in = {}, .out = {.pc = 0x1002}},
      {.name = "BVC taken", .code = {0x50, 0x05}, .in = {}, .out = {.pc = 0x1007}},
      {.name = "BVC not taken",
       .code = {0x50, 0x05},
       .in = {.p = V},
       .out = {.p = V, .pc = 0x1002}},
      {.name = "BVS taken", .code = {0x70, 0x05}, .in = {.p = V}, .out = {.p = V, .pc = 0x1007}},
      {.name = "BVS not taken", .code = {0x70, 0x05}, .in = {}, .out = {.pc = 0x1002}},
      {.name = "BCC taken", .code = {0x90, 0x05}, .in = {}, .out = {.pc = 0x1007}},
      {.name = "BCC not taken",
       .code = {0x90, 0x05},
       .in = {.p = C},
       .out = {.p = C, .pc = 0x1002}},
      {.name = "BCS taken", .code = {0xB0, 0x05}, .in = {.p = C}, .out = {.p = C, .pc = 0x1007}},
      {.name = "BCS not taken", .code = {0xB0, 0x05}, .in = {}, .out = {.pc = 0x1002}},
      {.name = "branch forwards across $FFFF",
       .code = {0xD0, 0x7F},
       .in = {},
       .out = {.pc = 0x007F},
       .at = 0xFFFE},
      {.name = "branch backwards across $0000",
       .code = {0xD0, 0x80},
       .in = {},
       .out = {.pc = 0xFF84},
       .at = 0x0002},
  };
  // Branch offsets are signed and count from the next instruction: $1002 + $10 is $1012, and $FC
  // means -4, so $1002 becomes $0FFE. The sum wraps in 16 bits: from $FFFE the next address is
  // $0000, plus $7F is $007F, and from $0002 it is $0004 - $80 = $FF84. The indirect rows take the
  // pointer's high byte from the following address even across a page end, unlike the NMOS chip.
  for (const StepCase& c : cases) check_step(c);
}

// The six read-modify-write families: memory step, then the accumulator
// operation on the modified value.
TEST_F(Cpu6510Test, CombinedReadModifyWriteFamilies) {
  // The order of the two halves decides the flags. In ROR+ADC, $03 with C clear rotates to $01 and
  // pushes out a 1, which the addition takes in: $10 + $01 + 1 = $12. In decimal mode $02 with C
  // set rotates to $81 and pushes out 0, so $09 + $81 gives $90. For ASL+ORA and ROL+AND, C stays
  // as the shift left it, while N and Z come from A.
  const StepCase cases[] = {
      {.name = "ASL+ORA zp",
       .code = {0x07, 0x20},
       .in = {.a = 0x40},
       .out = {.a = 0x42, .p = C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x81}},
       .ram_after = {{0x0020, 0x02}}},
      {.name = "ROL+AND zp",
       .code = {0x27, 0x20},
       .in = {.a = 0xFF, .p = C},
       .out = {.a = 0x03, .p = C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x81}},
       .ram_after = {{0x0020, 0x03}}},
      {.name = "LSR+EOR zp",
       .code = {0x47, 0x20},
       .in = {.a = 0x01},
       .out = {.a = 0x00, .p = Z | C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x03}},
       .ram_after = {{0x0020, 0x01}}},
      {.name = "ROR+ADC zp, the rotate's carry as carry in",
       .code = {0x67, 0x20},
       .in = {.a = 0x10},
       .out = {.a = 0x12, .pc = 0x1002},
       .ram_before = {{0x0020, 0x03}},
       .ram_after = {{0x0020, 0x01}}},
      {.name = "ROR+ADC zp in decimal mode",
       .code = {0x67, 0x20},
       .in = {.a = 0x09, .p = D | C},
       .out = {.a = 0x90, .p = N | D, .pc = 0x1002},
       .ram_before = {{0x0020, 0x02}},
       .ram_after = {{0x0020, 0x81}}},
      {.name = "DEC+CMP zp",
       .code = {0xC7, 0x20},
       .in = {.a = 0x10},
       .out = {.a = 0x10, .p = Z | C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x11}},
       .ram_after = {{0x0020, 0x10}}},
      {.name = "INC+SBC zp",
       .code = {0xE7, 0x20},
       .in = {.a = 0x30, .p = C},
       .out = {.a = 0x20, .p = C, .pc = 0x1002},
       .ram_before = {{0x0020, 0x0F}},
       .ram_after = {{0x0020, 0x10}}},
      {.name = "INC+SBC zp in decimal mode",
       .code = {0xE7, 0x20},
       .in = {.a = 0x10, .p = D | C},
       .out = {.a = 0x09, .p = D | C, .pc = 0x1002},
       .ram_after = {{0x0020, 0x01}}},
      {.name = "ASL+ORA (ind,X)",
       .code = {0x03, 0x10},
       .in = {.x = 4},
       .out = {.a = 0x02, .x = 4, .pc = 0x1002},
       .ram_before = {{0x0014, 0x00}, {0x0015, 0x30}, {0x3000, 0x01}},
       .ram_after = {{0x3000, 0x02}}},
      {.name = "ASL+ORA abs",
       .code = {0x0F, 0x00, 0x30},
       .in = {.a = 0x01},
       .out = {.a = 0x01, .p = C, .pc = 0x1003},
       .ram_before = {{0x3000, 0x80}},
       .ram_after = {{0x3000, 0x00}}},
      {.name = "ASL+ORA (ind),Y",
       .code = {0x13, 0x10},
       .in = {.y = 0x10},
       .out = {.a = 0x80, .y = 0x10, .p = N, .pc = 0x1002},
       .ram_before = {{0x0010, 0x00}, {0x0011, 0x30}, {0x3010, 0x40}},
       .ram_after = {{0x3010, 0x80}}},
      {.name = "ASL+ORA zp,X reaches page 1",
       .code = {0x17, 0xF0},
       .in = {.x = 0x20},
       .out = {.a = 0x02, .x = 0x20, .pc = 0x1002},
       .ram_before = {{0x0110, 0x01}},
       .ram_after = {{0x0110, 0x02}}},
      {.name = "ASL+ORA abs,Y",
       .code = {0x1B, 0x00, 0x30},
       .in = {.y = 2},
       .out = {.a = 0x06, .y = 2, .pc = 0x1003},
       .ram_before = {{0x3002, 0x03}},
       .ram_after = {{0x3002, 0x06}}},
      {.name = "ASL+ORA abs,X",
       .code = {0x1F, 0x00, 0x30},
       .in = {.x = 3},
       .out = {.a = 0x08, .x = 3, .pc = 0x1003},
       .ram_before = {{0x3003, 0x04}},
       .ram_after = {{0x3003, 0x08}}},
      {.name = "DEC+CMP $D404 marks the gate off",
       .code = {0xCF, 0x04, 0xD4},
       .in = {.a = 0x40},
       .out = {.a = 0x40, .p = Z | C, .pc = 0x1003},
       .io_before = {{0xD404, 0x41}},
       .io_after = {{0xD404, 0x40}},
       .gates_after = {true, false, false}},
      {.name = "INC+SBC $D404 writes only the new value",
       .code = {0xEF, 0x04, 0xD4},
       .in = {.a = 0x50, .p = C},
       .out = {.a = 0x0F, .p = C, .pc = 0x1003},
       .io_before = {{0xD404, 0x40}},
       .io_after = {{0xD404, 0x41}}},
      {.name = "ROL+AND abs,X through the I/O map",
       .code = {0x3F, 0x00, 0xD4},
       .in = {.a = 0xFF, .x = 0x1D},
       .out = {.a = 0x02, .x = 0x1D, .pc = 0x1003},
       .io_before = {{0xD41D, 0x01}},
       .io_after = {{0xD41D, 0x02}}},
      {.name = "LSR+EOR (ind),Y",
       .code = {0x53, 0x10},
       .in = {.a = 0xFF, .y = 1},
       .out = {.a = 0xBF, .y = 1, .p = N, .pc = 0x1002},
       .ram_before = {{0x0010, 0x00}, {0x0011, 0x30}, {0x3001, 0x80}},
       .ram_after = {{0x3001, 0x40}}},
      {.name = "ROR+ADC abs,Y",
       .code = {0x7B, 0x00, 0x30},
       .in = {.a = 0x7F, .y = 1},
       .out = {.a = 0x80, .y = 1, .p = N | V, .pc = 0x1003},
       .ram_before = {{0x3001, 0x02}},
       .ram_after = {{0x3001, 0x01}}},
      {.name = "DEC+CMP zp,X",
       .code = {0xD7, 0x10},
       .in = {.a = 0x05, .x = 1},
       .out = {.a = 0x05, .x = 1, .p = N, .pc = 0x1002},
       .ram_before = {{0x0011, 0x07}},
       .ram_after = {{0x0011, 0x06}}},
      {.name = "INC+SBC (ind,X)",
       .code = {0xE3, 0x10},
       .in = {.a = 0x00, .x = 2, .p = C},
       .out = {.a = 0x00, .x = 2, .p = Z | C, .pc = 0x1002},
       .ram_before = {{0x0012, 0x00}, {0x0013, 0x30}, {0x3000, 0xFF}},
       .ram_after = {{0x3000, 0x00}}},
  };
  // The memory half stays binary even when D is set; only the ADC or SBC after it adjusts digits.
  // As with plain INC, the INC+SBC row on $D404 expects no mark, which rules out a write of the
  // old $40; SBC then uses the new value, $50 - $41 = $0F. The row at $D41D hits slot 29, which is
  // not folded.
  for (const StepCase& c : cases) check_step(c);
}

// The undocumented opcodes outside the six families only step over their
// operand bytes: no register, flag, RAM byte or I/O byte changes.
TEST_F(Cpu6510Test, UndocumentedNoOperationsStepOverTheirLength) {
  struct Case {
    // Counts the opcode itself, so it is also the distance `pc` must move.
    int length;
    std::vector<uint8_t> opcodes;
  };
  // Grouped by length. A wrong length would be a serious error in a run, because the interpreter
  // would then take an operand byte for the next opcode.
  const Case cases[] = {
      {1,
       {0x1A, 0x3A, 0x5A, 0x7A, 0xDA, 0xFA, 0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92,
        0xB2, 0xD2, 0xF2, 0xAB}},
      {2, {0x80, 0x82, 0x89, 0xC2, 0xE2, 0x04, 0x44, 0x64, 0x14, 0x34, 0x54, 0x74, 0xD4, 0xF4, 0x0B,
           0x2B, 0x4B, 0x6B, 0x8B, 0xCB, 0xEB, 0x83, 0x87, 0x93, 0x97, 0xA3, 0xA7, 0xB3, 0xB7}},
      {3,
       {0x0C, 0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC, 0x8F, 0x9B, 0x9C, 0x9E, 0x9F, 0xAF, 0xBB, 0xBF}},
  };
  size_t total = 0;
  for (const Case& c : cases) {
    for (uint8_t opcode : c.opcodes) {
      // `code` is three bytes for all lengths; the surplus bytes of a shorter instruction are not
      // executed, since the step ends first. With X = Y = 0, operand $04 finds the pointer $D404
      // at $0004 and an absolute operand is $D404 itself. A store of A = $40 there would change
      // $41 and set a mark, and loading $41 would alter a register or the flags. The byte at $01F1
      // would give away a stray pull.
      ++total;
      // Operand bytes that point into the SID window, with the pointers in
      // page 0 pointing there too, so any stray access would show.
      const StepCase step = {
          .name = "undocumented no-operation",
          .code = {opcode, 0x04, 0xD4},
          .in = {.a = 0x40, .x = 0x00, .y = 0x00, .p = N | V | U | D | Z, .sp = 0x01F0},
          .out = {.a = 0x40,
                  .x = 0x00,
                  .y = 0x00,
                  .p = N | V | U | D | Z,
                  .sp = 0x01F0,
                  .pc = static_cast<uint16_t>(0x1000 + c.length)},
          .ram_before = {{0x0004, 0x04}, {0x0005, 0xD4}, {0x01F1, 0x99}},
          .io_before = {{0xD404, 0x41}},
      };
      // The steps share one name, so the opcode has to be added to the trace to tell which one
      // failed.
      SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int{opcode});
      check_step(step);
    }
  }
  // Guards the lists against a lost or added entry: 256 opcodes less the 151 documented ones and
  // the 42 of the six families, seven addressing modes each, leave 63. The count alone would not
  // notice one opcode replaced by another.
  EXPECT_EQ(total, 63u);
}

}  // namespace

}  // namespace c64
