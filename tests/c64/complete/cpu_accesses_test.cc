// The bus accesses of one instruction, cycle by cycle, against the NMOS
// 6502's published cycle lists worked out by hand for each case: the dummy
// reads of indexed addressing (at the address whose high byte is not yet
// fixed), the read-modify-write's write of the unmodified value before the
// new one, the stack's dummy reads, the implied instructions' read of the
// next byte, branches, JMP's page wrap and the SHA family's stored address.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/c64/complete/recording_bus.h"

namespace c64::complete {

namespace {

// One byte to put in RAM before the instruction runs: operand targets, zero-page pointers, stack
// contents or the BRK vector. It goes straight into the bus's RAM and not through the CPU, so it
// leaves no entry in the access log.
struct Poke {
  uint16_t address;
  uint8_t value;
};

// One row of the first test: the machine state before a single instruction, and the accesses and
// PC it must give. The rows use designated initializers, which C++ requires in declaration order,
// so moving a field here means reordering the rows. Fields with a default may be left out of a
// row.
struct AccessCase {
  const char* name;
  std::vector<uint8_t> code;
  std::vector<Poke> pokes;
  // Each entry is R or W with cycle, address and value, counting from cycle 0 at the opcode fetch.
  // The value of a read is what the bus's RAM holds: the row that reads $0000 lists $77 even
  // though the CPU takes 0 as the pointer's high byte and goes on to $0034.
  std::vector<Access> expected;
  // The PC once the instruction is complete, which is not always the address after its last byte:
  // JMP ($10FF) takes $34 from $10FF and its own opcode $6C from $1000, and so ends at $6C34.
  uint16_t pc_after;
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  // Stack accesses fall at $0100 + S. With $FF, PHA writes $01FF; a row that pulls starts lower,
  // as PLA does with $FE: it makes its dummy read at $01FE and pulls from $01FF.
  uint8_t s = 0xFF;
  // Z is clear in this default, which is what makes the BNE rows take their branch. The BRK row
  // passes only kUnused, so the status it pushes is $20 with B ($10) added, $30.
  uint8_t p = status::kUnused | status::kInterruptDisable;
  // Where the code is placed and the PC starts. The forward branch row needs $10F0: the next
  // instruction is at $10F2, adding $10 gives $1102, and the read before the high byte is fixed
  // goes to $1002.
  uint16_t at = 0x1000;
};

TEST(CompleteCpuAccesses, EachCycleMakesTheChipsAccess) {
  // In the rows that cross a page the index carries out of the low byte: $20F0 + $20 is $2110, but
  // the first read goes to $2010, where the high byte is still $20. The two addresses are mostly
  // poked with different values, so the log shows which was read. SHA goes one further and writes
  // to $0110, as its stored value $01 replaces the high byte $21.
  const AccessCase cases[] = {
      {.name = "LDA abs,X in the page",
       .code = {0xBD, 0x10, 0x20},
       .pokes = {{0x2015, 0xAB}},
       .expected = {R(0, 0x1000, 0xBD), R(1, 0x1001, 0x10), R(2, 0x1002, 0x20), R(3, 0x2015, 0xAB)},
       .pc_after = 0x1003,
       .x = 0x05},
      {.name = "LDA abs,X across a page reads the unfixed address first",
       .code = {0xBD, 0xF0, 0x20},
       .pokes = {{0x2010, 0x11}, {0x2110, 0x22}},
       .expected = {R(0, 0x1000, 0xBD), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x20), R(3, 0x2010, 0x11),
                    R(4, 0x2110, 0x22)},
       .pc_after = 0x1003,
       .x = 0x20},
      {.name = "STA abs,Y in the page reads its address before writing it",
       .code = {0x99, 0x10, 0x20},
       .pokes = {{0x2015, 0x99}},
       .expected = {R(0, 0x1000, 0x99), R(1, 0x1001, 0x10), R(2, 0x1002, 0x20), R(3, 0x2015, 0x99),
                    W(4, 0x2015, 0x77)},
       .pc_after = 0x1003,
       .a = 0x77,
       .y = 0x05},
      {.name = "STA abs,Y across a page",
       .code = {0x99, 0xF0, 0x20},
       .pokes = {{0x2010, 0x11}},
       .expected = {R(0, 0x1000, 0x99), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x20), R(3, 0x2010, 0x11),
                    W(4, 0x2110, 0x77)},
       .pc_after = 0x1003,
       .a = 0x77,
       .y = 0x20},
      {.name = "INC abs writes the old value, then the new one",
       .code = {0xEE, 0x19, 0xD0},
       .pokes = {{0xD019, 0x81}},
       .expected = {R(0, 0x1000, 0xEE), R(1, 0x1001, 0x19), R(2, 0x1002, 0xD0), R(3, 0xD019, 0x81),
                    W(4, 0xD019, 0x81), W(5, 0xD019, 0x82)},
       .pc_after = 0x1003},
      {.name = "INC abs,X across a page",
       .code = {0xFE, 0xF0, 0x20},
       .pokes = {{0x2010, 0x11}, {0x2110, 0x41}},
       .expected = {R(0, 0x1000, 0xFE), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x20), R(3, 0x2010, 0x11),
                    R(4, 0x2110, 0x41), W(5, 0x2110, 0x41), W(6, 0x2110, 0x42)},
       .pc_after = 0x1003,
       .x = 0x20},
      {.name = "ASL zp,X reads the base, then wraps in the zero page",
       .code = {0x16, 0xF0},
       .pokes = {{0x00F0, 0x12}, {0x0010, 0x81}},
       .expected = {R(0, 0x1000, 0x16), R(1, 0x1001, 0xF0), R(2, 0x00F0, 0x12), R(3, 0x0010, 0x81),
                    W(4, 0x0010, 0x81), W(5, 0x0010, 0x02)},
       .pc_after = 0x1002,
       .x = 0x20},
      {.name = "LDA (zp),Y across a page",
       .code = {0xB1, 0x80},
       .pokes = {{0x0080, 0xF0}, {0x0081, 0x20}, {0x2010, 0x11}, {0x2110, 0x22}},
       .expected = {R(0, 0x1000, 0xB1), R(1, 0x1001, 0x80), R(2, 0x0080, 0xF0), R(3, 0x0081, 0x20),
                    R(4, 0x2010, 0x11), R(5, 0x2110, 0x22)},
       .pc_after = 0x1002,
       .y = 0x20},
      {.name = "STA (zp),Y in the page reads its address before writing it",
       .code = {0x91, 0x80},
       .pokes = {{0x0080, 0x10}, {0x0081, 0x20}, {0x2011, 0x33}},
       .expected = {R(0, 0x1000, 0x91), R(1, 0x1001, 0x80), R(2, 0x0080, 0x10), R(3, 0x0081, 0x20),
                    R(4, 0x2011, 0x33), W(5, 0x2011, 0x5A)},
       .pc_after = 0x1002,
       .a = 0x5A,
       .y = 0x01},
      {.name = "LDA (zp,X) reads the unindexed pointer address first",
       .code = {0xA1, 0x70},
       .pokes = {{0x0070, 0x99}, {0x0080, 0x34}, {0x0081, 0x12}, {0x1234, 0x56}},
       .expected = {R(0, 0x1000, 0xA1), R(1, 0x1001, 0x70), R(2, 0x0070, 0x99), R(3, 0x0080, 0x34),
                    R(4, 0x0081, 0x12), R(5, 0x1234, 0x56)},
       .pc_after = 0x1002,
       .x = 0x10},
      {.name = "LDA (zp,X) takes the pointer's high byte from the start of the zero page",
       .code = {0xA1, 0xFE},
       .pokes = {{0x00FF, 0x34}, {0x0000, 0x77}, {0x1234, 0x56}},
       // $00 reads as the port's direction register (0 at power-on), not the RAM's $77.
       .expected = {R(0, 0x1000, 0xA1), R(1, 0x1001, 0xFE), R(2, 0x00FE, 0x00), R(3, 0x00FF, 0x34),
                    R(4, 0x0000, 0x77), R(5, 0x0034, 0x00)},
       .pc_after = 0x1002,
       .x = 0x01},
      {.name = "DCP zp writes the old value, then the decremented one",
       .code = {0xC7, 0x80},
       .pokes = {{0x0080, 0x05}},
       .expected = {R(0, 0x1000, 0xC7), R(1, 0x1001, 0x80), R(2, 0x0080, 0x05), W(3, 0x0080, 0x05),
                    W(4, 0x0080, 0x04)},
       .pc_after = 0x1002},
      {.name = "NOP abs,X across a page reads like a load",
       .code = {0x1C, 0xF0, 0x20},
       .pokes = {{0x2010, 0x11}, {0x2110, 0x22}},
       .expected = {R(0, 0x1000, 0x1C), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x20), R(3, 0x2010, 0x11),
                    R(4, 0x2110, 0x22)},
       .pc_after = 0x1003,
       .x = 0x20},
      {.name = "SHA abs,Y across a page stores A & X & (H + 1) at that value's page",
       .code = {0x9F, 0xF0, 0x20},
       .pokes = {{0x2010, 0x11}},
       // $0F & $FF & $21 = $01, which replaces the high byte of $2110.
       .expected = {R(0, 0x1000, 0x9F), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x20), R(3, 0x2010, 0x11),
                    W(4, 0x0110, 0x01)},
       .pc_after = 0x1003,
       .a = 0x0F,
       .x = 0xFF,
       .y = 0x20},
      {.name = "JSR reads the stack, pushes the address of its last byte, then fetches it",
       .code = {0x20, 0x00, 0x30},
       .pokes = {},
       .expected = {R(0, 0x1000, 0x20), R(1, 0x1001, 0x00), R(2, 0x01FD, 0x00), W(3, 0x01FD, 0x10),
                    W(4, 0x01FC, 0x02), R(5, 0x1002, 0x30)},
       .pc_after = 0x3000,
       .s = 0xFD},
      {.name = "RTS pulls the address, then reads the byte at it",
       .code = {0x60},
       .pokes = {{0x01FC, 0x02}, {0x01FD, 0x10}},
       .expected = {R(0, 0x1000, 0x60), R(1, 0x1001, 0x00), R(2, 0x01FB, 0x00), R(3, 0x01FC, 0x02),
                    R(4, 0x01FD, 0x10), R(5, 0x1002, 0x00)},
       .pc_after = 0x1003,
       .s = 0xFB},
      {.name = "RTI pulls the status, then the address",
       .code = {0x40},
       .pokes = {{0x01FB, 0xC3}, {0x01FC, 0x34}, {0x01FD, 0x12}},
       .expected = {R(0, 0x1000, 0x40), R(1, 0x1001, 0x00), R(2, 0x01FA, 0x00), R(3, 0x01FB, 0xC3),
                    R(4, 0x01FC, 0x34), R(5, 0x01FD, 0x12)},
       .pc_after = 0x1234,
       .s = 0xFA},
      {.name = "PHA",
       .code = {0x48},
       .pokes = {},
       .expected = {R(0, 0x1000, 0x48), R(1, 0x1001, 0x00), W(2, 0x01FF, 0x66)},
       .pc_after = 0x1001,
       .a = 0x66},
      {.name = "PLA reads the stack before pulling",
       .code = {0x68},
       .pokes = {{0x01FF, 0x80}},
       .expected = {R(0, 0x1000, 0x68), R(1, 0x1001, 0x00), R(2, 0x01FE, 0x00), R(3, 0x01FF, 0x80)},
       .pc_after = 0x1001,
       .s = 0xFE},
      {.name = "PHP pushes B and bit 5 set",
       .code = {0x08},
       .pokes = {},
       .expected = {R(0, 0x1000, 0x08), R(1, 0x1001, 0x00), W(2, 0x01FF, 0xF3)},
       .pc_after = 0x1001,
       .p = 0xE3},
      {.name = "BRK skips a byte, pushes PC, the status with B, and loads $FFFE",
       .code = {0x00, 0xEA},
       .pokes = {{0xFFFE, 0x00}, {0xFFFF, 0x30}},
       .expected = {R(0, 0x1000, 0x00), R(1, 0x1001, 0xEA), W(2, 0x01FF, 0x10), W(3, 0x01FE, 0x02),
                    W(4, 0x01FD, 0x30), R(5, 0xFFFE, 0x00), R(6, 0xFFFF, 0x30)},
       .pc_after = 0x3000,
       .p = status::kUnused},
      {.name = "INX reads the next byte and throws it away",
       .code = {0xE8, 0xC8},
       .pokes = {},
       .expected = {R(0, 0x1000, 0xE8), R(1, 0x1001, 0xC8)},
       .pc_after = 0x1001},
      {.name = "JMP ($10FF) takes the high byte from $1000",
       .code = {0x6C, 0xFF, 0x10},
       .pokes = {{0x10FF, 0x34}},
       .expected = {R(0, 0x1000, 0x6C), R(1, 0x1001, 0xFF), R(2, 0x1002, 0x10), R(3, 0x10FF, 0x34),
                    R(4, 0x1000, 0x6C)},
       .pc_after = 0x6C34},
      {.name = "BNE taken forward across a page reads the next opcode and the unfixed target",
       .code = {0xD0, 0x10},
       .pokes = {},
       .expected = {R(0, 0x10F0, 0xD0), R(1, 0x10F1, 0x10), R(2, 0x10F2, 0x00), R(3, 0x1002, 0x00)},
       .pc_after = 0x1102,
       .at = 0x10F0},
      {.name = "BNE taken back across a page",
       .code = {0xD0, 0xF0},
       .pokes = {},
       .expected = {R(0, 0x1000, 0xD0), R(1, 0x1001, 0xF0), R(2, 0x1002, 0x00), R(3, 0x10F2, 0x00)},
       .pc_after = 0x0FF2},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bus for each row keeps RAM and the access log from carrying over. The rows also count
    // on RAM that starts at zero: the byte after PHA, for example, is not poked and is expected to
    // read $00.
    auto bus = std::make_unique<RecordingBus>();
    uint16_t address = c.at;
    for (uint8_t byte : c.code) bus->ram[address++] = byte;
    // Pokes go in after the code, so a poke at an address the code occupies would replace that
    // byte.
    for (const Poke& poke : c.pokes) bus->ram[poke.address] = poke.value;
    // A new Cpu begins at cycle 0, which the cycle numbers in the expected lists and the count
    // checked below depend on.
    Cpu cpu;
    cpu.pc = c.at;
    cpu.a = c.a;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.s = c.s;
    cpu.p = c.p;
    // One call runs the whole instruction. BRK must report kInstruction too, although it pushes PC
    // and status and loads a vector.
    EXPECT_EQ(step(cpu, *bus), StepKind::kInstruction);
    EXPECT_EQ(bus->accesses, c.expected);
    EXPECT_EQ(cpu.pc, c.pc_after);
    // The 6502 makes one access in every cycle and nothing is held here, so the length of the list
    // is also the instruction's cycle count: seven entries for BRK, seven cycles.
    EXPECT_EQ(cpu.cycle, c.expected.size());
  }
}

// Runs instructions with a window in which the bus holds reads back. A held read is logged at the
// cycle it completes, and what follows is counted from there: STA abs held from 2 to 6 writes at 7
// instead of 3.
TEST(CompleteCpuAccesses, AHeldReadMovesEveryLaterAccess) {
  struct HoldCase {
    const char* name;
    std::vector<uint8_t> code;
    // The first number is the cycle the window opens, the second the cycle at which a read caught
    // in it completes. The window {9, 10} opens after SHA's last access at 4, so that row shows
    // the instruction undisturbed.
    RecordingBus::Hold hold;
    std::vector<Access> expected;
    uint8_t stored;  // at $2011 (or $0000 when nothing is stored)
  };
  // These rows are initialized by position, so their values must follow the order of the fields in
  // HoldCase. Both SHA rows have the same code and registers and differ only in the window, so the
  // change from $21 to $33 comes from the hold alone.
  const HoldCase cases[] = {
      // The operand's high byte (a read at 2) waits until 6; the write follows.
      {"STA abs",
       {0x8D, 0x11, 0x20},
       {2, 6},
       {R(0, 0x1000, 0x8D), R(1, 0x1001, 0x11), R(6, 0x1002, 0x20), W(7, 0x2011, 0xF3)},
       0xF3},
      // The writes of INC abs are never held, so a window over them changes nothing.
      {"INC abs",
       {0xEE, 0x11, 0x20},
       {4, 9},
       {R(0, 0x1000, 0xEE), R(1, 0x1001, 0x11), R(2, 0x1002, 0x20), R(3, 0x2011, 0x00),
        W(4, 0x2011, 0x00), W(5, 0x2011, 0x01)},
       0x01},
      // SHA abs,Y: A & X & (H + 1) = $F3 & $3F & $21 = $21 ...
      {"SHA abs,Y",
       {0x9F, 0x10, 0x20},
       {9, 10},
       {R(0, 0x1000, 0x9F), R(1, 0x1001, 0x10), R(2, 0x1002, 0x20), R(3, 0x2011, 0x00),
        W(4, 0x2011, 0x21)},
       0x21},
      // ... but held on its read before the write, the AND with H + 1 drops out: $33.
      {"SHA abs,Y held before its write",
       {0x9F, 0x10, 0x20},
       {3, 8},
       {R(0, 0x1000, 0x9F), R(1, 0x1001, 0x10), R(2, 0x1002, 0x20), R(8, 0x2011, 0x00),
        W(9, 0x2011, 0x33)},
       0x33},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = std::make_unique<RecordingBus>();
    uint16_t address = 0x1000;
    for (uint8_t byte : c.code) bus->ram[address++] = byte;
    // The hold has to be in place before step(), since the whole instruction runs in that one
    // call.
    bus->holds.push_back(c.hold);
    Cpu cpu;
    cpu.pc = 0x1000;
    // A & X is $33, which has bits outside H + 1 = $21, so SHA stores a different value with and
    // without that term. Y = 1 takes $2010 to $2011 without crossing a page, so the high byte of
    // SHA's address stays $20 and all the rows write to the same place.
    cpu.a = 0xF3;
    cpu.x = 0x3F;
    cpu.y = 0x01;
    EXPECT_EQ(step(cpu, *bus), StepKind::kInstruction);
    EXPECT_EQ(bus->accesses, c.expected);
    // The list's length would fall short here, because held cycles have no entry of their own. STA
    // abs makes four accesses, the last at cycle 7, and must leave the counter at 8.
    EXPECT_EQ(cpu.cycle, c.expected.back().cycle + 1);
    // Checks the byte left in RAM as well as the logged write. For INC abs this is the second
    // write's $01, not the unmodified $00 written before it.
    EXPECT_EQ(bus->ram[0x2011], c.stored);
  }
}

}  // namespace

}  // namespace c64::complete
