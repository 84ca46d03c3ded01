// The 6510's 256 opcodes: mnemonic, addressing mode and instruction length,
// for the undocumented opcodes too. The cycle-exact core does not read it
// (its switch spells every opcode out); disassembly, messages about a
// stopped processor and tests take names and lengths from here.
//
// Mnemonics of the undocumented opcodes are the usual ones: SLO RLA SRE RRA
// SAX LAX DCP ISC (the combined read-modify-write and load/store forms), ANC
// ALR ARR SBX ANE LXA (immediate), SHA SHX SHY TAS LAS (the forms that mix
// the high byte of the address into the value), NOP of every length, and
// JAM for the twelve that stop the processor.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace c64::complete {

enum class AddressingMode : uint8_t {
  kImplied = 0,      ///< no operand (also JAM)
  kAccumulator,      ///< ASL A and the other shifts of A
  kImmediate,        ///< #$nn
  kZeroPage,         ///< $nn
  kZeroPageX,        ///< $nn,X (wraps in the zero page)
  kZeroPageY,        ///< $nn,Y (wraps in the zero page)
  kAbsolute,         ///< $nnnn
  kAbsoluteX,        ///< $nnnn,X
  kAbsoluteY,        ///< $nnnn,Y
  kIndirect,         ///< ($nnnn), JMP only (the pointer's high byte from the same page)
  kIndexedIndirect,  ///< ($nn,X)
  kIndirectIndexed,  ///< ($nn),Y
  kRelative,         ///< branch offset
};

/// Bytes of an instruction in `mode`, the opcode included.
constexpr uint8_t instruction_length(AddressingMode mode) {
  switch (mode) {
    case AddressingMode::kImplied:
    case AddressingMode::kAccumulator: return 1;
    case AddressingMode::kAbsolute:
    case AddressingMode::kAbsoluteX:
    case AddressingMode::kAbsoluteY:
    case AddressingMode::kIndirect: return 3;
    default: return 2;
  }
}

/// One opcode's entry.
struct Opcode {
  std::string_view mnemonic;
  AddressingMode mode;
};

namespace opcode_table_detail {
using M = AddressingMode;
constexpr M imp = M::kImplied, acc = M::kAccumulator, imm = M::kImmediate, zp = M::kZeroPage,
            zpx = M::kZeroPageX, zpy = M::kZeroPageY, abs = M::kAbsolute, abx = M::kAbsoluteX,
            aby = M::kAbsoluteY, ind = M::kIndirect, izx = M::kIndexedIndirect,
            izy = M::kIndirectIndexed, rel = M::kRelative;
}  // namespace opcode_table_detail

/// Every opcode, indexed by its byte.
inline constexpr std::array<Opcode, 256> kOpcodes = [] {
  using namespace opcode_table_detail;
  // clang-format off
  return std::array<Opcode, 256>{{
    // x0          x1           x2           x3           x4           x5           x6           x7           x8           x9           xA           xB           xC           xD           xE           xF
    {"BRK", imp}, {"ORA", izx}, {"JAM", imp}, {"SLO", izx}, {"NOP", zp},  {"ORA", zp},  {"ASL", zp},  {"SLO", zp},  {"PHP", imp}, {"ORA", imm}, {"ASL", acc}, {"ANC", imm}, {"NOP", abs}, {"ORA", abs}, {"ASL", abs}, {"SLO", abs},  // 0x
    {"BPL", rel}, {"ORA", izy}, {"JAM", imp}, {"SLO", izy}, {"NOP", zpx}, {"ORA", zpx}, {"ASL", zpx}, {"SLO", zpx}, {"CLC", imp}, {"ORA", aby}, {"NOP", imp}, {"SLO", aby}, {"NOP", abx}, {"ORA", abx}, {"ASL", abx}, {"SLO", abx},  // 1x
    {"JSR", abs}, {"AND", izx}, {"JAM", imp}, {"RLA", izx}, {"BIT", zp},  {"AND", zp},  {"ROL", zp},  {"RLA", zp},  {"PLP", imp}, {"AND", imm}, {"ROL", acc}, {"ANC", imm}, {"BIT", abs}, {"AND", abs}, {"ROL", abs}, {"RLA", abs},  // 2x
    {"BMI", rel}, {"AND", izy}, {"JAM", imp}, {"RLA", izy}, {"NOP", zpx}, {"AND", zpx}, {"ROL", zpx}, {"RLA", zpx}, {"SEC", imp}, {"AND", aby}, {"NOP", imp}, {"RLA", aby}, {"NOP", abx}, {"AND", abx}, {"ROL", abx}, {"RLA", abx},  // 3x
    {"RTI", imp}, {"EOR", izx}, {"JAM", imp}, {"SRE", izx}, {"NOP", zp},  {"EOR", zp},  {"LSR", zp},  {"SRE", zp},  {"PHA", imp}, {"EOR", imm}, {"LSR", acc}, {"ALR", imm}, {"JMP", abs}, {"EOR", abs}, {"LSR", abs}, {"SRE", abs},  // 4x
    {"BVC", rel}, {"EOR", izy}, {"JAM", imp}, {"SRE", izy}, {"NOP", zpx}, {"EOR", zpx}, {"LSR", zpx}, {"SRE", zpx}, {"CLI", imp}, {"EOR", aby}, {"NOP", imp}, {"SRE", aby}, {"NOP", abx}, {"EOR", abx}, {"LSR", abx}, {"SRE", abx},  // 5x
    {"RTS", imp}, {"ADC", izx}, {"JAM", imp}, {"RRA", izx}, {"NOP", zp},  {"ADC", zp},  {"ROR", zp},  {"RRA", zp},  {"PLA", imp}, {"ADC", imm}, {"ROR", acc}, {"ARR", imm}, {"JMP", ind}, {"ADC", abs}, {"ROR", abs}, {"RRA", abs},  // 6x
    {"BVS", rel}, {"ADC", izy}, {"JAM", imp}, {"RRA", izy}, {"NOP", zpx}, {"ADC", zpx}, {"ROR", zpx}, {"RRA", zpx}, {"SEI", imp}, {"ADC", aby}, {"NOP", imp}, {"RRA", aby}, {"NOP", abx}, {"ADC", abx}, {"ROR", abx}, {"RRA", abx},  // 7x
    {"NOP", imm}, {"STA", izx}, {"NOP", imm}, {"SAX", izx}, {"STY", zp},  {"STA", zp},  {"STX", zp},  {"SAX", zp},  {"DEY", imp}, {"NOP", imm}, {"TXA", imp}, {"ANE", imm}, {"STY", abs}, {"STA", abs}, {"STX", abs}, {"SAX", abs},  // 8x
    {"BCC", rel}, {"STA", izy}, {"JAM", imp}, {"SHA", izy}, {"STY", zpx}, {"STA", zpx}, {"STX", zpy}, {"SAX", zpy}, {"TYA", imp}, {"STA", aby}, {"TXS", imp}, {"TAS", aby}, {"SHY", abx}, {"STA", abx}, {"SHX", aby}, {"SHA", aby},  // 9x
    {"LDY", imm}, {"LDA", izx}, {"LDX", imm}, {"LAX", izx}, {"LDY", zp},  {"LDA", zp},  {"LDX", zp},  {"LAX", zp},  {"TAY", imp}, {"LDA", imm}, {"TAX", imp}, {"LXA", imm}, {"LDY", abs}, {"LDA", abs}, {"LDX", abs}, {"LAX", abs},  // Ax
    {"BCS", rel}, {"LDA", izy}, {"JAM", imp}, {"LAX", izy}, {"LDY", zpx}, {"LDA", zpx}, {"LDX", zpy}, {"LAX", zpy}, {"CLV", imp}, {"LDA", aby}, {"TSX", imp}, {"LAS", aby}, {"LDY", abx}, {"LDA", abx}, {"LDX", aby}, {"LAX", aby},  // Bx
    {"CPY", imm}, {"CMP", izx}, {"NOP", imm}, {"DCP", izx}, {"CPY", zp},  {"CMP", zp},  {"DEC", zp},  {"DCP", zp},  {"INY", imp}, {"CMP", imm}, {"DEX", imp}, {"SBX", imm}, {"CPY", abs}, {"CMP", abs}, {"DEC", abs}, {"DCP", abs},  // Cx
    {"BNE", rel}, {"CMP", izy}, {"JAM", imp}, {"DCP", izy}, {"NOP", zpx}, {"CMP", zpx}, {"DEC", zpx}, {"DCP", zpx}, {"CLD", imp}, {"CMP", aby}, {"NOP", imp}, {"DCP", aby}, {"NOP", abx}, {"CMP", abx}, {"DEC", abx}, {"DCP", abx},  // Dx
    {"CPX", imm}, {"SBC", izx}, {"NOP", imm}, {"ISC", izx}, {"CPX", zp},  {"SBC", zp},  {"INC", zp},  {"ISC", zp},  {"INX", imp}, {"SBC", imm}, {"NOP", imp}, {"SBC", imm}, {"CPX", abs}, {"SBC", abs}, {"INC", abs}, {"ISC", abs},  // Ex
    {"BEQ", rel}, {"SBC", izy}, {"JAM", imp}, {"ISC", izy}, {"NOP", zpx}, {"SBC", zpx}, {"INC", zpx}, {"ISC", zpx}, {"SED", imp}, {"SBC", aby}, {"NOP", imp}, {"ISC", aby}, {"NOP", abx}, {"SBC", abx}, {"INC", abx}, {"ISC", abx},  // Fx
  }};
  // clang-format on
}();

/// Length of the instruction that `opcode` begins.
constexpr uint8_t instruction_length(uint8_t opcode) {
  return instruction_length(kOpcodes[opcode].mode);
}

/// True for the twelve opcodes that stop the processor.
constexpr bool is_jam(uint8_t opcode) {
  return kOpcodes[opcode].mnemonic == "JAM";
}

}  // namespace c64::complete
