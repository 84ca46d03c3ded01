// The complete machine's 6510: a cycle-exact core that makes every bus
// access of every instruction at the cycle the NMOS chip makes it, runs all
// 256 opcodes (the undocumented ones as the chip executes them), computes
// decimal mode as the NMOS chip does, owns the processor port at $00/$01
// and takes IRQ and NMI at the cycle the chip recognises them.
//
// The core is a template on its bus, so that the bus's accesses inline.
// What the bus must provide:
//
//   uint8_t read(uint16_t address, uint64_t& cycle);
//       A read at `cycle`. The bus may first move `cycle` forward (the
//       VIC-II holding the processor during a bad line's DMA); the read then
//       happens at the moved cycle. The core adds one after the access.
//   void write(uint16_t address, uint8_t value, uint64_t cycle);
//       A write at `cycle`; writes are never held.
//   void banking_changed(uint8_t bits);
//       The three banking lines as the PLA sees them (bit 0 LORAM, 1 HIRAM,
//       2 CHAREN), called when they change and once by reset().
//
// Every cycle of an instruction is exactly one of these accesses, dummy
// reads included, in the chip's order. Reads and writes of $00/$01 reach the
// bus too (a held read is held; a write is stored in the RAM under the
// port), but the value a read of $00/$01 returns is the port's.
//
// Keep read() and write() inline in the bus: the core's registers stay in
// host registers only while the bus's code is visible to the compiler. A
// bus whose accesses call out of line (I/O, a held read) splits them, with
// two more members:
//
//   bool try_read(uint16_t address, uint64_t cycle, uint8_t& value);
//   bool try_write(uint16_t address, uint8_t value, uint64_t cycle);
//       The fast path (RAM, ROM): true when the access is done, false when
//       it must go through read() or write() instead. They call nothing.
//
// The core then stores its registers to memory around read() and write()
// and the other calls it makes (the port, decimal arithmetic), so that no
// register lives across a call and the compiler keeps them all in host
// registers on the fast paths; a call that one of them crossed would put
// them on the stack for the whole run.
//
// Interrupt lines: the bus owner drives them through Cpu::lines: the cycle
// from which the IRQ line is held low, and the cycle of an NMI edge not yet
// taken. Its setters also keep the earlier of the two, so that sampling
// both costs one compare. The bus sets them whenever an access changes the
// chips' state (an ICR read, a $D019 write, a timer write) and after it has
// computed the chips' next events, which may lie in the future.
//
// The processor samples the lines before the last access of an instruction
// (and, when the bus held that access, again after the hold): a line counts
// as active when it went active at the cycle before that access or earlier
// (an IRQ also needs I clear). It then finishes the instruction and enters
// the interrupt sequence in place of the next one, even if the last access
// itself released the line. A taken branch that stays in its page samples
// only before its operand fetch, so an interrupt that arrives in its last
// two cycles waits one more instruction. CLI, SEI and PLP change I after
// their sample, so the change counts from the next instruction; RTI's new I
// counts at once. BRK, IRQ and NMI take 7 cycles; an NMI edge that arrives
// before the fifth cycle of BRK's or an IRQ's sequence (the push of the
// status) makes it fetch the NMI vector, keeping the status it pushes. The
// first instruction of a handler always runs before another interrupt.
//
// Use: a Cpu{} is the chip at power-on (cycle 0); reset() runs the reset
// sequence through the bus (the port becomes all inputs, so the banking
// lines read 1 and the RESET vector comes from the ROM the bus shows). Then
// run_until() runs to a cycle, as often as the machine likes: the state
// carries over, an interrupt pending at a deadline is entered first in the
// next run. set_port() sets $00/$01 from outside (an environment's set-up);
// the registers can be set in the record between runs (a driver's call of
// a routine). run_until_counting() also counts the instructions; step()
// runs one instruction or interrupt sequence. A JAM stops the core with the
// opcode and its address in the result (and in the record) until reset().
#pragma once

#include <algorithm>
#include <cstdint>

#include "c64/complete/cycle.h"
#include "c64/complete/interrupt_lines.h"
#include "c64/rom_addresses.h"
#include "platform/byte_order.h"

namespace c64::complete {

/// Hardware vectors (c64/rom_addresses.h).
using c64::rom_address::kIrqVector;
using c64::rom_address::kNmiVector;
using c64::rom_address::kResetVector;

/// The status register's bits (N V - B D I Z C). Bit 5 has no flip-flop and
/// reads 1; B exists only in the copy that PHP and BRK push.
namespace status {
inline constexpr uint8_t kCarry = 0x01;
inline constexpr uint8_t kZero = 0x02;
inline constexpr uint8_t kInterruptDisable = 0x04;
inline constexpr uint8_t kDecimal = 0x08;
inline constexpr uint8_t kBreak = 0x10;
inline constexpr uint8_t kUnused = 0x20;
inline constexpr uint8_t kOverflow = 0x40;
inline constexpr uint8_t kNegative = 0x80;
}  // namespace status

/// The constants the unstable immediate opcodes OR into A. On real chips
/// the value depends on the chip and its temperature ($00, $EE, $EF, $FE and
/// $FF are all reported); $EE is the one most often given for the 6510.
/// ANE: A = (A | kAneConstant) & X & #imm.  LXA: A = X = (A | kLxaConstant) & #imm.
inline constexpr uint8_t kAneConstant = 0xEE;
inline constexpr uint8_t kLxaConstant = 0xEE;

/// The 6510's port: data direction register at $00, data register at $01.
/// As the C64 wires it, an input bit reads:
///   bits 0-2 (LORAM, HIRAM, CHAREN) and bit 4 (cassette sense, no key
///   pressed): 1, through the pull-ups;
///   bits 3 and 5 (cassette write, cassette motor): 0, with no datasette;
///   bits 6 and 7 (no pins on the 6510): the level the port last drove on
///   them, which fades to 0 kUndrivenFadeCycles after the bit became an
///   input (published figures for the fading run from about a tenth of a
///   second to more than a second; we take about a third of one).
/// An output bit reads what the data register holds.
struct ProcessorPort {
  uint8_t direction = 0;  ///< $00: 1 = output
  uint8_t data = 0;       ///< $01 as written
  /// Bits 6 and 7 as last driven while outputs.
  uint8_t held = 0;
  /// The cycle from which bit 6's (index 0) and bit 7's (index 1) held level
  /// has faded.
  uint64_t fades_at[2] = {0, 0};
};

/// Input bits that read 1 through pull-ups, and those with no pin.
inline constexpr uint8_t kPortPulledUp = 0x17;
inline constexpr uint8_t kPortUndriven = 0xC0;
/// Cycles an undriven bit keeps its level (about a third of a second at
/// either clock).
inline constexpr uint64_t kUndrivenFadeCycles = 350'000;
/// The banking lines among the port's bits.
inline constexpr uint8_t kBankingBits = 0x07;

/// What the bus owner's interrupt lines and the core's last sample left to
/// do before the next instruction.
enum class PendingInterrupt : uint8_t {
  kNone = 0,
  kIrq = 1,
  kNmi = 2,
};

/// The processor: registers, port, cycle counter, interrupt lines and the
/// pending interrupt. A Cpu{} is the state at power-on; reset() then runs
/// the reset sequence. The machine owns one and drives `lines`; step() and
/// run_until() change the rest. While they run, the registers live in the
/// host's registers: the record holds them again when they return.
struct Cpu {
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t s = 0;  ///< stack pointer, page 1
  uint16_t pc = 0;
  /// N V 1 B D I Z C, bit 5 set, bit 4 clear (B is not a flip-flop).
  uint8_t p = status::kUnused | status::kInterruptDisable;

  /// Cycles since power-on: the cycle of the next bus access.
  uint64_t cycle = 0;

  InterruptLines lines;

  /// An interrupt recognised during the last instruction, entered next.
  PendingInterrupt pending = PendingInterrupt::kNone;

  /// Set by a JAM opcode: the processor is stopped until reset().
  bool jammed = false;
  uint8_t jam_opcode = 0;
  uint16_t jam_address = 0;

  ProcessorPort port;
};

/// What step() did.
enum class StepKind : uint8_t {
  kInstruction = 0,  ///< one instruction (BRK included)
  kIrq = 1,          ///< an IRQ sequence through $FFFE
  kNmi = 2,          ///< an NMI sequence through $FFFA (an IRQ taken over by an NMI too)
  kJammed = 3,       ///< a JAM opcode stopped the processor, now or before
};

/// How run_until() ended.
enum class RunEnd : uint8_t {
  kDeadline = 0,  ///< the cycle counter reached the deadline
  kJammed = 1,    ///< the processor is stopped by a JAM opcode
};

struct RunResult {
  RunEnd end = RunEnd::kDeadline;
  /// The cycle counter after the run: at or past the deadline (the last
  /// instruction finishes), or where the processor stopped.
  uint64_t cycle = 0;
  /// Instructions executed in the run (interrupt sequences not counted):
  /// from run_until_counting() only.
  uint64_t instructions = 0;
  /// For RunEnd::kJammed: the JAM opcode and its address.
  uint8_t jam_opcode = 0;
  uint16_t jam_address = 0;
};

/// The banking lines as the PLA sees them (bit 0 LORAM, 1 HIRAM, 2 CHAREN):
/// the data register's bit where it is an output, 1 where it is an input.
constexpr uint8_t banking_bits(const ProcessorPort& port) {
  return static_cast<uint8_t>((port.data | static_cast<uint8_t>(~port.direction)) & kBankingBits);
}
constexpr uint8_t banking_bits(const Cpu& cpu) {
  return banking_bits(cpu.port);
}

/// What a read of $00 (address 0) or $01 (address 1) returns at `cycle`.
uint8_t read_port(const ProcessorPort& port, uint16_t address, uint64_t cycle);

/// A write of `value` to $00 or $01 at `cycle`. True when the banking lines
/// changed.
bool write_port(ProcessorPort& port, uint16_t address, uint8_t value, uint64_t cycle);

/// Sets both port registers from outside the processor (an environment's
/// set-up) and tells the bus when the banking lines change.
template <class Bus>
void set_port(Cpu& cpu, Bus& bus, uint8_t direction, uint8_t data) {
  const uint8_t before = banking_bits(cpu);
  write_port(cpu.port, 0, direction, cpu.cycle);
  write_port(cpu.port, 1, data, cpu.cycle);
  if (banking_bits(cpu) != before) bus.banking_changed(banking_bits(cpu));
}

/// Runs the reset sequence: the port becomes all inputs (so the banking
/// lines read 1 and the bus is told so), the jam and any pending interrupt
/// are cleared, and the processor makes the chip's 7 cycles: two reads at
/// PC, three reads of the stack while S counts down by 3 (the pushes of an
/// interrupt, without writing), then the RESET vector through the bus. I is
/// set; A, X, Y and the other flags keep their values.
template <class Bus>
void reset(Cpu& cpu, Bus& bus);

/// Executes one instruction, or the interrupt sequence pending from the last
/// one. A stopped processor makes no access and returns kJammed.
template <class Bus>
StepKind step(Cpu& cpu, Bus& bus);

/// Runs whole instructions (and interrupt sequences) while the cycle counter
/// is below `deadline`: one that starts before it finishes. Stops early when
/// a JAM opcode stops the processor; a stopped processor returns at once.
template <class Bus>
RunResult run_until(Cpu& cpu, Bus& bus, uint64_t deadline);

/// run_until() that also counts the instructions it executes (which costs
/// the loop about one host instruction per emulated one): for tests,
/// benchmarks and tools.
template <class Bus>
RunResult run_until_counting(Cpu& cpu, Bus& bus, uint64_t deadline);

}  // namespace c64::complete

#include "c64/complete/cpu_execute.h"
