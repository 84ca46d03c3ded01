// The cycle-exact core's instruction engine, included by cpu.h (use that).
//
// An Executor holds the registers in locals (flags unpacked, the cycle
// counter beside them) for the length of a step or a run, so that they stay
// in host registers; the bus's accesses inline into it. Each opcode is one
// case of a switch, made of small helpers that each make one bus access and
// add one cycle, so a case reads as the chip's cycle list:
//
//   - read(), write(): data accesses, which may meet the port at $00/$01;
//   - plain_read(), push(), the vector reads: accesses that cannot meet the
//     port (fetches, the stack, the vectors, a zero-page pointer known to
//     lie elsewhere) or whose value is thrown away (the dummy reads);
//   - the *_last forms: the instruction's last access, before which the
//     interrupt lines are sampled (poll()); a held last read samples again
//     after the hold.
//
// Fetches cannot meet the port because an instruction that starts at
// $FFFE-$0001, the only ones whose bytes may lie at $00/$01, runs on a
// PortBus instead (see instruction()).
//
// The addressing helpers make every cycle of a mode but the final access:
// the dummy read of zero-page indexing at the base address, the dummy read
// of indexed modes at the address whose high byte is not yet fixed (only on
// a page crossing for reads, always for writes and read-modify-writes).
// Read-modify-writes write the unmodified value, then the new one.
#pragma once

#include <concepts>
#include <cstdint>

#include "c64/complete/cpu.h"

#if defined(__GNUC__)
#define KORVEN_CPU_INLINE inline __attribute__((always_inline))
#define KORVEN_CPU_COLD __attribute__((noinline, cold))
#else
#define KORVEN_CPU_INLINE inline
#define KORVEN_CPU_COLD
#endif

namespace c64::complete {

namespace cpu_detail {

/// Operand addressing of the data instructions.
enum class Mode : uint8_t { kImm, kZp, kZpx, kZpy, kAbs, kAbx, kAby, kIzx, kIzy };

/// The operations of the read-modify-write instructions: the shifts,
/// rotations, increments and decrements, and the undocumented forms that
/// follow one with an operation of A on the result (SLO, RLA, SRE, RRA, DCP,
/// ISC).
enum class Rmw : uint8_t {
  kAsl,
  kLsr,
  kRol,
  kRor,
  kIncrement,
  kDecrement,
  kAslOra,
  kRolAnd,
  kLsrEor,
  kRorAdc,
  kDecrementCompare,
  kIncrementSbc,
};

constexpr uint16_t stack_address(uint8_t s) {
  return static_cast<uint16_t>(0x0100 | s);
}

/// The status bits the executor keeps together, in their places.
constexpr uint8_t kDecimalAndInterruptDisable = status::kDecimal | status::kInterruptDisable;

/// Where N may sit in the executor's N-and-Z value.
constexpr uint16_t kNegativeBits = 0x8080;

constexpr bool crosses_page(uint16_t base, uint16_t effective) {
  return ((base ^ effective) & 0xFF00) != 0;
}

/// The address with `effective`'s low byte and `base`'s high byte: where an
/// indexed access goes before the carry into the high byte is added.
constexpr uint16_t unfixed_address(uint16_t base, uint16_t effective) {
  return static_cast<uint16_t>((base & 0xFF00) | (effective & 0x00FF));
}

/// A write to $00/$01 given to the port; the bus hears of a change of the
/// banking lines. Out of line: the port is rarely written.
template <class Bus>
KORVEN_CPU_COLD void write_port_and_tell(ProcessorPort& port, Bus& bus, uint16_t address,
                                         uint8_t value, uint64_t cycle) {
  if (write_port(port, address, value, cycle)) bus.banking_changed(banking_bits(port));
}

/// A decimal-mode ADC's results.
struct DecimalSum {
  uint8_t a;
  uint8_t n;  ///< N is bit 7
  uint8_t z;  ///< Z when 0
  uint8_t v;
  uint8_t c;
};

/// ADC in decimal mode as the NMOS chip computes it: A and C are the BCD
/// sum, Z is the binary sum's, N and V come from the sum after the low
/// digit's adjustment but before the high digit's.
DecimalSum adc_decimal(uint8_t a, uint8_t value, uint8_t carry);

/// A of SBC in decimal mode (the flags are the binary difference's).
uint8_t sbc_decimal(uint8_t a, uint8_t value, uint8_t carry);

/// A bus whose every read of $00/$01 returns the port's value: the bus of
/// the rare instruction that may fetch from the port.
template <class Bus>
struct PortBus {
  Bus& bus;
  const ProcessorPort& port;

  KORVEN_CPU_INLINE uint8_t read(uint16_t address, uint64_t& cycle) {
    const uint8_t value = bus.read(address, cycle);
    return address < 2 ? read_port(port, address, cycle) : value;
  }
  KORVEN_CPU_INLINE void write(uint16_t address, uint8_t value, uint64_t cycle) {
    bus.write(address, value, cycle);
  }
  KORVEN_CPU_INLINE void banking_changed(uint8_t bits) { bus.banking_changed(bits); }
};

/// A bus that splits its reads and writes into an inline fast path
/// (try_read, try_write) and the rest (read, write), see cpu.h.
template <class Bus>
inline constexpr bool kIsSplitBus = requires(Bus& bus, uint16_t address, uint8_t value,
                                             uint8_t& read_value, uint64_t cycle) {
  { bus.try_read(address, cycle, read_value) } -> std::same_as<bool>;
  { bus.try_write(address, value, cycle) } -> std::same_as<bool>;
};

template <class Bus>
inline constexpr bool kIsPortBus = false;
template <class Bus>
inline constexpr bool kIsPortBus<PortBus<Bus>> = true;

template <class Bus>
StepKind instruction_through_port(Cpu& cpu, Bus& bus);

template <class Bus>
class Executor {
 public:
  Executor(Cpu& cpu, Bus& bus) : cpu_(cpu), bus_(bus) { load(); }

  /// Takes the registers from the Cpu record.
  KORVEN_CPU_INLINE void load() {
    pc_ = cpu_.pc;
    a_ = cpu_.a;
    x_ = cpu_.x;
    y_ = cpu_.y;
    s_ = cpu_.s;
    set_status(cpu_.p);
    cycle_ = cpu_.cycle;
  }

  /// Writes the registers back into the Cpu record.
  KORVEN_CPU_INLINE void save() {
    cpu_.pc = pc_;
    cpu_.a = a_;
    cpu_.x = x_;
    cpu_.y = y_;
    cpu_.s = s_;
    cpu_.p = status();
    cpu_.cycle = cycle_;
  }

  /// One instruction, or the pending interrupt's sequence.
  KORVEN_CPU_INLINE StepKind step() {
    if (cpu_.pending != PendingInterrupt::kNone) [[unlikely]] {
      return enter_interrupt();
    }
    return instruction();
  }

  /// Steps while the cycle counter is below `deadline` or until a JAM;
  /// returns the instructions executed when kCount. The inner loop runs
  /// instructions only: its limit drops to 0 when a sample finds an
  /// interrupt (or a JAM stops the processor), so that it tests nothing
  /// else per instruction.
  template <bool kCount>
  KORVEN_CPU_INLINE uint64_t run(uint64_t deadline) {
    uint64_t instructions = 0;
    for (;;) {
      limit_ = cpu_.pending == PendingInterrupt::kNone ? deadline : 0;
      while (cycle_ < limit_) {
        if constexpr (kCount) ++instructions;
        instruction();
      }
      if (cpu_.jammed) {
        if constexpr (kCount) --instructions;
        break;
      }
      if (cycle_ >= deadline) break;
      enter_interrupt();
    }
    return instructions;
  }

  /// The reset sequence (see reset() in cpu.h).
  KORVEN_CPU_INLINE void reset() {
    cpu_.pending = PendingInterrupt::kNone;
    plain_read(pc_);
    plain_read(pc_);
    for (int i = 0; i < 3; ++i) {
      plain_read(stack_address(s_));
      --s_;
    }
    di_ |= status::kInterruptDisable;
    const uint8_t low = read_vector(kResetVector);
    const uint8_t high = read_vector(kResetVector + 1);
    pc_ = platform::le16(low, high);
  }

 private:
  // --- flags ---------------------------------------------------------------

  KORVEN_CPU_INLINE uint8_t status() const {
    return static_cast<uint8_t>(((nz_ & kNegativeBits) != 0 ? status::kNegative : 0) |
                                ((v_ & 0x80) >> 1) | status::kUnused | di_ |
                                ((nz_ & 0xFF) == 0 ? status::kZero : 0) | c_);
  }

  KORVEN_CPU_INLINE void set_status(uint8_t p) {
    nz_ =
        static_cast<uint16_t>(((p & status::kNegative) << 8) | ((p & status::kZero) != 0 ? 0 : 1));
    v_ = static_cast<uint8_t>(p << 1);
    di_ = static_cast<uint8_t>(p & kDecimalAndInterruptDisable);
    c_ = static_cast<uint8_t>(p & status::kCarry);
  }

  KORVEN_CPU_INLINE void set_nz(uint8_t value) { nz_ = value; }

  // --- the bus ------------------------------------------------------------

  /// The registers while the core calls the rest of a split bus's access.
  /// Volatile, so that the compiler stores them and loads them again rather
  /// than keep them across the call (see spill()).
  struct Spilled {
    uint64_t cycle;
    uint64_t limit;
    uint16_t pc;
    uint16_t nz;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t s;
    uint8_t v;
    uint8_t c;
    uint8_t di;
  };

  /// Around a call that a split bus's access makes: the registers go to
  /// memory before it and come back after it, so that none of them lives
  /// across the call. The compiler then has no reason to keep them in
  /// callee-saved registers or on the stack for the whole run, and keeps
  /// them in host registers on the fast paths.
  KORVEN_CPU_INLINE void spill(volatile Spilled& spilled) const {
    spilled.cycle = cycle_;
    spilled.limit = limit_;
    spilled.pc = pc_;
    spilled.nz = nz_;
    spilled.a = a_;
    spilled.x = x_;
    spilled.y = y_;
    spilled.s = s_;
    spilled.v = v_;
    spilled.c = c_;
    spilled.di = di_;
  }

  KORVEN_CPU_INLINE void unspill(const volatile Spilled& spilled) {
    cycle_ = spilled.cycle;
    limit_ = spilled.limit;
    pc_ = spilled.pc;
    nz_ = spilled.nz;
    a_ = spilled.a;
    x_ = spilled.x;
    y_ = spilled.y;
    s_ = spilled.s;
    v_ = spilled.v;
    c_ = spilled.c;
    di_ = spilled.di;
  }

  /// `call()`, made with the registers spilled on a split bus: for the
  /// calls out of the core (the bus's slow paths, the port, decimal
  /// arithmetic). `call` takes what it needs by value, not the registers
  /// themselves. (On the flat bus, which makes no calls of its own, the
  /// compiler keeps the registers across these rare calls well enough.)
  template <class Call>
  KORVEN_CPU_INLINE auto call_spilled(Call call) {
    if constexpr (kIsSplitBus<Bus>) {
      volatile Spilled spilled;  // every field stored by spill()
      spill(spilled);
      const auto result = call();
      unspill(spilled);
      return result;
    } else {
      return call();
    }
  }

  /// The bus's read at cycle_, which it may move. On a split bus the fast
  /// path inlines and the rest is called with the registers spilled.
  KORVEN_CPU_INLINE uint8_t bus_read(uint16_t address) {
    if constexpr (kIsSplitBus<Bus>) {
      uint8_t value = 0;
      if (bus_.try_read(address, cycle_, value)) [[likely]] {
        return value;
      }
      struct Read {
        uint64_t cycle;
        uint8_t value;
      };
      const Read done = call_spilled([&bus = bus_, address, cycle = cycle_]() mutable {
        const uint8_t read_value = bus.read(address, cycle);
        return Read{cycle, read_value};
      });
      cycle_ = done.cycle;
      return done.value;
    } else {
      return bus_.read(address, cycle_);
    }
  }

  KORVEN_CPU_INLINE void bus_write(uint16_t address, uint8_t value) {
    if constexpr (kIsSplitBus<Bus>) {
      if (bus_.try_write(address, value, cycle_)) [[likely]] {
        return;
      }
      call_spilled([&bus = bus_, address, value, cycle = cycle_] {
        bus.write(address, value, cycle);
        return true;
      });
    } else {
      bus_.write(address, value, cycle_);
    }
  }

  // --- bus accesses: one each, one cycle each ------------------------------

  /// A data read: the port's value at $00/$01.
  KORVEN_CPU_INLINE uint8_t read(uint16_t address) {
    uint8_t value = bus_read(address);
    if (address < 2) [[unlikely]] {
      value = port_read(address);
    }
    ++cycle_;
    return value;
  }

  /// A read that cannot meet the port, or whose value is not used.
  KORVEN_CPU_INLINE uint8_t plain_read(uint16_t address) {
    const uint8_t value = bus_read(address);
    ++cycle_;
    return value;
  }

  KORVEN_CPU_INLINE uint8_t read_vector(uint16_t address) { return plain_read(address); }

  KORVEN_CPU_INLINE void write(uint16_t address, uint8_t value) {
    bus_write(address, value);
    if (address < 2) [[unlikely]] {
      port_written(address, value);
    }
    ++cycle_;
  }

  KORVEN_CPU_INLINE void push(uint8_t value) {
    bus_write(stack_address(s_), value);
    --s_;
    ++cycle_;
  }

  KORVEN_CPU_INLINE uint8_t pull_address_read() { return plain_read(stack_address(s_)); }

  /// The instruction's last access is a read: sample the lines first, and
  /// again if the bus held the read (the lines as they were while it held).
  KORVEN_CPU_INLINE uint8_t read_last(uint16_t address) {
    poll();
    const uint64_t planned = cycle_;
    uint8_t value = bus_read(address);
    if (cycle_ != planned) [[unlikely]] {
      poll();
    }
    if (address < 2) [[unlikely]] {
      value = port_read(address);
    }
    ++cycle_;
    return value;
  }

  /// plain_read() as the last access.
  KORVEN_CPU_INLINE uint8_t plain_read_last(uint16_t address) {
    poll();
    const uint64_t planned = cycle_;
    const uint8_t value = bus_read(address);
    if (cycle_ != planned) [[unlikely]] {
      poll();
    }
    ++cycle_;
    return value;
  }

  KORVEN_CPU_INLINE void write_last(uint16_t address, uint8_t value) {
    poll();
    write(address, value);
  }

  /// A read at PC, which moves on. It cannot meet the port: an instruction
  /// whose bytes could lie at $00/$01 runs through a PortBus (see
  /// instruction()).
  KORVEN_CPU_INLINE uint8_t fetch() {
    const uint8_t value = plain_read(pc_);
    ++pc_;
    return value;
  }

  KORVEN_CPU_INLINE uint8_t port_read(uint16_t address) {
    return call_spilled(
        [&port = cpu_.port, address, cycle = cycle_] { return read_port(port, address, cycle); });
  }

  KORVEN_CPU_INLINE void port_written(uint16_t address, uint8_t value) {
    call_spilled([&port = cpu_.port, &bus = bus_, address, value, cycle = cycle_] {
      write_port_and_tell(port, bus, address, value, cycle);
      return true;
    });
  }

  // --- interrupts ----------------------------------------------------------

  /// Samples the lines before the access at cycle_: active at cycle_ - 1 or
  /// earlier.
  KORVEN_CPU_INLINE void poll() {
    if (cpu_.lines.earliest() < cycle_) [[unlikely]] {
      poll_lines();
    }
  }

  KORVEN_CPU_INLINE void poll_lines() {
    if (cpu_.lines.nmi_edge_at() < cycle_) {
      cpu_.pending = PendingInterrupt::kNmi;
      limit_ = 0;
    } else if ((di_ & status::kInterruptDisable) == 0 && cpu_.pending == PendingInterrupt::kNone) {
      cpu_.pending = PendingInterrupt::kIrq;
      limit_ = 0;
    }
  }

  /// Cycles 5-7 of BRK, IRQ and NMI: push the status, set I, fetch the
  /// vector. An NMI edge before this cycle takes the vector over.
  KORVEN_CPU_INLINE bool push_status_and_vector(uint8_t pushed_status) {
    const bool nmi = cpu_.pending == PendingInterrupt::kNmi || cpu_.lines.nmi_edge_at() < cycle_;
    if (nmi) cpu_.lines.set_nmi_edge_at(kNever);
    cpu_.pending = PendingInterrupt::kNone;
    push(pushed_status);
    di_ |= status::kInterruptDisable;
    const uint16_t vector = nmi ? kNmiVector : kIrqVector;
    const uint8_t low = read_vector(vector);
    const uint8_t high = read_vector(static_cast<uint16_t>(vector + 1));
    pc_ = platform::le16(low, high);
    return nmi;
  }

  KORVEN_CPU_INLINE StepKind enter_interrupt() {
    plain_read(pc_);
    plain_read(pc_);
    push(platform::high_byte(pc_));
    push(platform::low_byte(pc_));
    const bool nmi = push_status_and_vector(static_cast<uint8_t>(status() & ~status::kBreak));
    return nmi ? StepKind::kNmi : StepKind::kIrq;
  }

  KORVEN_CPU_INLINE void brk() {
    plain_read(pc_);  // the byte after BRK
    ++pc_;
    push(platform::high_byte(pc_));
    push(platform::low_byte(pc_));
    push_status_and_vector(static_cast<uint8_t>(status() | status::kBreak));
  }

  /// A JAM opcode: the chip locks up after its fetch, until a reset. The
  /// core stops there, PC on the opcode, and makes no further access.
  KORVEN_CPU_INLINE StepKind jam(uint8_t opcode) {
    --pc_;
    limit_ = 0;
    cpu_.jammed = true;
    cpu_.jam_opcode = opcode;
    cpu_.jam_address = pc_;
    return StepKind::kJammed;
  }

  // --- addressing: every cycle of the mode but the final access --------------

  template <Mode M>
  KORVEN_CPU_INLINE uint16_t zero_page_indexed() {
    const uint8_t base = fetch();
    plain_read(base);
    return static_cast<uint8_t>(base + (M == Mode::kZpy ? y_ : x_));
  }

  /// The effective address of a read; an indexed read makes its dummy read
  /// only when the index carries into the high byte.
  template <Mode M>
  KORVEN_CPU_INLINE uint16_t read_address() {
    if constexpr (M == Mode::kZp) {
      return fetch();
    } else if constexpr (M == Mode::kZpx || M == Mode::kZpy) {
      return zero_page_indexed<M>();
    } else if constexpr (M == Mode::kAbs) {
      const uint8_t low = fetch();
      return platform::le16(low, fetch());
    } else if constexpr (M == Mode::kAbx || M == Mode::kAby) {
      const uint8_t low = fetch();
      const uint16_t base = platform::le16(low, fetch());
      const uint16_t effective = static_cast<uint16_t>(base + (M == Mode::kAby ? y_ : x_));
      if (crosses_page(base, effective)) plain_read(unfixed_address(base, effective));
      return effective;
    } else if constexpr (M == Mode::kIzx) {
      return indexed_indirect();
    } else {
      static_assert(M == Mode::kIzy);
      const uint16_t base = indirect_pointer();
      const uint16_t effective = static_cast<uint16_t>(base + y_);
      if (crosses_page(base, effective)) plain_read(unfixed_address(base, effective));
      return effective;
    }
  }

  /// The effective address of a write or read-modify-write; an indexed one
  /// always makes its dummy read at the unfixed address.
  template <Mode M>
  KORVEN_CPU_INLINE uint16_t write_address() {
    if constexpr (M == Mode::kAbx || M == Mode::kAby) {
      const uint8_t low = fetch();
      const uint16_t base = platform::le16(low, fetch());
      const uint16_t effective = static_cast<uint16_t>(base + (M == Mode::kAby ? y_ : x_));
      plain_read(unfixed_address(base, effective));
      return effective;
    } else if constexpr (M == Mode::kIzy) {
      const uint16_t base = indirect_pointer();
      const uint16_t effective = static_cast<uint16_t>(base + y_);
      plain_read(unfixed_address(base, effective));
      return effective;
    } else {
      return read_address<M>();
    }
  }

  /// The two bytes of a zero-page pointer at `at` (the second wrapping in
  /// the page). One test for both: only a pair from $FF, $00 or $01 meets
  /// the port.
  KORVEN_CPU_INLINE uint16_t zero_page_pointer(uint8_t at) {
    const uint8_t next = static_cast<uint8_t>(at + 1);
    if (next < 3) [[unlikely]] {
      const uint8_t low = read(at);
      return platform::le16(low, read(next));
    }
    const uint8_t low = plain_read(at);
    return platform::le16(low, plain_read(next));
  }

  /// ($nn,X): the pointer is read from the zero page after a dummy read of
  /// the unindexed pointer address.
  KORVEN_CPU_INLINE uint16_t indexed_indirect() {
    const uint8_t base = fetch();
    plain_read(base);
    return zero_page_pointer(static_cast<uint8_t>(base + x_));
  }

  /// ($nn),Y: the unindexed pointer, both bytes from the zero page.
  KORVEN_CPU_INLINE uint16_t indirect_pointer() { return zero_page_pointer(fetch()); }

  // --- instruction shapes --------------------------------------------------

  template <Mode M>
  KORVEN_CPU_INLINE uint8_t operand() {
    if constexpr (M == Mode::kImm) {
      const uint8_t value = plain_read_last(pc_);
      ++pc_;
      return value;
    } else {
      return read_last(read_address<M>());
    }
  }

  template <Mode M>
  KORVEN_CPU_INLINE void store(uint8_t value) {
    write_last(write_address<M>(), value);
  }

  /// Read, write back unchanged, write the result of the operation.
  template <Mode M, Rmw Op>
  KORVEN_CPU_INLINE void modify() {
    const uint16_t address = write_address<M>();
    const uint8_t value = read(address);
    write(address, value);
    write_last(address, modified<Op>(value));
  }

  /// The second cycle of a one-byte instruction, which reads the next byte
  /// and throws it away; the instruction's operation follows it.
  KORVEN_CPU_INLINE void implied() { plain_read_last(pc_); }

  /// SHA, SHX, SHY and TAS: store `value & (H + 1)`, H being the high byte
  /// of the unindexed address. When the index carries into the high byte,
  /// the stored value also replaces that high byte. When the bus held the
  /// processor on the cycle before the write, the AND with H + 1 drops out.
  template <Mode M>
  KORVEN_CPU_INLINE void store_and_high(uint8_t value) {
    uint16_t base = 0;
    if constexpr (M == Mode::kIzy) {
      base = indirect_pointer();
    } else {
      const uint8_t low = fetch();
      base = platform::le16(low, fetch());
    }
    const uint16_t effective = static_cast<uint16_t>(base + (M == Mode::kAbx ? x_ : y_));
    const uint64_t planned = cycle_;
    plain_read(unfixed_address(base, effective));
    if (cycle_ == planned + 1) {
      value = static_cast<uint8_t>(value & (platform::high_byte(base) + 1));
    }
    uint16_t address = effective;
    if (crosses_page(base, effective)) {
      address = static_cast<uint16_t>((value << 8) | (effective & 0x00FF));
    }
    write_last(address, value);
  }

  KORVEN_CPU_INLINE void branch(bool taken) {
    const uint8_t offset = plain_read_last(pc_);
    ++pc_;
    if (!taken) return;
    plain_read(pc_);
    const uint16_t target = static_cast<uint16_t>(pc_ + static_cast<int8_t>(offset));
    if (crosses_page(pc_, target)) {
      plain_read_last(unfixed_address(pc_, target));
    }
    pc_ = target;
  }

  // --- operations ------------------------------------------------------------

  KORVEN_CPU_INLINE void load(uint8_t& reg, uint8_t value) {
    reg = value;
    set_nz(value);
  }

  KORVEN_CPU_INLINE void compare(uint8_t reg, uint8_t value) {
    c_ = reg >= value ? 1 : 0;
    set_nz(static_cast<uint8_t>(reg - value));
  }

  KORVEN_CPU_INLINE void bit(uint8_t value) {
    nz_ = static_cast<uint16_t>(((value & status::kNegative) << 8) | (a_ & value));
    v_ = static_cast<uint8_t>(value << 1);
  }

  KORVEN_CPU_INLINE uint8_t asl(uint8_t value) {
    c_ = static_cast<uint8_t>(value >> 7);
    value = static_cast<uint8_t>(value << 1);
    set_nz(value);
    return value;
  }

  KORVEN_CPU_INLINE uint8_t lsr(uint8_t value) {
    c_ = static_cast<uint8_t>(value & 1);
    value = static_cast<uint8_t>(value >> 1);
    set_nz(value);
    return value;
  }

  KORVEN_CPU_INLINE uint8_t rol(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>((value << 1) | c_);
    c_ = static_cast<uint8_t>(value >> 7);
    set_nz(result);
    return result;
  }

  KORVEN_CPU_INLINE uint8_t ror(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>((value >> 1) | (c_ << 7));
    c_ = static_cast<uint8_t>(value & 1);
    set_nz(result);
    return result;
  }

  KORVEN_CPU_INLINE uint8_t increment(uint8_t value) {
    value = static_cast<uint8_t>(value + 1);
    set_nz(value);
    return value;
  }

  KORVEN_CPU_INLINE uint8_t decrement(uint8_t value) {
    value = static_cast<uint8_t>(value - 1);
    set_nz(value);
    return value;
  }

  KORVEN_CPU_INLINE void ora(uint8_t value) { load(a_, static_cast<uint8_t>(a_ | value)); }
  KORVEN_CPU_INLINE void and_(uint8_t value) { load(a_, static_cast<uint8_t>(a_ & value)); }
  KORVEN_CPU_INLINE void eor(uint8_t value) { load(a_, static_cast<uint8_t>(a_ ^ value)); }

  /// ADC: binary, or the NMOS decimal mode (adc_decimal).
  KORVEN_CPU_INLINE void adc(uint8_t value) {
    if ((di_ & status::kDecimal) != 0) [[unlikely]] {
      const DecimalSum sum =
          call_spilled([a = a_, value, c = c_] { return adc_decimal(a, value, c); });
      a_ = sum.a;
      nz_ = static_cast<uint16_t>(((sum.n & status::kNegative) << 8) | (sum.z != 0 ? 1 : 0));
      v_ = static_cast<uint8_t>(sum.v << 7);
      c_ = sum.c;
      return;
    }
    const unsigned sum = static_cast<unsigned>(a_) + value + c_;
    v_ = static_cast<uint8_t>(~(a_ ^ value) & (a_ ^ sum));
    c_ = static_cast<uint8_t>(sum >> 8);
    load(a_, static_cast<uint8_t>(sum));
  }

  /// SBC: the flags always from the binary difference; in decimal mode A is
  /// the BCD difference.
  KORVEN_CPU_INLINE void sbc(uint8_t value) {
    const uint8_t before = a_;
    const uint8_t borrow_in = c_;
    const unsigned sum = static_cast<unsigned>(a_) + static_cast<uint8_t>(~value) + c_;
    v_ = static_cast<uint8_t>((a_ ^ value) & (a_ ^ sum));
    c_ = static_cast<uint8_t>(sum >> 8);
    load(a_, static_cast<uint8_t>(sum));
    if ((di_ & status::kDecimal) != 0) [[unlikely]] {
      a_ = call_spilled(
          [before, value, borrow_in] { return sbc_decimal(before, value, borrow_in); });
    }
  }

  /// ARR: AND, then ROR A, with flags of its own. Binary: C is bit 6 of
  /// the result, V is bit 6 XOR bit 5. Decimal: N is the old carry, Z from
  /// the rotated value, V when bit 6 changed, then each digit of the AND
  /// is adjusted as ADC would (the high one setting C).
  KORVEN_CPU_INLINE void arr(uint8_t value) {
    const uint8_t anded = static_cast<uint8_t>(a_ & value);
    uint8_t result = static_cast<uint8_t>((anded >> 1) | (c_ << 7));
    set_nz(result);
    if ((di_ & status::kDecimal) == 0) {
      c_ = static_cast<uint8_t>((result >> 6) & 1);
      v_ = static_cast<uint8_t>(((result << 1) ^ (result << 2)) & 0x80);
      a_ = result;
      return;
    }
    v_ = static_cast<uint8_t>((anded ^ result) << 1);
    if ((anded & 0x0F) + (anded & 0x01) > 5) {
      result = static_cast<uint8_t>((result & 0xF0) | ((result + 0x06) & 0x0F));
    }
    if ((anded & 0xF0) + (anded & 0x10) > 0x50) {
      result = static_cast<uint8_t>(result + 0x60);
      c_ = 1;
    } else {
      c_ = 0;
    }
    a_ = result;
  }

  /// The value a read-modify-write instruction writes back, with its
  /// effect on the registers (the combined forms also operate on A).
  template <Rmw Op>
  KORVEN_CPU_INLINE uint8_t modified(uint8_t m) {
    using enum Rmw;
    if constexpr (Op == kAsl) {
      m = asl(m);
    } else if constexpr (Op == kLsr) {
      m = lsr(m);
    } else if constexpr (Op == kRol) {
      m = rol(m);
    } else if constexpr (Op == kRor) {
      m = ror(m);
    } else if constexpr (Op == kIncrement) {
      m = increment(m);
    } else if constexpr (Op == kDecrement) {
      m = decrement(m);
    } else if constexpr (Op == kAslOra) {
      m = asl(m);
      ora(m);
    } else if constexpr (Op == kRolAnd) {
      m = rol(m);
      and_(m);
    } else if constexpr (Op == kLsrEor) {
      m = lsr(m);
      eor(m);
    } else if constexpr (Op == kRorAdc) {
      m = ror(m);
      adc(m);
    } else if constexpr (Op == kDecrementCompare) {
      m = static_cast<uint8_t>(m - 1);
      compare(a_, m);
    } else {
      static_assert(Op == kIncrementSbc);
      m = static_cast<uint8_t>(m + 1);
      sbc(m);
    }
    return m;
  }

  // --- the opcodes ---------------------------------------------------------

  static constexpr bool kReadsThroughPort = kIsPortBus<Bus>;

 public:
  /// One instruction. One that starts at $FFFE-$0001 may fetch from the
  /// port, so it runs on a PortBus around this bus, whose every read of
  /// $00/$01 returns the port's value; elsewhere fetches need no such test.
  KORVEN_CPU_INLINE StepKind instruction() {
    if constexpr (!kReadsThroughPort) {
      if (static_cast<uint16_t>(pc_ + 2) < 4) [[unlikely]] {
        save();
        const StepKind kind = instruction_through_port(cpu_, bus_);
        load();
        if (cpu_.pending != PendingInterrupt::kNone || cpu_.jammed) limit_ = 0;
        return kind;
      }
    }
    const uint8_t opcode = fetch();
    return execute(opcode);
  }

 private:
  StepKind execute(uint8_t opcode);

  Cpu& cpu_;
  Bus& bus_;
  uint64_t cycle_ = 0;
  uint16_t pc_ = 0;
  uint8_t a_ = 0;
  uint8_t x_ = 0;
  uint8_t y_ = 0;
  uint8_t s_ = 0;
  /// N and Z together: N is bit 7 or bit 15, Z is set when the low byte
  /// is 0. A load puts its value here; BIT and PLP, which set N apart from
  /// Z, put N in bit 15 and leave bit 7 clear unless N is set.
  uint16_t nz_ = 0;
  uint8_t c_ = 0;  ///< 0 or 1
  uint8_t v_ = 0;  ///< V is bit 7
  /// D and I, in their places of the status register.
  uint8_t di_ = 0;
  /// The inner loop's limit (see run()).
  uint64_t limit_ = 0;
};

template <class Bus>
KORVEN_CPU_INLINE StepKind Executor<Bus>::execute(uint8_t opcode) {
  using enum Mode;
  // clang-format off
  switch (opcode) {
    // Loads and stores.
    case 0xA9: load(a_, operand<kImm>()); break;
    case 0xA5: load(a_, operand<kZp>()); break;
    case 0xB5: load(a_, operand<kZpx>()); break;
    case 0xAD: load(a_, operand<kAbs>()); break;
    case 0xBD: load(a_, operand<kAbx>()); break;
    case 0xB9: load(a_, operand<kAby>()); break;
    case 0xA1: load(a_, operand<kIzx>()); break;
    case 0xB1: load(a_, operand<kIzy>()); break;
    case 0xA2: load(x_, operand<kImm>()); break;
    case 0xA6: load(x_, operand<kZp>()); break;
    case 0xB6: load(x_, operand<kZpy>()); break;
    case 0xAE: load(x_, operand<kAbs>()); break;
    case 0xBE: load(x_, operand<kAby>()); break;
    case 0xA0: load(y_, operand<kImm>()); break;
    case 0xA4: load(y_, operand<kZp>()); break;
    case 0xB4: load(y_, operand<kZpx>()); break;
    case 0xAC: load(y_, operand<kAbs>()); break;
    case 0xBC: load(y_, operand<kAbx>()); break;
    case 0x85: store<kZp>(a_); break;
    case 0x95: store<kZpx>(a_); break;
    case 0x8D: store<kAbs>(a_); break;
    case 0x9D: store<kAbx>(a_); break;
    case 0x99: store<kAby>(a_); break;
    case 0x81: store<kIzx>(a_); break;
    case 0x91: store<kIzy>(a_); break;
    case 0x86: store<kZp>(x_); break;
    case 0x96: store<kZpy>(x_); break;
    case 0x8E: store<kAbs>(x_); break;
    case 0x84: store<kZp>(y_); break;
    case 0x94: store<kZpx>(y_); break;
    case 0x8C: store<kAbs>(y_); break;

    // Register transfers, increments and flags.
    case 0xAA: implied(); load(x_, a_); break;
    case 0xA8: implied(); load(y_, a_); break;
    case 0x8A: implied(); load(a_, x_); break;
    case 0x98: implied(); load(a_, y_); break;
    case 0xBA: implied(); load(x_, s_); break;
    case 0x9A: implied(); s_ = x_; break;
    case 0xE8: implied(); x_ = increment(x_); break;
    case 0xC8: implied(); y_ = increment(y_); break;
    case 0xCA: implied(); x_ = decrement(x_); break;
    case 0x88: implied(); y_ = decrement(y_); break;
    case 0x18: implied(); c_ = 0; break;
    case 0x38: implied(); c_ = 1; break;
    case 0x58: implied(); di_ &= static_cast<uint8_t>(~status::kInterruptDisable); break;
    case 0x78: implied(); di_ |= status::kInterruptDisable; break;
    case 0xB8: implied(); v_ = 0; break;
    case 0xD8: implied(); di_ &= static_cast<uint8_t>(~status::kDecimal); break;
    case 0xF8: implied(); di_ |= status::kDecimal; break;

    // Logic and arithmetic.
    case 0x09: ora(operand<kImm>()); break;
    case 0x05: ora(operand<kZp>()); break;
    case 0x15: ora(operand<kZpx>()); break;
    case 0x0D: ora(operand<kAbs>()); break;
    case 0x1D: ora(operand<kAbx>()); break;
    case 0x19: ora(operand<kAby>()); break;
    case 0x01: ora(operand<kIzx>()); break;
    case 0x11: ora(operand<kIzy>()); break;
    case 0x29: and_(operand<kImm>()); break;
    case 0x25: and_(operand<kZp>()); break;
    case 0x35: and_(operand<kZpx>()); break;
    case 0x2D: and_(operand<kAbs>()); break;
    case 0x3D: and_(operand<kAbx>()); break;
    case 0x39: and_(operand<kAby>()); break;
    case 0x21: and_(operand<kIzx>()); break;
    case 0x31: and_(operand<kIzy>()); break;
    case 0x49: eor(operand<kImm>()); break;
    case 0x45: eor(operand<kZp>()); break;
    case 0x55: eor(operand<kZpx>()); break;
    case 0x4D: eor(operand<kAbs>()); break;
    case 0x5D: eor(operand<kAbx>()); break;
    case 0x59: eor(operand<kAby>()); break;
    case 0x41: eor(operand<kIzx>()); break;
    case 0x51: eor(operand<kIzy>()); break;
    case 0x69: adc(operand<kImm>()); break;
    case 0x65: adc(operand<kZp>()); break;
    case 0x75: adc(operand<kZpx>()); break;
    case 0x6D: adc(operand<kAbs>()); break;
    case 0x7D: adc(operand<kAbx>()); break;
    case 0x79: adc(operand<kAby>()); break;
    case 0x61: adc(operand<kIzx>()); break;
    case 0x71: adc(operand<kIzy>()); break;
    case 0xE9: case 0xEB: sbc(operand<kImm>()); break;
    case 0xE5: sbc(operand<kZp>()); break;
    case 0xF5: sbc(operand<kZpx>()); break;
    case 0xED: sbc(operand<kAbs>()); break;
    case 0xFD: sbc(operand<kAbx>()); break;
    case 0xF9: sbc(operand<kAby>()); break;
    case 0xE1: sbc(operand<kIzx>()); break;
    case 0xF1: sbc(operand<kIzy>()); break;
    case 0xC9: compare(a_, operand<kImm>()); break;
    case 0xC5: compare(a_, operand<kZp>()); break;
    case 0xD5: compare(a_, operand<kZpx>()); break;
    case 0xCD: compare(a_, operand<kAbs>()); break;
    case 0xDD: compare(a_, operand<kAbx>()); break;
    case 0xD9: compare(a_, operand<kAby>()); break;
    case 0xC1: compare(a_, operand<kIzx>()); break;
    case 0xD1: compare(a_, operand<kIzy>()); break;
    case 0xE0: compare(x_, operand<kImm>()); break;
    case 0xE4: compare(x_, operand<kZp>()); break;
    case 0xEC: compare(x_, operand<kAbs>()); break;
    case 0xC0: compare(y_, operand<kImm>()); break;
    case 0xC4: compare(y_, operand<kZp>()); break;
    case 0xCC: compare(y_, operand<kAbs>()); break;
    case 0x24: bit(operand<kZp>()); break;
    case 0x2C: bit(operand<kAbs>()); break;

    // Shifts, rotations, increments and decrements of memory and A.
    case 0x0A: implied(); a_ = asl(a_); break;
    case 0x06: modify<kZp, Rmw::kAsl>(); break;
    case 0x16: modify<kZpx, Rmw::kAsl>(); break;
    case 0x0E: modify<kAbs, Rmw::kAsl>(); break;
    case 0x1E: modify<kAbx, Rmw::kAsl>(); break;
    case 0x4A: implied(); a_ = lsr(a_); break;
    case 0x46: modify<kZp, Rmw::kLsr>(); break;
    case 0x56: modify<kZpx, Rmw::kLsr>(); break;
    case 0x4E: modify<kAbs, Rmw::kLsr>(); break;
    case 0x5E: modify<kAbx, Rmw::kLsr>(); break;
    case 0x2A: implied(); a_ = rol(a_); break;
    case 0x26: modify<kZp, Rmw::kRol>(); break;
    case 0x36: modify<kZpx, Rmw::kRol>(); break;
    case 0x2E: modify<kAbs, Rmw::kRol>(); break;
    case 0x3E: modify<kAbx, Rmw::kRol>(); break;
    case 0x6A: implied(); a_ = ror(a_); break;
    case 0x66: modify<kZp, Rmw::kRor>(); break;
    case 0x76: modify<kZpx, Rmw::kRor>(); break;
    case 0x6E: modify<kAbs, Rmw::kRor>(); break;
    case 0x7E: modify<kAbx, Rmw::kRor>(); break;
    case 0xE6: modify<kZp, Rmw::kIncrement>(); break;
    case 0xF6: modify<kZpx, Rmw::kIncrement>(); break;
    case 0xEE: modify<kAbs, Rmw::kIncrement>(); break;
    case 0xFE: modify<kAbx, Rmw::kIncrement>(); break;
    case 0xC6: modify<kZp, Rmw::kDecrement>(); break;
    case 0xD6: modify<kZpx, Rmw::kDecrement>(); break;
    case 0xCE: modify<kAbs, Rmw::kDecrement>(); break;
    case 0xDE: modify<kAbx, Rmw::kDecrement>(); break;

    // Branches.
    case 0x10: branch((nz_ & kNegativeBits) == 0); break;
    case 0x30: branch((nz_ & kNegativeBits) != 0); break;
    case 0x50: branch((v_ & 0x80) == 0); break;
    case 0x70: branch((v_ & 0x80) != 0); break;
    case 0x90: branch(c_ == 0); break;
    case 0xB0: branch(c_ != 0); break;
    case 0xD0: branch((nz_ & 0xFF) != 0); break;
    case 0xF0: branch((nz_ & 0xFF) == 0); break;

    // Jumps, calls, returns, the stack.
    case 0x4C: {
      const uint8_t low = fetch();
      pc_ = platform::le16(low, plain_read_last(pc_));
      break;
    }
    case 0x6C: {
      const uint8_t low = fetch();
      const uint8_t high = fetch();
      const uint8_t target_low = read(platform::le16(low, high));
      // The pointer's high byte comes from the same page (no carry).
      pc_ = platform::le16(target_low, read_last(platform::le16(static_cast<uint8_t>(low + 1), high)));
      break;
    }
    case 0x20: {
      const uint8_t low = fetch();
      pull_address_read();
      push(platform::high_byte(pc_));
      push(platform::low_byte(pc_));
      pc_ = platform::le16(low, plain_read_last(pc_));
      break;
    }
    case 0x60: {
      plain_read(pc_);
      pull_address_read();
      ++s_;
      const uint8_t low = plain_read(stack_address(s_));
      ++s_;
      pc_ = platform::le16(low, plain_read(stack_address(s_)));
      plain_read_last(pc_);
      ++pc_;
      break;
    }
    case 0x40: {
      plain_read(pc_);
      pull_address_read();
      ++s_;
      set_status(plain_read(stack_address(s_)));
      ++s_;
      const uint8_t low = plain_read(stack_address(s_));
      ++s_;
      pc_ = platform::le16(low, plain_read_last(stack_address(s_)));
      break;
    }
    case 0x00: brk(); break;
    case 0x48: plain_read(pc_); poll(); push(a_); break;
    case 0x08: plain_read(pc_); poll(); push(static_cast<uint8_t>(status() | status::kBreak)); break;
    case 0x68: {
      plain_read(pc_);
      pull_address_read();
      ++s_;
      load(a_, plain_read_last(stack_address(s_)));
      break;
    }
    case 0x28: {
      plain_read(pc_);
      pull_address_read();
      ++s_;
      set_status(plain_read_last(stack_address(s_)));
      break;
    }

    // No-operations of every length; their reads are real reads.
    case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA:
      implied();
      break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: operand<kImm>(); break;
    case 0x04: case 0x44: case 0x64: operand<kZp>(); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: operand<kZpx>(); break;
    case 0x0C: operand<kAbs>(); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: operand<kAbx>(); break;

    // The combined read-modify-write forms: the shift or step, then the
    // operation of A with the result.
    case 0x07: modify<kZp, Rmw::kAslOra>(); break;
    case 0x17: modify<kZpx, Rmw::kAslOra>(); break;
    case 0x0F: modify<kAbs, Rmw::kAslOra>(); break;
    case 0x1F: modify<kAbx, Rmw::kAslOra>(); break;
    case 0x1B: modify<kAby, Rmw::kAslOra>(); break;
    case 0x03: modify<kIzx, Rmw::kAslOra>(); break;
    case 0x13: modify<kIzy, Rmw::kAslOra>(); break;
    case 0x27: modify<kZp, Rmw::kRolAnd>(); break;
    case 0x37: modify<kZpx, Rmw::kRolAnd>(); break;
    case 0x2F: modify<kAbs, Rmw::kRolAnd>(); break;
    case 0x3F: modify<kAbx, Rmw::kRolAnd>(); break;
    case 0x3B: modify<kAby, Rmw::kRolAnd>(); break;
    case 0x23: modify<kIzx, Rmw::kRolAnd>(); break;
    case 0x33: modify<kIzy, Rmw::kRolAnd>(); break;
    case 0x47: modify<kZp, Rmw::kLsrEor>(); break;
    case 0x57: modify<kZpx, Rmw::kLsrEor>(); break;
    case 0x4F: modify<kAbs, Rmw::kLsrEor>(); break;
    case 0x5F: modify<kAbx, Rmw::kLsrEor>(); break;
    case 0x5B: modify<kAby, Rmw::kLsrEor>(); break;
    case 0x43: modify<kIzx, Rmw::kLsrEor>(); break;
    case 0x53: modify<kIzy, Rmw::kLsrEor>(); break;
    case 0x67: modify<kZp, Rmw::kRorAdc>(); break;
    case 0x77: modify<kZpx, Rmw::kRorAdc>(); break;
    case 0x6F: modify<kAbs, Rmw::kRorAdc>(); break;
    case 0x7F: modify<kAbx, Rmw::kRorAdc>(); break;
    case 0x7B: modify<kAby, Rmw::kRorAdc>(); break;
    case 0x63: modify<kIzx, Rmw::kRorAdc>(); break;
    case 0x73: modify<kIzy, Rmw::kRorAdc>(); break;
    case 0xC7: modify<kZp, Rmw::kDecrementCompare>(); break;
    case 0xD7: modify<kZpx, Rmw::kDecrementCompare>(); break;
    case 0xCF: modify<kAbs, Rmw::kDecrementCompare>(); break;
    case 0xDF: modify<kAbx, Rmw::kDecrementCompare>(); break;
    case 0xDB: modify<kAby, Rmw::kDecrementCompare>(); break;
    case 0xC3: modify<kIzx, Rmw::kDecrementCompare>(); break;
    case 0xD3: modify<kIzy, Rmw::kDecrementCompare>(); break;
    case 0xE7: modify<kZp, Rmw::kIncrementSbc>(); break;
    case 0xF7: modify<kZpx, Rmw::kIncrementSbc>(); break;
    case 0xEF: modify<kAbs, Rmw::kIncrementSbc>(); break;
    case 0xFF: modify<kAbx, Rmw::kIncrementSbc>(); break;
    case 0xFB: modify<kAby, Rmw::kIncrementSbc>(); break;
    case 0xE3: modify<kIzx, Rmw::kIncrementSbc>(); break;
    case 0xF3: modify<kIzy, Rmw::kIncrementSbc>(); break;

    // The combined loads and stores: LAX loads A and X, SAX stores A & X.
    case 0xA7: load(a_, operand<kZp>()); x_ = a_; break;
    case 0xB7: load(a_, operand<kZpy>()); x_ = a_; break;
    case 0xAF: load(a_, operand<kAbs>()); x_ = a_; break;
    case 0xBF: load(a_, operand<kAby>()); x_ = a_; break;
    case 0xA3: load(a_, operand<kIzx>()); x_ = a_; break;
    case 0xB3: load(a_, operand<kIzy>()); x_ = a_; break;
    case 0x87: store<kZp>(static_cast<uint8_t>(a_ & x_)); break;
    case 0x97: store<kZpy>(static_cast<uint8_t>(a_ & x_)); break;
    case 0x8F: store<kAbs>(static_cast<uint8_t>(a_ & x_)); break;
    case 0x83: store<kIzx>(static_cast<uint8_t>(a_ & x_)); break;

    // The undocumented immediate operations.
    case 0x0B: case 0x2B: and_(operand<kImm>()); c_ = static_cast<uint8_t>(a_ >> 7); break;
    case 0x4B: a_ = lsr(static_cast<uint8_t>(a_ & operand<kImm>())); break;
    case 0x6B: arr(operand<kImm>()); break;
    case 0xCB: {
      const uint8_t value = operand<kImm>();
      const uint8_t anded = static_cast<uint8_t>(a_ & x_);
      c_ = anded >= value ? 1 : 0;
      load(x_, static_cast<uint8_t>(anded - value));
      break;
    }
    case 0x8B: load(a_, static_cast<uint8_t>((a_ | kAneConstant) & x_ & operand<kImm>())); break;
    case 0xAB: load(a_, static_cast<uint8_t>((a_ | kLxaConstant) & operand<kImm>())); x_ = a_; break;

    // The forms that AND the stored value with the address's high byte + 1.
    case 0x93: store_and_high<kIzy>(static_cast<uint8_t>(a_ & x_)); break;
    case 0x9F: store_and_high<kAby>(static_cast<uint8_t>(a_ & x_)); break;
    case 0x9E: store_and_high<kAby>(x_); break;
    case 0x9C: store_and_high<kAbx>(y_); break;
    case 0x9B: s_ = static_cast<uint8_t>(a_ & x_); store_and_high<kAby>(s_); break;
    case 0xBB: {
      const uint8_t value = static_cast<uint8_t>(operand<kAby>() & s_);
      s_ = value;
      x_ = value;
      load(a_, value);
      break;
    }

    // The twelve opcodes that stop the processor (each with its own case, so
    // that no other case keeps the opcode).
    case 0x02: return jam(0x02);
    case 0x12: return jam(0x12);
    case 0x22: return jam(0x22);
    case 0x32: return jam(0x32);
    case 0x42: return jam(0x42);
    case 0x52: return jam(0x52);
    case 0x62: return jam(0x62);
    case 0x72: return jam(0x72);
    case 0x92: return jam(0x92);
    case 0xB2: return jam(0xB2);
    case 0xD2: return jam(0xD2);
    default: return jam(0xF2);
  }
  // clang-format on
  return StepKind::kInstruction;
}

/// One instruction on a PortBus around `bus` (see Executor::instruction()).
/// Out of line: it is rarely needed, and it keeps the second copy of the
/// instruction set out of the hot loop.
template <class Bus>
KORVEN_CPU_COLD StepKind instruction_through_port(Cpu& cpu, Bus& bus) {
  PortBus<Bus> port_bus{bus, cpu.port};
  Executor<PortBus<Bus>> executor(cpu, port_bus);
  const StepKind kind = executor.instruction();
  executor.save();
  return kind;
}

}  // namespace cpu_detail

template <class Bus>
void reset(Cpu& cpu, Bus& bus) {
  cpu.jammed = false;
  write_port(cpu.port, 0, 0, cpu.cycle);
  cpu.port.data = 0;
  bus.banking_changed(banking_bits(cpu));
  cpu_detail::Executor<Bus> executor(cpu, bus);
  executor.reset();
  executor.save();
}

template <class Bus>
StepKind step(Cpu& cpu, Bus& bus) {
  if (cpu.jammed) return StepKind::kJammed;
  cpu_detail::Executor<Bus> executor(cpu, bus);
  const StepKind kind = executor.step();
  executor.save();
  return kind;
}

namespace cpu_detail {

template <bool kCount, class Bus>
RunResult run(Cpu& cpu, Bus& bus, uint64_t deadline) {
  RunResult result;
  if (!cpu.jammed) {
    Executor<Bus> executor(cpu, bus);
    result.instructions = executor.template run<kCount>(deadline);
    executor.save();
  }
  result.cycle = cpu.cycle;
  if (cpu.jammed) {
    result.end = RunEnd::kJammed;
    result.jam_opcode = cpu.jam_opcode;
    result.jam_address = cpu.jam_address;
  }
  return result;
}

}  // namespace cpu_detail

template <class Bus>
RunResult run_until(Cpu& cpu, Bus& bus, uint64_t deadline) {
  return cpu_detail::run<false>(cpu, bus, deadline);
}

template <class Bus>
RunResult run_until_counting(Cpu& cpu, Bus& bus, uint64_t deadline) {
  return cpu_detail::run<true>(cpu, bus, deadline);
}

}  // namespace c64::complete

#undef KORVEN_CPU_INLINE
#undef KORVEN_CPU_COLD
