// The 6510 interpreter loop.
//
// One switch over the opcode byte (compiled to a jump table) with every
// handler doing its addressing mode and its operation in one piece. The
// registers live in locals for the whole run; the flags are kept apart and
// packed into a status byte only for PHP and at the end of a run:
//   - `flag_n` holds a byte whose bit 7 is N, `flag_z` a byte that is zero
//     exactly when Z is set, so most instructions just store their result in
//     both;
//   - C is 0 or 1, V and D are bools;
//   - `inert_flags` keeps the bits that never affect execution (I, B,
//     spare) as PLP, SEI and CLI leave them.
//
// Memory paths: opcode and operand bytes, indirect pointers, the pulls and
// the JSR push use the RAM directly. Every other data access goes through
// `load`/`store`, which test for the I/O area and fall back to
// read_c64/write_c64 there; accesses that can only reach $0000-$01FF (zero
// page and zero page indexed, which are not wrapped within page 0) go to the
// RAM directly, which is what read_c64/write_c64 would do for them.
//
// The run ends when SP, read as signed, lies above $01FF after an
// instruction. Only instructions that move SP can bring it there, so the
// test sits in those handlers instead of after every instruction.
#include "c64/cpu6510.h"

#include "c64/rom_addresses.h"

namespace c64 {

namespace {

constexpr uint8_t kFlagCarry = 0x01;
constexpr uint8_t kFlagZero = 0x02;
constexpr uint8_t kFlagInterrupt = 0x04;
constexpr uint8_t kFlagDecimal = 0x08;
constexpr uint8_t kFlagBreak = 0x10;
constexpr uint8_t kFlagSpare = 0x20;
constexpr uint8_t kFlagOverflow = 0x40;
constexpr uint8_t kFlagNegative = 0x80;
/// Status bits with no effect on execution, kept as they were set.
constexpr uint8_t kInertFlags = kFlagInterrupt | kFlagBreak | kFlagSpare;

/// Port bit (HIRAM, the KERNAL shown) that makes a jump to the interrupt
/// routine (rom_address::kInterruptRoutine, kRestoreRegisters) its exit.
constexpr uint8_t kPortIrqExitBit = 0x02;
/// Highest stack pointer (as signed) at which a run goes on.
constexpr int16_t kStackTop = 0x01FF;

constexpr uint16_t u16(unsigned value) {
  return static_cast<uint16_t>(value);
}

inline uint8_t load(const C64Machine& machine, const uint8_t* ram, uint16_t address) {
  if ((address & 0xF000) == kIoStart) [[unlikely]] {
    return read_c64(machine, address);
  }
  return ram[address];
}

inline void store(C64Machine& machine, uint8_t* ram, uint16_t address, uint8_t value) {
  if ((address & 0xF000) == kIoStart) [[unlikely]] {
    write_c64(machine, address, value);
    return;
  }
  ram[address] = value;
}

}  // namespace

Run6510Result run_6510(C64Machine& machine, uint8_t port_value, uint8_t a, uint8_t x, uint8_t y,
                       uint16_t start_address, uint64_t instruction_bound) {
  Cpu6510Registers registers;
  registers.a = a;
  registers.x = x;
  registers.y = y;
  registers.pc = start_address;
  return run_6510_registers(machine, port_value, registers, instruction_bound);
}

Run6510Result run_6510_registers(C64Machine& machine, uint8_t port_value,
                                 Cpu6510Registers& registers, uint64_t instruction_bound) {
  uint8_t* const ram = machine.memory->data();
  ram[1] = port_value;
  machine.gate_off_seen = {};

  uint8_t a = registers.a;
  uint8_t x = registers.x;
  uint8_t y = registers.y;
  uint16_t sp = registers.sp;
  uint16_t pc = registers.pc;
  uint8_t flag_n = registers.p;
  uint8_t flag_z = static_cast<uint8_t>((registers.p & kFlagZero) == 0);
  uint8_t flag_c = registers.p & kFlagCarry;
  bool flag_v = (registers.p & kFlagOverflow) != 0;
  bool flag_d = (registers.p & kFlagDecimal) != 0;
  uint8_t inert_flags = registers.p & kInertFlags;

  uint64_t remaining = instruction_bound;
  Run6510Result result;

// Effective address of the addressing modes; each advances PC past its
// operand bytes.
#define EA_ZP                  \
  const uint16_t ea = ram[pc]; \
  pc = u16(pc + 1)
#define EA_ZP_INDEXED(index)                  \
  const uint16_t ea = u16(ram[pc] + (index)); \
  pc = u16(pc + 1)
#define EA_ABS_INDEXED(index)                                             \
  const uint16_t ea = u16((ram[pc] | (ram[u16(pc + 1)] << 8)) + (index)); \
  pc = u16(pc + 2)
#define EA_ABS EA_ABS_INDEXED(0)
// The pointer of (indirect,X) lies at zp + X, up to $01FE, so its high byte
// at up to $01FF needs no wrap; that of (indirect),Y has its high byte at
// zp + 1, which is $0100 for zp = $FF.
#define EA_IND_X                             \
  const uint16_t pointer = u16(ram[pc] + x); \
  pc = u16(pc + 1);                          \
  const uint16_t ea = u16(ram[pointer] | (ram[pointer + 1] << 8))
#define EA_IND_Y                    \
  const uint16_t pointer = ram[pc]; \
  pc = u16(pc + 1);                 \
  const uint16_t ea = u16((ram[pointer] | (ram[pointer + 1] << 8)) + y)

#define LOAD(address) load(machine, ram, address)
#define STORE(address, value) store(machine, ram, address, value)
#define SET_NZ(value) flag_n = flag_z = (value)
#define END_IF_STACK_LEFT                     \
  if (static_cast<int16_t>(sp) > kStackTop) { \
    goto normal_end;                          \
  }

// Accumulator operations on the operand `m`.
#define OP_ORA SET_NZ(a |= m)
#define OP_AND SET_NZ(a &= m)
#define OP_EOR SET_NZ(a ^= m)
#define OP_LDA SET_NZ(a = m)
#define OP_LDX SET_NZ(x = m)
#define OP_LDY SET_NZ(y = m)
#define OP_COMPARE(reg)                      \
  flag_c = static_cast<uint8_t>((reg) >= m); \
  SET_NZ(static_cast<uint8_t>((reg)-m))
#define OP_CMP OP_COMPARE(a)
#define OP_CPX OP_COMPARE(x)
#define OP_CPY OP_COMPARE(y)
// Binary: A + M + C. Decimal: the binary sum adjusted digit by digit. V is
// the binary overflow in both modes.
#define OP_ADC                                                            \
  {                                                                       \
    const unsigned sum = a + m + flag_c;                                  \
    const uint8_t r = static_cast<uint8_t>(sum);                          \
    flag_v = ((~(a ^ m) & (a ^ r)) & 0x80) != 0;                          \
    if (!flag_d) [[likely]] {                                             \
      flag_c = static_cast<uint8_t>(sum >> 8);                            \
      a = r;                                                              \
    } else {                                                              \
      const bool half = (a & 0x0F) + (m & 0x0F) + flag_c > 0x0F;          \
      const bool low = (r & 0x0F) > 9 || half;                            \
      const bool high = r > 0x99 || sum > 0xFF;                           \
      a = static_cast<uint8_t>(r + (low ? 0x06 : 0) + (high ? 0x60 : 0)); \
      flag_c = high ? 1 : 0;                                              \
    }                                                                     \
    SET_NZ(a);                                                            \
  }
// Binary: A + (M XOR $FF) + C, that is A - M - borrow. Decimal: the binary
// difference adjusted digit by digit.
#define OP_SBC                                                            \
  {                                                                       \
    const int borrow = 1 - flag_c;                                        \
    const int difference = a - m - borrow;                                \
    const uint8_t r = static_cast<uint8_t>(difference);                   \
    flag_v = (((a ^ m) & (a ^ r)) & 0x80) != 0;                           \
    if (!flag_d) [[likely]] {                                             \
      flag_c = static_cast<uint8_t>(difference >= 0);                     \
      a = r;                                                              \
    } else {                                                              \
      const bool half_borrow = (a & 0x0F) < (m & 0x0F) + borrow;          \
      const bool low = (r & 0x0F) > 9 || half_borrow;                     \
      const bool high = r > 0x99 || difference < 0;                       \
      a = static_cast<uint8_t>(r - (low ? 0x06 : 0) - (high ? 0x60 : 0)); \
      flag_c = high ? 0 : 1;                                              \
    }                                                                     \
    SET_NZ(a);                                                            \
  }

// Shifts and steps on the value `m` in place.
#define SHIFT_ASL  \
  flag_c = m >> 7; \
  m = static_cast<uint8_t>(m << 1)
#define SHIFT_LSR    \
  flag_c = m & 0x01; \
  m = static_cast<uint8_t>(m >> 1)
#define SHIFT_ROL                                \
  {                                              \
    const uint8_t out = m >> 7;                  \
    m = static_cast<uint8_t>((m << 1) | flag_c); \
    flag_c = out;                                \
  }
#define SHIFT_ROR                                       \
  {                                                     \
    const uint8_t out = m & 0x01;                       \
    m = static_cast<uint8_t>((m >> 1) | (flag_c << 7)); \
    flag_c = out;                                       \
  }
#define STEP_INC m = static_cast<uint8_t>(m + 1)
#define STEP_DEC m = static_cast<uint8_t>(m - 1)

// An operation on the operand read from memory in each mode.
#define READ_IMM(code, OP)     \
  case code: {                 \
    const uint8_t m = ram[pc]; \
    pc = u16(pc + 1);          \
    OP;                        \
    break;                     \
  }
#define READ_ZP(code, MODE, OP) \
  case code: {                  \
    MODE;                       \
    const uint8_t m = ram[ea];  \
    OP;                         \
    break;                      \
  }
#define READ_MEM(code, MODE, OP) \
  case code: {                   \
    MODE;                        \
    const uint8_t m = LOAD(ea);  \
    OP;                          \
    break;                       \
  }
// The eight modes of ORA, AND, EOR, ADC, LDA, CMP and SBC, by opcode base.
#define GROUP_READ(base, OP)                     \
  READ_MEM((base) + 0x01, EA_IND_X, OP)          \
  READ_ZP((base) + 0x05, EA_ZP, OP)              \
  READ_IMM((base) + 0x09, OP)                    \
  READ_MEM((base) + 0x0D, EA_ABS, OP)            \
  READ_MEM((base) + 0x11, EA_IND_Y, OP)          \
  READ_ZP((base) + 0x15, EA_ZP_INDEXED(x), OP)   \
  READ_MEM((base) + 0x19, EA_ABS_INDEXED(y), OP) \
  READ_MEM((base) + 0x1D, EA_ABS_INDEXED(x), OP)

#define WRITE_ZP(code, MODE, value) \
  case code: {                      \
    MODE;                           \
    ram[ea] = (value);              \
    break;                          \
  }
#define WRITE_MEM(code, MODE, value) \
  case code: {                       \
    MODE;                            \
    STORE(ea, value);                \
    break;                           \
  }

// Read once, modify, write once; then the accumulator step (if any) on the
// modified value.
#define RMW_ZP(code, MODE, STEP, AFTER) \
  case code: {                          \
    MODE;                               \
    uint8_t m = ram[ea];                \
    STEP;                               \
    ram[ea] = m;                        \
    AFTER;                              \
    break;                              \
  }
#define RMW_MEM(code, MODE, STEP, AFTER) \
  case code: {                           \
    MODE;                                \
    uint8_t m = LOAD(ea);                \
    STEP;                                \
    STORE(ea, m);                        \
    AFTER;                               \
    break;                               \
  }
// ASL, ROL, LSR, ROR: accumulator, zp, zp,X, abs, abs,X by opcode base.
#define GROUP_SHIFT(base, STEP)                              \
  case (base) + 0x0A: {                                      \
    uint8_t m = a;                                           \
    STEP;                                                    \
    SET_NZ(a = m);                                           \
    break;                                                   \
  }                                                          \
    RMW_ZP((base) + 0x06, EA_ZP, STEP, SET_NZ(m))            \
    RMW_ZP((base) + 0x16, EA_ZP_INDEXED(x), STEP, SET_NZ(m)) \
    RMW_MEM((base) + 0x0E, EA_ABS, STEP, SET_NZ(m))          \
    RMW_MEM((base) + 0x1E, EA_ABS_INDEXED(x), STEP, SET_NZ(m))
// INC and DEC: zp, zp,X, abs, abs,X.
#define GROUP_STEP(base, STEP)                             \
  RMW_ZP((base) + 0x06, EA_ZP, STEP, SET_NZ(m))            \
  RMW_ZP((base) + 0x16, EA_ZP_INDEXED(x), STEP, SET_NZ(m)) \
  RMW_MEM((base) + 0x0E, EA_ABS, STEP, SET_NZ(m))          \
  RMW_MEM((base) + 0x1E, EA_ABS_INDEXED(x), STEP, SET_NZ(m))
// The undocumented read-modify-write families in their seven modes.
#define GROUP_COMBINED(base, STEP, OP)                \
  RMW_MEM((base) + 0x03, EA_IND_X, STEP, OP)          \
  RMW_ZP((base) + 0x07, EA_ZP, STEP, OP)              \
  RMW_MEM((base) + 0x0F, EA_ABS, STEP, OP)            \
  RMW_MEM((base) + 0x13, EA_IND_Y, STEP, OP)          \
  RMW_ZP((base) + 0x17, EA_ZP_INDEXED(x), STEP, OP)   \
  RMW_MEM((base) + 0x1B, EA_ABS_INDEXED(y), STEP, OP) \
  RMW_MEM((base) + 0x1F, EA_ABS_INDEXED(x), STEP, OP)

#define BRANCH(code, condition)                         \
  case code: {                                          \
    const int8_t offset = static_cast<int8_t>(ram[pc]); \
    pc = u16(pc + 1);                                   \
    if (condition) pc = u16(pc + offset);               \
    break;                                              \
  }

  while (remaining != 0) {
    --remaining;
    const uint8_t opcode = ram[pc];
    pc = u16(pc + 1);
    switch (opcode) {
      GROUP_READ(0x00, OP_ORA)
      GROUP_READ(0x20, OP_AND)
      GROUP_READ(0x40, OP_EOR)
      GROUP_READ(0x60, OP_ADC)
      GROUP_READ(0xA0, OP_LDA)
      GROUP_READ(0xC0, OP_CMP)
      GROUP_READ(0xE0, OP_SBC)

      WRITE_MEM(0x81, EA_IND_X, a)
      WRITE_ZP(0x85, EA_ZP, a)
      WRITE_MEM(0x8D, EA_ABS, a)
      WRITE_MEM(0x91, EA_IND_Y, a)
      WRITE_ZP(0x95, EA_ZP_INDEXED(x), a)
      WRITE_MEM(0x99, EA_ABS_INDEXED(y), a)
      WRITE_MEM(0x9D, EA_ABS_INDEXED(x), a)
      WRITE_ZP(0x86, EA_ZP, x)
      WRITE_ZP(0x96, EA_ZP_INDEXED(y), x)
      WRITE_MEM(0x8E, EA_ABS, x)
      WRITE_ZP(0x84, EA_ZP, y)
      WRITE_ZP(0x94, EA_ZP_INDEXED(x), y)
      WRITE_MEM(0x8C, EA_ABS, y)

      READ_IMM(0xA2, OP_LDX)
      READ_ZP(0xA6, EA_ZP, OP_LDX)
      READ_ZP(0xB6, EA_ZP_INDEXED(y), OP_LDX)
      READ_MEM(0xAE, EA_ABS, OP_LDX)
      READ_MEM(0xBE, EA_ABS_INDEXED(y), OP_LDX)
      READ_IMM(0xA0, OP_LDY)
      READ_ZP(0xA4, EA_ZP, OP_LDY)
      READ_ZP(0xB4, EA_ZP_INDEXED(x), OP_LDY)
      READ_MEM(0xAC, EA_ABS, OP_LDY)
      READ_MEM(0xBC, EA_ABS_INDEXED(x), OP_LDY)
      READ_IMM(0xE0, OP_CPX)
      READ_ZP(0xE4, EA_ZP, OP_CPX)
      READ_MEM(0xEC, EA_ABS, OP_CPX)
      READ_IMM(0xC0, OP_CPY)
      READ_ZP(0xC4, EA_ZP, OP_CPY)
      READ_MEM(0xCC, EA_ABS, OP_CPY)

#define OP_BIT    \
  flag_n = m;     \
  flag_z = a & m; \
  flag_v = (m & kFlagOverflow) != 0
      READ_ZP(0x24, EA_ZP, OP_BIT)
      READ_MEM(0x2C, EA_ABS, OP_BIT)

      GROUP_SHIFT(0x00, SHIFT_ASL)
      GROUP_SHIFT(0x20, SHIFT_ROL)
      GROUP_SHIFT(0x40, SHIFT_LSR)
      GROUP_SHIFT(0x60, SHIFT_ROR)
      GROUP_STEP(0xC0, STEP_DEC)
      GROUP_STEP(0xE0, STEP_INC)

      GROUP_COMBINED(0x00, SHIFT_ASL, OP_ORA)
      GROUP_COMBINED(0x20, SHIFT_ROL, OP_AND)
      GROUP_COMBINED(0x40, SHIFT_LSR, OP_EOR)
      GROUP_COMBINED(0x60, SHIFT_ROR, OP_ADC)
      GROUP_COMBINED(0xC0, STEP_DEC, OP_CMP)
      GROUP_COMBINED(0xE0, STEP_INC, OP_SBC)

      BRANCH(0x10, (flag_n & 0x80) == 0)
      BRANCH(0x30, (flag_n & 0x80) != 0)
      BRANCH(0x50, !flag_v)
      BRANCH(0x70, flag_v)
      BRANCH(0x90, flag_c == 0)
      BRANCH(0xB0, flag_c != 0)
      BRANCH(0xD0, flag_z != 0)
      BRANCH(0xF0, flag_z == 0)

      case 0xAA: SET_NZ(x = a); break;
      case 0xA8: SET_NZ(y = a); break;
      case 0x8A: SET_NZ(a = x); break;
      case 0x98: SET_NZ(a = y); break;
      case 0xBA: SET_NZ(x = static_cast<uint8_t>(sp)); break;
      case 0xE8: SET_NZ(x = static_cast<uint8_t>(x + 1)); break;
      case 0xC8: SET_NZ(y = static_cast<uint8_t>(y + 1)); break;
      case 0xCA: SET_NZ(x = static_cast<uint8_t>(x - 1)); break;
      case 0x88: SET_NZ(y = static_cast<uint8_t>(y - 1)); break;

      case 0x18: flag_c = 0; break;
      case 0x38: flag_c = 1; break;
      case 0x58: inert_flags &= static_cast<uint8_t>(~kFlagInterrupt); break;
      case 0x78: inert_flags |= kFlagInterrupt; break;
      case 0xB8: flag_v = false; break;
      case 0xD8: flag_d = false; break;
      case 0xF8: flag_d = true; break;

      case 0x9A:  // TXS: SP's high byte stays
        sp = u16((sp & 0xFF00) | x);
        END_IF_STACK_LEFT
        break;
      case 0x48:  // PHA
        STORE(sp, a);
        sp = u16(sp - 1);
        END_IF_STACK_LEFT
        break;
      case 0x08: {  // PHP: I and B pushed as 0, the spare bit as kept
        const uint8_t status = static_cast<uint8_t>(
            (flag_n & kFlagNegative) | (flag_v ? kFlagOverflow : 0) | (inert_flags & kFlagSpare) |
            (flag_d ? kFlagDecimal : 0) | (flag_z == 0 ? kFlagZero : 0) | flag_c);
        STORE(sp, status);
        sp = u16(sp - 1);
        END_IF_STACK_LEFT
        break;
      }
      case 0x68:  // PLA
        sp = u16(sp + 1);
        SET_NZ(a = ram[sp]);
        END_IF_STACK_LEFT
        break;
      case 0x28: {  // PLP
        sp = u16(sp + 1);
        const uint8_t status = ram[sp];
        flag_n = status;
        flag_z = static_cast<uint8_t>((status & kFlagZero) == 0);
        flag_c = status & kFlagCarry;
        flag_v = (status & kFlagOverflow) != 0;
        flag_d = (status & kFlagDecimal) != 0;
        inert_flags = status & kInertFlags;
        END_IF_STACK_LEFT
        break;
      }
      case 0x20: {  // JSR: pushes the address of its own last byte
        const uint16_t target = u16(ram[pc] | (ram[u16(pc + 1)] << 8));
        const uint16_t last_byte = u16(pc + 1);
        ram[sp] = static_cast<uint8_t>(last_byte >> 8);
        ram[u16(sp - 1)] = static_cast<uint8_t>(last_byte);
        sp = u16(sp - 2);
        pc = target;
        END_IF_STACK_LEFT
        break;
      }
      case 0x40:    // RTI: no status byte, the same as RTS
      case 0x60: {  // RTS
        const uint8_t low = ram[u16(sp + 1)];
        sp = u16(sp + 2);
        pc = u16((low | (ram[sp] << 8)) + 1);
        END_IF_STACK_LEFT
        break;
      }

// A jump to the system's interrupt handler entry or exit while the port
// shows the (absent) ROM returns from the interrupt instead: PC from the
// word at SP, plus 1, and SP one up.
#define JUMP_TO(target)                                \
  if (((target) == rom_address::kInterruptRoutine ||   \
       (target) == rom_address::kRestoreRegisters) &&  \
      (ram[1] & kPortIrqExitBit) != 0) [[unlikely]] {  \
    pc = u16((ram[sp] | (ram[u16(sp + 1)] << 8)) + 1); \
    sp = u16(sp + 1);                                  \
    END_IF_STACK_LEFT                                  \
  } else {                                             \
    pc = (target);                                     \
  }
      case 0x4C: {  // JMP absolute
        const uint16_t target = u16(ram[pc] | (ram[u16(pc + 1)] << 8));
        JUMP_TO(target)
        break;
      }
      case 0x6C: {  // JMP indirect, the pointer's high byte at address + 1
        const uint16_t pointer = u16(ram[pc] | (ram[u16(pc + 1)] << 8));
        const uint16_t target = u16(ram[pointer] | (ram[u16(pointer + 1)] << 8));
        JUMP_TO(target)
        break;
      }

      case 0x00:  // BRK
        goto break_end;

      // Undocumented opcodes outside the combined families do nothing but
      // step over their operand bytes.
      case 0x1A:
      case 0x3A:
      case 0x5A:
      case 0x7A:
      case 0xDA:
      case 0xFA:
      case 0x02:
      case 0x12:
      case 0x22:
      case 0x32:
      case 0x42:
      case 0x52:
      case 0x62:
      case 0x72:
      case 0x92:
      case 0xB2:
      case 0xD2:
      case 0xF2:
      case 0xAB:
      case 0xEA:  // NOP
        break;
      // One operand byte.
      case 0x80:
      case 0x82:
      case 0x89:
      case 0xC2:
      case 0xE2:
      case 0x04:
      case 0x44:
      case 0x64:
      case 0x14:
      case 0x34:
      case 0x54:
      case 0x74:
      case 0xD4:
      case 0xF4:
      case 0x0B:
      case 0x2B:
      case 0x4B:
      case 0x6B:
      case 0x8B:
      case 0xCB:
      case 0xEB:
      case 0x83:
      case 0x87:
      case 0x93:
      case 0x97:
      case 0xA3:
      case 0xA7:
      case 0xB3:
      case 0xB7: pc = u16(pc + 1); break;
      // Two operand bytes.
      case 0x0C:
      case 0x1C:
      case 0x3C:
      case 0x5C:
      case 0x7C:
      case 0xDC:
      case 0xFC:
      case 0x8F:
      case 0x9B:
      case 0x9C:
      case 0x9E:
      case 0x9F:
      case 0xAF:
      case 0xBB:
      case 0xBF: pc = u16(pc + 2); break;
    }
  }
  // The bound is reached before the routine returned.
  result.status = RunStatus::kBoundReached;
  goto finish;

normal_end:
  machine.saved_irq_vector = ram_word(*machine.memory, ram_vector::kIrq);
  machine.saved_hw_irq_vector = ram_word(*machine.memory, rom_address::kIrqVector);
break_end:
  result.status = RunStatus::kReturned;

finish:
  result.instructions = instruction_bound - remaining;
  registers.a = a;
  registers.x = x;
  registers.y = y;
  registers.sp = sp;
  registers.pc = pc;
  registers.p =
      static_cast<uint8_t>((flag_n & kFlagNegative) | (flag_v ? kFlagOverflow : 0) | inert_flags |
                           (flag_d ? kFlagDecimal : 0) | (flag_z == 0 ? kFlagZero : 0) | flag_c);
  return result;
}

}  // namespace c64
