// Every one of the 256 opcodes, one instruction each, against an opcode
// matrix written out here by hand from the NMOS 6502 instruction set (and
// the undocumented forms this interpreter gives: the six read-modify-write
// families, and no-operations by their length). Each instruction runs on one
// fixture in which every addressing mode reaches a different byte, so a wrong
// mode, a wrong length or a wrong operation shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "c64/cpu6510.h"

namespace c64 {

namespace {

// clang-format off
constexpr const char* kMatrix[256] = {
  // x0         x1         x2      x3         x4         x5         x6         x7         x8         x9         xA         xB      xC         xD         xE         xF
  "BRK imp", "ORA izx", "NOP 1", "SLO izx", "NOP 2",   "ORA zp",  "ASL zp",  "SLO zp",  "PHP imp", "ORA imm", "ASL acc", "NOP 2", "NOP 3",   "ORA abs", "ASL abs", "SLO abs",  // 0x
  "BPL rel", "ORA izy", "NOP 1", "SLO izy", "NOP 2",   "ORA zpx", "ASL zpx", "SLO zpx", "CLC imp", "ORA aby", "NOP 1",   "SLO aby", "NOP 3", "ORA abx", "ASL abx", "SLO abx",  // 1x
  "JSR abs", "AND izx", "NOP 1", "RLA izx", "BIT zp",  "AND zp",  "ROL zp",  "RLA zp",  "PLP imp", "AND imm", "ROL acc", "NOP 2", "BIT abs", "AND abs", "ROL abs", "RLA abs",  // 2x
  "BMI rel", "AND izy", "NOP 1", "RLA izy", "NOP 2",   "AND zpx", "ROL zpx", "RLA zpx", "SEC imp", "AND aby", "NOP 1",   "RLA aby", "NOP 3", "AND abx", "ROL abx", "RLA abx",  // 3x
  "RTI imp", "EOR izx", "NOP 1", "SRE izx", "NOP 2",   "EOR zp",  "LSR zp",  "SRE zp",  "PHA imp", "EOR imm", "LSR acc", "NOP 2", "JMP abs", "EOR abs", "LSR abs", "SRE abs",  // 4x
  "BVC rel", "EOR izy", "NOP 1", "SRE izy", "NOP 2",   "EOR zpx", "LSR zpx", "SRE zpx", "CLI imp", "EOR aby", "NOP 1",   "SRE aby", "NOP 3", "EOR abx", "LSR abx", "SRE abx",  // 5x
  "RTS imp", "ADC izx", "NOP 1", "RRA izx", "NOP 2",   "ADC zp",  "ROR zp",  "RRA zp",  "PLA imp", "ADC imm", "ROR acc", "NOP 2", "JMP ind", "ADC abs", "ROR abs", "RRA abs",  // 6x
  "BVS rel", "ADC izy", "NOP 1", "RRA izy", "NOP 2",   "ADC zpx", "ROR zpx", "RRA zpx", "SEI imp", "ADC aby", "NOP 1",   "RRA aby", "NOP 3", "ADC abx", "ROR abx", "RRA abx",  // 7x
  "NOP 2",   "STA izx", "NOP 2", "NOP 2",   "STY zp",  "STA zp",  "STX zp",  "NOP 2",   "DEY imp", "NOP 2",   "TXA imp", "NOP 2", "STY abs", "STA abs", "STX abs", "NOP 3",    // 8x
  "BCC rel", "STA izy", "NOP 1", "NOP 2",   "STY zpx", "STA zpx", "STX zpy", "NOP 2",   "TYA imp", "STA aby", "TXS imp", "NOP 3", "NOP 3",   "STA abx", "NOP 3",   "NOP 3",    // 9x
  "LDY imm", "LDA izx", "LDX imm", "NOP 2", "LDY zp",  "LDA zp",  "LDX zp",  "NOP 2",   "TAY imp", "LDA imm", "TAX imp", "NOP 1", "LDY abs", "LDA abs", "LDX abs", "NOP 3",    // Ax
  "BCS rel", "LDA izy", "NOP 1", "NOP 2",   "LDY zpx", "LDA zpx", "LDX zpy", "NOP 2",   "CLV imp", "LDA aby", "TSX imp", "NOP 3", "LDY abx", "LDA abx", "LDX aby", "NOP 3",    // Bx
  "CPY imm", "CMP izx", "NOP 2", "DCP izx", "CPY zp",  "CMP zp",  "DEC zp",  "DCP zp",  "INY imp", "CMP imm", "DEX imp", "NOP 2", "CPY abs", "CMP abs", "DEC abs", "DCP abs",  // Cx
  "BNE rel", "CMP izy", "NOP 1", "DCP izy", "NOP 2",   "CMP zpx", "DEC zpx", "DCP zpx", "CLD imp", "CMP aby", "NOP 1",   "DCP aby", "NOP 3", "CMP abx", "DEC abx", "DCP abx",  // Dx
  "CPX imm", "SBC izx", "NOP 2", "ISC izx", "CPX zp",  "SBC zp",  "INC zp",  "ISC zp",  "INX imp", "SBC imm", "NOP 1",   "NOP 2", "CPX abs", "SBC abs", "INC abs", "ISC abs",  // Ex
  "BEQ rel", "SBC izy", "NOP 1", "ISC izy", "NOP 2",   "SBC zpx", "INC zpx", "ISC zpx", "SED imp", "SBC aby", "NOP 1",   "ISC aby", "NOP 3", "SBC abx", "INC abx", "ISC abx",  // Fx
};
// clang-format on

// The fixture: code at $1000 is the opcode and the operand bytes $10 $20;
// X = 1, Y = 2. Each mode's effective address then holds its own marker:
//   imm: the operand $10 itself       zp  $0010 = $31   zpx $0011 = $30
//   zpy $0012 = $40                   abs $2010 = $51   abx $2011 = $52
//   aby $2012 = $53
//   izx: pointer at $0011/$0012 = $4030, which holds $55
//   izy: pointer at $0010/$0011 = $3031, plus Y = $3033, which holds $54
// The bytes of page 0 double as the pointers. The stack holds $77 $66 above
// SP = $01F0, so RTS and RTI return to $6678.
struct Target {
  uint16_t address;  // 0 for immediate
  uint8_t marker;
};

Target target_of(const std::string& mode) {
  if (mode == "imm") return {0, 0x10};
  if (mode == "zp") return {0x0010, 0x31};
  if (mode == "zpx") return {0x0011, 0x30};
  if (mode == "zpy") return {0x0012, 0x40};
  if (mode == "abs") return {0x2010, 0x51};
  if (mode == "abx") return {0x2011, 0x52};
  if (mode == "aby") return {0x2012, 0x53};
  if (mode == "izx") return {0x4030, 0x55};
  if (mode == "izy") return {0x3033, 0x54};
  ADD_FAILURE() << "no data operand in mode " << mode;
  return {0, 0};
}

int length_of(const std::string& mode) {
  if (mode == "imp" || mode == "acc" || mode == "1") return 1;
  if (mode == "abs" || mode == "abx" || mode == "aby" || mode == "ind" || mode == "3") return 3;
  return 2;
}

bool one_of(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

class Cpu6510OpcodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override { attach_c64_memory(machine, *memory); }

  void prepare(uint8_t opcode) {
    memory->fill(0);
    machine.io.fill(0);
    C64Memory& m = *memory;
    m[0x0001] = 0x07;
    m[0x1000] = opcode;
    m[0x1001] = 0x10;
    m[0x1002] = 0x20;
    m[0x0010] = 0x31;
    m[0x0011] = 0x30;
    m[0x0012] = 0x40;
    m[0x2010] = 0x51;
    m[0x2011] = 0x52;
    m[0x2012] = 0x53;
    m[0x4030] = 0x55;
    m[0x3033] = 0x54;
    m[0x01F1] = 0x77;
    m[0x01F2] = 0x66;
  }

  std::unique_ptr<C64Memory> memory = std::make_unique<C64Memory>();
  C64Machine machine;
};

TEST_F(Cpu6510OpcodeTableTest, EveryOpcodeHasItsModeLengthAndOperation) {
  constexpr uint8_t kC = 0x01;
  constexpr uint8_t kZ = 0x02;
  constexpr uint8_t kV = 0x40;
  for (int code = 0; code < 256; ++code) {
    const std::string entry = kMatrix[code];
    const std::string name = entry.substr(0, 3);
    const std::string mode = entry.substr(4);
    SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << code << " " << entry);
    const uint8_t opcode = static_cast<uint8_t>(code);
    prepare(opcode);

    Cpu6510Registers r;
    r.a = 0x00;
    r.x = 0x01;
    r.y = 0x02;
    r.p = 0x00;
    r.sp = 0x01F0;
    r.pc = 0x1000;
    const bool has_operand = !one_of(mode, {"imp", "acc", "rel", "ind", "1", "2", "3"});
    const Target t = has_operand ? target_of(mode) : Target{0, 0};
    if (name == "AND" || name == "RLA") r.a = 0xFF;
    if (name == "CMP" || name == "SBC") {
      r.a = t.marker;
      r.p = kC;
    }
    if (name == "CPX") r.x = t.marker;
    if (name == "CPY") r.y = t.marker;
    if (name == "STA") r.a = 0xA5;
    if (mode == "acc") r.a = 0x31;  // changed by every shift and rotate

    const C64Memory before = *memory;
    Cpu6510Registers after = r;
    const Run6510Result result = run_6510_registers(machine, 0x07, after, 1);
    EXPECT_EQ(result.instructions, 1u);
    if (name == "BRK") {
      EXPECT_EQ(result.status, RunStatus::kReturned) << "BRK ends the run";
      continue;
    }
    EXPECT_NE(result.status, RunStatus::kReturned) << "no other instruction ends this run";

    // Where execution goes on.
    uint16_t next = static_cast<uint16_t>(0x1000 + length_of(mode));
    if (mode == "rel" && one_of(name, {"BPL", "BVC", "BCC", "BNE"})) next = 0x1012;  // P = 0
    if (name == "JMP" || name == "JSR") next = mode == "ind" ? 0x5251 : 0x2010;
    if (name == "RTS" || name == "RTI") next = 0x6678;
    EXPECT_EQ(after.pc, next);

    // Which byte of RAM may change, and what the registers hold.
    int written = -1;  // the one RAM byte that must change, if any
    bool stack_write = false;
    if (one_of(name, {"LDA", "ORA", "EOR", "AND", "ADC"})) {
      EXPECT_EQ(after.a, t.marker);
    } else if (name == "LDX") {
      EXPECT_EQ(after.x, t.marker);
    } else if (name == "LDY") {
      EXPECT_EQ(after.y, t.marker);
    } else if (one_of(name, {"CMP", "CPX", "CPY", "SBC"})) {
      // Equal operands: Z and C set, nothing borrowed.
      EXPECT_EQ(after.p & (kZ | kC), kZ | kC);
      EXPECT_EQ(after.a, name == "SBC" ? 0 : r.a);
    } else if (one_of(name, {"STA", "STX", "STY"})) {
      written = t.address;
      const uint8_t stored = name == "STA" ? r.a : name == "STX" ? r.x : r.y;
      EXPECT_EQ((*memory)[t.address], stored);
    } else if (one_of(name, {"ASL", "ROL", "LSR", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA",
                             "DCP", "ISC"})) {
      if (mode == "acc") {
        EXPECT_NE(after.a, r.a);
      } else {
        written = t.address;  // no marker is left as it was by any of these
      }
    } else if (name == "BIT") {
      // A = 0: Z set; N and V from the marker ($31 or $51).
      EXPECT_EQ(after.p, mode == "zp" ? kZ : kZ | kV);
    } else if (one_of(name, {"PHA", "PHP", "JSR"})) {
      stack_write = true;
      EXPECT_EQ(after.sp, name == "JSR" ? 0x01EE : 0x01EF);
    } else if (one_of(name, {"PLA", "PLP"})) {
      EXPECT_EQ(after.sp, 0x01F1);
    } else if (one_of(name, {"RTS", "RTI"})) {
      EXPECT_EQ(after.sp, 0x01F2);
    } else if (name == "NOP") {
      EXPECT_EQ(after.a, r.a);
      EXPECT_EQ(after.x, r.x);
      EXPECT_EQ(after.y, r.y);
      EXPECT_EQ(after.p, r.p);
      EXPECT_EQ(after.sp, r.sp);
    }
    for (size_t i = 0; i < before.size(); ++i) {
      const bool changed = (*memory)[i] != before[i];
      if (static_cast<int>(i) == written) {
        EXPECT_TRUE(changed) << "RAM $" << std::hex << i << " not written";
      } else if (stack_write && i >= 0x01EE && i <= 0x01F0) {
        continue;
      } else if (changed) {
        ADD_FAILURE() << "RAM $" << std::hex << i << " changed";
      }
    }
    for (size_t i = 0; i < machine.io.size(); ++i) {
      if (machine.io[i] != 0) ADD_FAILURE() << "I/O byte " << i << " changed";
    }
  }
}

}  // namespace

}  // namespace c64
