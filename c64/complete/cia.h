// The complex interface adapter, CIA 6526, of the complete C64: CIA 1 at
// $DC00 (its interrupt output on the processor's IRQ line) and CIA 2 at
// $DD00 (on the NMI line). One record per chip and functions on it.
//
// The chip is advanced lazily. Nothing runs per cycle: each timer holds its
// counter at the cycle the chip was last brought up to date (`now`) with the
// window of cycles in which it may count, and the value at any later cycle C
// follows from that by arithmetic. Every access first brings the chip to its
// cycle (advance_cia), which sets the flags of the underflows and alarms that
// fell in between; cia_next_event and cia_line_low_from tell, without
// changing anything, when the next flag is set and from which cycle the
// interrupt line will be low, so that the machine can publish the line to
// the processor as a cycle and skip idle loops to the next event.
//
// The revision modelled is the original 6526 (the chip of most PAL C64s on
// which the tunes were written); the 6526A/8521 differs by one cycle in the
// interrupt output, which is not modelled. Its timing, as the functions here
// keep it (W is the cycle of a register write, the write's effects are seen
// by accesses from W + 1 on; in each cycle the chip counts before the
// processor's access, so a read at cycle C sees the count of C):
//  - Start: a write that sets START (CRA/CRB bit 0) lets the counter count
//    from W + 2: a read at W + 1 still sees the old value, one at W + 2 the
//    value less one. Stop: a write that clears START lets it count once more,
//    at W + 1.
//  - Force load (bit 4, a strobe that always reads 0), and a write of a
//    timer's high byte while the timer is stopped: the counter holds the
//    latch from W + 1, and counts no sooner than W + 2 (a load takes the
//    place of a count, and of an underflow, due at W + 1).
//  - Underflow: in the cycle in which the counter would count below 0 it
//    reloads from the latch instead and sets its flag in the ICR; so a read
//    sees latch, latch - 1, ..., 1, 0, latch, ... and a continuous timer
//    underflows every latch + 1 counted cycles (a latch of 0: every cycle).
//    In one-shot mode (bit 3) the timer stops at its underflow (START reads
//    0 from that cycle) and holds the latch.
//  - Timer B in the modes that count timer A's underflows (CRB bits 5-6 = 2,
//    or 3, which also asks for CNT high: CNT is idle high, so both count
//    every underflow) counts in the cycle of timer A's underflow. In the CNT
//    modes (CRA bit 5, CRB = 1) a timer never counts: nothing drives CNT.
//  - The interrupt line: when a flag whose mask bit is set is set at cycle F
//    (or a mask bit is set at W while its flag is set, F = W), the line goes
//    low at F + 1, and bit 7 of the ICR reads 1 from then on. Only a read of
//    the ICR releases it (clearing the mask does not): the read returns the
//    flags (with bit 7 if the line is low by then) and clears them, and the
//    line is high from that cycle. A read in the very cycle a flag is set
//    returns the flag without bit 7, and no interrupt follows.
//  - Port B's timer outputs (CRA/CRB bit 1 puts timer A on PB6, timer B on
//    PB7, over the direction register): in pulse mode (bit 2 clear) high in
//    the cycle of each underflow; in toggle mode (bit 2 set) inverted at each
//    underflow and set high by the write that starts the timer.
//  - Time of day: the machine's mains input (50 Hz PAL, 60 Hz NTSC) ticks at
//    cycle floor(k × clock / mains) for k = 1, 2, ..., exactly, with no
//    drift; the tenths count every 5 ticks when CRA bit 7 is set (the 50 Hz
//    divider), every 6 when clear. Reading the hours latches all four
//    registers until the tenths are read; writing the hours stops the clock
//    until the tenths are written, and a write of the tenths starts the
//    divider afresh. With CRB bit 7 set the writes set the alarm instead;
//    when counting makes the time equal to the alarm, the alarm flag is set
//    in the cycle of that count. The registers keep bits 0-3 of the tenths,
//    0-6 of seconds and minutes, 0-4 and 7 (PM) of the hours; the hours
//    count 12, 1, ..., 11 and PM changes on the way from 11 to 12. A digit
//    written beyond its range (a tenths digit above 9, seconds or minutes
//    with a digit out of BCD range or a tens digit above 5) counts up to the
//    all-ones value of its bits and wraps to 0 without a carry; hours
//    outside 1-12 become 1 at their next count. Power-on: 1:00:00.0 AM,
//    running; the alarm 0:00:00.0 (an hour the clock never shows).
//  - Serial register: in output mode (CRA bit 6) a byte written to it is
//    shifted out at half timer A's underflow rate, and its flag is set at
//    the 16th underflow of timer A after the write; one more byte written
//    meanwhile waits and follows (further ones replace it); leaving output
//    mode ends the transfer. In input mode nothing arrives (CNT is idle).
//    A read returns the byte last written.
//  - Ports: nothing is connected (no key pressed, no joystick moved, serial
//    and user ports idle), so a port reads 1 on every input bit and its
//    output register's bits on the output bits (PRx | ~DDRx). The FLAG input
//    never falls.
#pragma once

#include <array>
#include <cstdint>

#include "c64/complete/cycle.h"

namespace c64::complete {

/// The registers of a CIA, from its base ($DC00, $DD00; mirrored every 16
/// bytes).
namespace cia_register {
inline constexpr uint8_t kPortA = 0x0;
inline constexpr uint8_t kPortB = 0x1;
inline constexpr uint8_t kDirectionA = 0x2;
inline constexpr uint8_t kDirectionB = 0x3;
inline constexpr uint8_t kTimerALow = 0x4;
inline constexpr uint8_t kTimerAHigh = 0x5;
inline constexpr uint8_t kTimerBLow = 0x6;
inline constexpr uint8_t kTimerBHigh = 0x7;
inline constexpr uint8_t kTodTenths = 0x8;
inline constexpr uint8_t kTodSeconds = 0x9;
inline constexpr uint8_t kTodMinutes = 0xA;
inline constexpr uint8_t kTodHours = 0xB;
inline constexpr uint8_t kSerialData = 0xC;
inline constexpr uint8_t kInterruptControl = 0xD;
inline constexpr uint8_t kControlA = 0xE;
inline constexpr uint8_t kControlB = 0xF;
/// Registers a chip decodes; the rest of its area repeats them.
inline constexpr uint8_t kCount = 16;
}  // namespace cia_register

/// Bits of the control registers CRA and CRB.
namespace cia_control {
inline constexpr uint8_t kStart = 0x01;
inline constexpr uint8_t kPortBOutput = 0x02;  ///< the timer's output on PB6 (A) or PB7 (B)
inline constexpr uint8_t kToggle = 0x04;       ///< that output toggles instead of pulsing
inline constexpr uint8_t kOneShot = 0x08;
inline constexpr uint8_t kForceLoad = 0x10;   ///< a strobe: loads the counter, reads 0
inline constexpr uint8_t kCountCnt = 0x20;    ///< CRA: timer A counts CNT pulses
inline constexpr uint8_t kSerialOut = 0x40;   ///< CRA: the serial register sends
inline constexpr uint8_t kTod50Hz = 0x80;     ///< CRA: the time of day's 50 Hz divider
inline constexpr uint8_t kInputB = 0x60;      ///< CRB: what timer B counts (bits 5-6)
inline constexpr uint8_t kWriteAlarm = 0x80;  ///< CRB: time-of-day writes set the alarm
}  // namespace cia_control

/// Timer B's inputs (CRB bits 5-6, shifted down).
namespace cia_input_b {
inline constexpr uint8_t kCycles = 0;
inline constexpr uint8_t kCnt = 1;
inline constexpr uint8_t kTimerA = 2;
inline constexpr uint8_t kTimerAWithCnt = 3;
}  // namespace cia_input_b

/// Bits of the ICR: the sources' flags (and mask bits), and bit 7 (on a
/// read: the line is low; on a write: set the given mask bits, else clear).
namespace cia_interrupt {
inline constexpr uint8_t kTimerA = 0x01;
inline constexpr uint8_t kTimerB = 0x02;
inline constexpr uint8_t kAlarm = 0x04;
inline constexpr uint8_t kSerial = 0x08;
inline constexpr uint8_t kFlag = 0x10;
inline constexpr uint8_t kSources = 0x1F;
inline constexpr uint8_t kLine = 0x80;
}  // namespace cia_interrupt

/// The mains frequencies that drive the time of day.
inline constexpr uint32_t kPalMainsHz = 50;
inline constexpr uint32_t kNtscMainsHz = 60;

/// The latch of a timer after power-on (and the value the KERNAL's reset
/// loads into the timers it leaves stopped).
inline constexpr uint16_t kCiaTimerPowerOn = 0xFFFF;

/// One of the two timers. Written by cia_write and advance_cia only.
struct CiaTimer {
  uint16_t latch = kCiaTimerPowerOn;
  /// The counter at the chip's `now`.
  uint16_t counter = kCiaTimerPowerOn;
  /// CRA or CRB as written, bit 4 (the strobe) clear; START is cleared by a
  /// one-shot underflow.
  uint8_t control = 0;
  /// The output on port B in toggle mode.
  bool toggle_high = false;
  /// The counter may count at the cycles first_count..last_count (of those
  /// after `now`, and for timer B in the cascade modes only at timer A's
  /// underflows); kNever for first_count: it does not count.
  uint64_t first_count = kNever;
  uint64_t last_count = kNever;
  /// The cycle of the latest underflow up to `now` (kNever: none yet), for
  /// the pulse output.
  uint64_t last_underflow = kNever;
};

/// A time of day in the registers' layout: BCD tenths, seconds, minutes,
/// hours (1-12, bit 7 PM).
struct TodTime {
  uint8_t tenths = 0;
  uint8_t seconds = 0;
  uint8_t minutes = 0;
  uint8_t hours = 0;
  bool operator==(const TodTime&) const = default;
};

/// The time-of-day clock. Written by cia_write, cia_read and advance_cia.
struct CiaTod {
  TodTime time{0, 0, 0, 1};
  TodTime alarm{};
  /// What the reads return between a read of the hours and one of the
  /// tenths.
  TodTime latched{};
  bool latch_held = false;
  bool running = true;
  /// The divider counts mains ticks from tick `base_tick` on; the time has
  /// counted `counted` tenths since, the n-th at tick base_tick + n × divider.
  uint64_t base_tick = 0;
  uint64_t counted = 0;
  /// The count (in the same numbering) at which the time next equals the
  /// alarm, or kNever.
  uint64_t alarm_count = kNever;
};

/// The serial register.
struct CiaSerial {
  uint8_t data = 0;
  /// Bytes being sent: 0, 1, or 2 (one waiting behind the one on its way).
  uint8_t bytes_queued = 0;
  /// Underflows of timer A until the byte on its way is out.
  uint8_t underflows_left = 0;
};

/// The chip's next events after its `now`, planned again by every function
/// that changes the chip (its own counting makes them come true, it does
/// not move them, but for timer A's next underflow once it has passed):
/// for cia_next_event and cia_line_low_from, and for advance_cia, which
/// only counts the timers while nothing else happens.
struct CiaEvents {
  uint64_t underflow_a = kNever;
  uint64_t underflow_b = kNever;
  uint64_t alarm = kNever;
  uint64_t serial_done = kNever;
  /// Before this cycle the chip does nothing but count the clock with its
  /// timers: no underflow, no end of a counting window, no tenth of the
  /// time of day.
  uint64_t quiet_until = 0;
  /// The same, timer A's underflows aside: the earlier of this and
  /// underflow_a is quiet_until.
  uint64_t quiet_but_a_until = 0;
  /// Timer A's underflows do nothing but set its flag, flip its toggle
  /// output and reload it: it counts the clock in continuous mode, timer B
  /// does not count them and no serial byte is on its way. advance_cia then
  /// steps over them, up to quiet_but_a_until, by their period alone, and
  /// moves underflow_a and quiet_until on.
  bool lone_underflows_a = false;
};

/// One CIA with its power-on state as reset_cia leaves it. The machine owns
/// one per chip and reaches it only through the functions below.
struct Cia {
  std::array<uint8_t, 2> port{};       ///< output registers PRA, PRB
  std::array<uint8_t, 2> direction{};  ///< DDRA, DDRB (1: output)
  CiaTimer timer_a;
  CiaTimer timer_b;
  CiaTod tod;
  CiaSerial serial;
  uint8_t interrupt_mask = 0;
  uint8_t interrupt_flags = 0;
  /// The cycle from which the interrupt line is low (it can be now + 1), or
  /// kNever while it is high.
  uint64_t line_low_from = kNever;
  /// The cycle the chip has been brought to.
  uint64_t now = 0;
  /// The next events as planned at the last change.
  CiaEvents next;
  /// The processor clock and the mains frequency, in Hz (at least 1 each).
  uint32_t clock_hz = 1;
  uint32_t mains_hz = kPalMainsHz;
};

/// The power-on state, for a machine whose processor runs at `clock_hz` on a
/// mains of `mains_hz` (kPalMainsHz or kNtscMainsHz); cycle 0.
void reset_cia(Cia& cia, uint32_t clock_hz, uint32_t mains_hz);

/// Brings the chip to `cycle` (no earlier than its `now`): the counts, the
/// underflows with their flags and outputs, the time of day, the serial
/// register and the interrupt line as they stand after that cycle.
void advance_cia(Cia& cia, uint64_t cycle);

/// A processor read of register `reg` (0-15) at `cycle`. Reads change the
/// chip: the ICR's is acknowledged, the hours latch the time of day, the
/// tenths release it.
uint8_t cia_read(Cia& cia, uint8_t reg, uint64_t cycle);

/// A processor write of `value` to register `reg` (0-15) at `cycle`.
void cia_write(Cia& cia, uint8_t reg, uint8_t value, uint64_t cycle);

/// The first cycle after `now` at which the chip sets one of its flags (a
/// timer's underflow, the alarm, the end of a serial byte), masked or not,
/// if nothing touches it meanwhile; kNever when none comes.
uint64_t cia_next_event(const Cia& cia);

/// The cycle from which the interrupt line is low, or will be low by the
/// chip's own counting if nothing touches it meanwhile; kNever when it stays
/// high.
uint64_t cia_line_low_from(const Cia& cia);

}  // namespace c64::complete
