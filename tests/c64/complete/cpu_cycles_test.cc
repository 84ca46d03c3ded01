// The cycle count of every opcode and addressing case, against the NMOS
// 6502's published instruction table typed in here (it is not read from the
// core or from its opcode table): each instruction runs once without and
// once with a page crossing, and must take its count (+1 on the crossing
// for the indexed reads marked *), with exactly one bus access a cycle.
// Branches are checked not taken, taken, and taken across a page either
// way. The shared opcode table's names, modes and lengths are checked
// against the same matrix.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "c64/complete/cpu.h"
#include "c64/complete/opcodes.h"
#include "tests/c64/complete/recording_bus.h"

namespace c64::complete {

namespace {

// "mnemonic mode cycles": * adds a cycle when an indexed read crosses a
// page; b is a branch (2, 3 taken, 4 taken across a page); - stops.
// clang-format off
constexpr const char* kMatrix[256] = {
  // x0          x1           x2           x3           x4           x5           x6           x7           x8           x9           xA           xB           xC           xD           xE           xF
  "BRK imp 7", "ORA izx 6", "JAM imp -", "SLO izx 8", "NOP zp 3",  "ORA zp 3",  "ASL zp 5",  "SLO zp 5",  "PHP imp 3", "ORA imm 2", "ASL acc 2", "ANC imm 2", "NOP abs 4", "ORA abs 4", "ASL abs 6", "SLO abs 6",   // 0x
  "BPL rel b", "ORA izy 5*", "JAM imp -", "SLO izy 8", "NOP zpx 4", "ORA zpx 4", "ASL zpx 6", "SLO zpx 6", "CLC imp 2", "ORA aby 4*", "NOP imp 2", "SLO aby 7", "NOP abx 4*", "ORA abx 4*", "ASL abx 7", "SLO abx 7",  // 1x
  "JSR abs 6", "AND izx 6", "JAM imp -", "RLA izx 8", "BIT zp 3",  "AND zp 3",  "ROL zp 5",  "RLA zp 5",  "PLP imp 4", "AND imm 2", "ROL acc 2", "ANC imm 2", "BIT abs 4", "AND abs 4", "ROL abs 6", "RLA abs 6",   // 2x
  "BMI rel b", "AND izy 5*", "JAM imp -", "RLA izy 8", "NOP zpx 4", "AND zpx 4", "ROL zpx 6", "RLA zpx 6", "SEC imp 2", "AND aby 4*", "NOP imp 2", "RLA aby 7", "NOP abx 4*", "AND abx 4*", "ROL abx 7", "RLA abx 7",  // 3x
  "RTI imp 6", "EOR izx 6", "JAM imp -", "SRE izx 8", "NOP zp 3",  "EOR zp 3",  "LSR zp 5",  "SRE zp 5",  "PHA imp 3", "EOR imm 2", "LSR acc 2", "ALR imm 2", "JMP abs 3", "EOR abs 4", "LSR abs 6", "SRE abs 6",   // 4x
  "BVC rel b", "EOR izy 5*", "JAM imp -", "SRE izy 8", "NOP zpx 4", "EOR zpx 4", "LSR zpx 6", "SRE zpx 6", "CLI imp 2", "EOR aby 4*", "NOP imp 2", "SRE aby 7", "NOP abx 4*", "EOR abx 4*", "LSR abx 7", "SRE abx 7",  // 5x
  "RTS imp 6", "ADC izx 6", "JAM imp -", "RRA izx 8", "NOP zp 3",  "ADC zp 3",  "ROR zp 5",  "RRA zp 5",  "PLA imp 4", "ADC imm 2", "ROR acc 2", "ARR imm 2", "JMP ind 5", "ADC abs 4", "ROR abs 6", "RRA abs 6",   // 6x
  "BVS rel b", "ADC izy 5*", "JAM imp -", "RRA izy 8", "NOP zpx 4", "ADC zpx 4", "ROR zpx 6", "RRA zpx 6", "SEI imp 2", "ADC aby 4*", "NOP imp 2", "RRA aby 7", "NOP abx 4*", "ADC abx 4*", "ROR abx 7", "RRA abx 7",  // 7x
  "NOP imm 2", "STA izx 6", "NOP imm 2", "SAX izx 6", "STY zp 3",  "STA zp 3",  "STX zp 3",  "SAX zp 3",  "DEY imp 2", "NOP imm 2", "TXA imp 2", "ANE imm 2", "STY abs 4", "STA abs 4", "STX abs 4", "SAX abs 4",   // 8x
  "BCC rel b", "STA izy 6", "JAM imp -", "SHA izy 6", "STY zpx 4", "STA zpx 4", "STX zpy 4", "SAX zpy 4", "TYA imp 2", "STA aby 5", "TXS imp 2", "TAS aby 5", "SHY abx 5", "STA abx 5", "SHX aby 5", "SHA aby 5",   // 9x
  "LDY imm 2", "LDA izx 6", "LDX imm 2", "LAX izx 6", "LDY zp 3",  "LDA zp 3",  "LDX zp 3",  "LAX zp 3",  "TAY imp 2", "LDA imm 2", "TAX imp 2", "LXA imm 2", "LDY abs 4", "LDA abs 4", "LDX abs 4", "LAX abs 4",   // Ax
  "BCS rel b", "LDA izy 5*", "JAM imp -", "LAX izy 5*", "LDY zpx 4", "LDA zpx 4", "LDX zpy 4", "LAX zpy 4", "CLV imp 2", "LDA aby 4*", "TSX imp 2", "LAS aby 4*", "LDY abx 4*", "LDA abx 4*", "LDX aby 4*", "LAX aby 4*",  // Bx
  "CPY imm 2", "CMP izx 6", "NOP imm 2", "DCP izx 8", "CPY zp 3",  "CMP zp 3",  "DEC zp 5",  "DCP zp 5",  "INY imp 2", "CMP imm 2", "DEX imp 2", "SBX imm 2", "CPY abs 4", "CMP abs 4", "DEC abs 6", "DCP abs 6",   // Cx
  "BNE rel b", "CMP izy 5*", "JAM imp -", "DCP izy 8", "NOP zpx 4", "CMP zpx 4", "DEC zpx 6", "DCP zpx 6", "CLD imp 2", "CMP aby 4*", "NOP imp 2", "DCP aby 7", "NOP abx 4*", "CMP abx 4*", "DEC abx 7", "DCP abx 7",  // Dx
  "CPX imm 2", "SBC izx 6", "NOP imm 2", "ISC izx 8", "CPX zp 3",  "SBC zp 3",  "INC zp 5",  "ISC zp 5",  "INX imp 2", "SBC imm 2", "NOP imp 2", "SBC imm 2", "CPX abs 4", "SBC abs 4", "INC abs 6", "ISC abs 6",   // Ex
  "BEQ rel b", "SBC izy 5*", "JAM imp -", "ISC izy 8", "NOP zpx 4", "SBC zpx 4", "INC zpx 6", "ISC zpx 6", "SED imp 2", "SBC aby 4*", "NOP imp 2", "ISC aby 7", "NOP abx 4*", "SBC abx 4*", "INC abx 7", "ISC abx 7",  // Fx
};
// clang-format on

struct Entry {
  std::string mnemonic;
  std::string mode;
  std::string cycles;
};

Entry entry(int opcode) {
  std::istringstream in(kMatrix[opcode]);
  Entry e;
  in >> e.mnemonic >> e.mode >> e.cycles;
  return e;
}

std::string mode_name(AddressingMode mode) {
  switch (mode) {
    case AddressingMode::kImplied: return "imp";
    case AddressingMode::kAccumulator: return "acc";
    case AddressingMode::kImmediate: return "imm";
    case AddressingMode::kZeroPage: return "zp";
    case AddressingMode::kZeroPageX: return "zpx";
    case AddressingMode::kZeroPageY: return "zpy";
    case AddressingMode::kAbsolute: return "abs";
    case AddressingMode::kAbsoluteX: return "abx";
    case AddressingMode::kAbsoluteY: return "aby";
    case AddressingMode::kIndirect: return "ind";
    case AddressingMode::kIndexedIndirect: return "izx";
    case AddressingMode::kIndirectIndexed: return "izy";
    case AddressingMode::kRelative: return "rel";
  }
  return "?";
}

int length_of_mode(const std::string& mode) {
  if (mode == "imp" || mode == "acc") return 1;
  if (mode == "abs" || mode == "abx" || mode == "aby" || mode == "ind") return 3;
  return 2;
}

std::string hex(int value) {
  std::ostringstream out;
  out << std::hex << std::uppercase << value;
  return "$" + out.str();
}

TEST(CompleteOpcodeTable, NamesModesAndLengthsMatchTheInstructionTable) {
  for (int opcode = 0; opcode < 256; ++opcode) {
    SCOPED_TRACE(hex(opcode));
    const Entry e = entry(opcode);
    const Opcode& op = kOpcodes[static_cast<size_t>(opcode)];
    EXPECT_EQ(op.mnemonic, e.mnemonic);
    EXPECT_EQ(mode_name(op.mode), e.mode);
    EXPECT_EQ(instruction_length(static_cast<uint8_t>(opcode)), length_of_mode(e.mode));
    EXPECT_EQ(is_jam(static_cast<uint8_t>(opcode)), e.mnemonic == "JAM");
  }
}

// Runs one instruction from `pc` and returns the cycles it took, checking
// that every cycle made exactly one access.
uint64_t cycles_of_one_step(RecordingBus& bus, Cpu& cpu) {
  const uint64_t start = cpu.cycle;
  EXPECT_EQ(step(cpu, bus), StepKind::kInstruction);
  const uint64_t taken = cpu.cycle - start;
  EXPECT_EQ(bus.accesses.size(), taken);
  for (size_t i = 0; i < bus.accesses.size(); ++i) {
    EXPECT_EQ(bus.accesses[i].cycle, start + i) << "access " << i;
  }
  return taken;
}

// The fixture: every zero-page byte is $20, so each pointer is $2020; the
// operand bytes are $80 $20. With X = Y = 1 no index crosses a page; with
// X = Y = $FF every absolute or ($nn),Y index does ($2080 + $FF, $2020 +
// $FF), and the zero-page modes wrap inside the page.
struct Outcome {
  uint64_t cycles;
  uint16_t pc;
};

Outcome run_opcode(int opcode, uint8_t index) {
  auto bus = std::make_unique<RecordingBus>();
  for (int i = 2; i < 256; ++i) bus->ram[static_cast<size_t>(i)] = 0x20;
  bus->put(0x1000, {static_cast<uint8_t>(opcode), 0x80, 0x20});
  Cpu cpu;
  cpu.pc = 0x1000;
  cpu.s = 0xF0;
  cpu.x = index;
  cpu.y = index;
  cpu.p = status::kUnused | status::kInterruptDisable;
  const uint64_t cycles = cycles_of_one_step(*bus, cpu);
  return {cycles, cpu.pc};
}

/// The instructions that go elsewhere than the next one.
bool changes_flow(const std::string& mnemonic) {
  for (const char* name : {"BRK", "JSR", "RTI", "RTS", "JMP"}) {
    if (mnemonic == name) return true;
  }
  return false;
}

TEST(CompleteCpuCycles, EveryOpcodeTakesItsPublishedCyclesAndLength) {
  for (int opcode = 0; opcode < 256; ++opcode) {
    const Entry e = entry(opcode);
    if (e.cycles == "-" || e.cycles == "b") continue;
    SCOPED_TRACE(hex(opcode) + " " + e.mnemonic + " " + e.mode);
    const uint64_t base = std::stoul(e.cycles);
    const bool page_penalty = e.cycles.back() == '*';
    const Outcome in_page = run_opcode(opcode, 0x01);
    const Outcome crossing = run_opcode(opcode, 0xFF);
    EXPECT_EQ(in_page.cycles, base) << "without a page crossing";
    EXPECT_EQ(crossing.cycles, base + (page_penalty ? 1 : 0)) << "with a page crossing";
    if (!changes_flow(e.mnemonic)) {
      EXPECT_EQ(in_page.pc, 0x1000 + length_of_mode(e.mode));
      EXPECT_EQ(crossing.pc, 0x1000 + length_of_mode(e.mode));
    }
  }
}

TEST(CompleteCpuCycles, BranchesTakeTwoThreeOrFour) {
  // For each branch, the status that takes it and the one that does not.
  struct Branch {
    uint8_t opcode;
    uint8_t taken;
    uint8_t not_taken;
  };
  const Branch branches[] = {
      {0x10, 0, status::kNegative}, {0x30, status::kNegative, 0}, {0x50, 0, status::kOverflow},
      {0x70, status::kOverflow, 0}, {0x90, 0, status::kCarry},    {0xB0, status::kCarry, 0},
      {0xD0, 0, status::kZero},     {0xF0, status::kZero, 0},
  };
  struct Placement {
    const char* what;
    uint16_t at;
    uint8_t offset;
    bool take;
    uint16_t next_pc;
    uint64_t cycles;
  };
  const Placement placements[] = {
      {"not taken", 0x1000, 0x10, false, 0x1002, 2},
      {"taken forward in the page", 0x1000, 0x10, true, 0x1012, 3},
      {"taken back in the page", 0x1040, 0xF0, true, 0x1032, 3},
      {"taken forward into the next page", 0x10F0, 0x10, true, 0x1102, 4},
      {"taken back into the previous page", 0x1000, 0xF0, true, 0x0FF2, 4},
      {"taken to the end of its page", 0x10F0, 0x0D, true, 0x10FF, 3},
  };
  for (const Branch& b : branches) {
    for (const Placement& p : placements) {
      SCOPED_TRACE(hex(b.opcode) + " " + p.what);
      auto bus = std::make_unique<RecordingBus>();
      bus->put(p.at, {b.opcode, p.offset});
      Cpu cpu;
      cpu.pc = p.at;
      cpu.p = static_cast<uint8_t>(status::kUnused | status::kInterruptDisable |
                                   (p.take ? b.taken : b.not_taken));
      EXPECT_EQ(cycles_of_one_step(*bus, cpu), p.cycles);
      EXPECT_EQ(cpu.pc, p.next_pc);
    }
  }
}

}  // namespace

}  // namespace c64::complete
