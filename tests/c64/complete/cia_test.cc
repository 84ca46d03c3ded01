// Tests of the CIA 6526: the timers (period latch + 1, the start, stop and
// load delays, one-shot, cascade), the ICR and its line, the time of day,
// the serial register and the ports. Expected cycles are worked out from
// the chip's rules as cia.h states them: a write at W starts the count at
// W + 2, a load holds the latch from W + 1, an underflow takes the place of
// the count below 0, the line follows an enabled flag one cycle later.
#include "c64/complete/cia.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "c64/c64_clock.h"

namespace c64::complete {
namespace {

namespace reg = cia_register;

constexpr uint32_t kPalClock = 985248;
constexpr uint32_t kNtscClock = 1022727;

Cia fresh_cia(uint32_t clock = kPalClock, uint32_t mains = kPalMainsHz) {
  Cia cia;
  reset_cia(cia, clock, mains);
  return cia;
}

/// Writes a timer's latch, low byte at `cycle`, high byte one cycle later.
void write_latch(Cia& cia, uint8_t low_register, uint16_t value, uint64_t cycle) {
  cia_write(cia, low_register, static_cast<uint8_t>(value & 0xFF), cycle);
  cia_write(cia, static_cast<uint8_t>(low_register + 1), static_cast<uint8_t>(value >> 8),
            cycle + 1);
}

uint16_t timer_a(Cia& cia, uint64_t cycle) {
  const uint8_t low = cia_read(cia, reg::kTimerALow, cycle);
  // The same cycle for both bytes: reading does not change the counter.
  return static_cast<uint16_t>(low | cia_read(cia, reg::kTimerAHigh, cycle) << 8);
}

uint16_t timer_b(Cia& cia, uint64_t cycle) {
  const uint8_t low = cia_read(cia, reg::kTimerBLow, cycle);
  return static_cast<uint16_t>(low | cia_read(cia, reg::kTimerBHigh, cycle) << 8);
}

/// The ICR as a read at `cycle` sees it, without touching `cia`.
uint8_t icr_at(const Cia& cia, uint64_t cycle) {
  Cia copy = cia;
  return cia_read(copy, reg::kInterruptControl, cycle);
}

/// The cycles in [from, to] at which a read of the ICR (each on a copy of
/// the chip as it stands) first shows `bit`, one after the other: each
/// later one after acknowledging the earlier.
std::vector<uint64_t> flag_cycles(Cia cia, uint8_t bit, uint64_t from, uint64_t to) {
  std::vector<uint64_t> cycles;
  for (uint64_t c = from; c <= to; ++c) {
    if ((icr_at(cia, c) & bit) != 0) {
      cycles.push_back(c);
      cia_read(cia, reg::kInterruptControl, c);
    }
  }
  return cycles;
}

// ---------------------------------------------------------------------------
// Timers.

TEST(CiaTimer, ContinuousTimerUnderflowsEveryLatchPlusOneCycles) {
  struct Case {
    uint16_t latch;
  };
  const Case cases[] = {{0}, {1}, {2}, {7}, {100}, {0x4025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    Cia cia = fresh_cia();
    write_latch(cia, reg::kTimerALow, c.latch, 10);
    const uint64_t start = 100;
    cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, start);
    // Loaded at start + 1, counting from start + 2: latch counts to 0, one
    // more to the underflow.
    const uint64_t first = start + 2 + c.latch;
    const uint64_t period = uint64_t{c.latch} + 1;
    EXPECT_EQ(cia_next_event(cia), first);
    const std::vector<uint64_t> seen =
        flag_cycles(cia, cia_interrupt::kTimerA, start, first + 3 * period);
    const std::vector<uint64_t> expected = {first, first + period, first + 2 * period,
                                            first + 3 * period};
    EXPECT_EQ(seen, expected);
  }
}

TEST(CiaTimer, CounterReadsCountDownThroughZeroToTheLatch) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 3, 10);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 20);
  struct Case {
    uint64_t cycle;
    uint16_t counter;
  };
  const Case cases[] = {{21, 3}, {22, 2}, {23, 1}, {24, 0}, {25, 3},
                        {26, 2}, {27, 1}, {28, 0}, {29, 3}, {45, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    EXPECT_EQ(timer_a(cia, c.cycle), c.counter);
  }
}

TEST(CiaTimer, StartAndStopTakeEffectThroughThePipeline) {
  // The high byte written to a stopped timer loads the counter (write at
  // 11, the counter holds 50 from 12). Started at 20: still 50 at 21, the
  // first count at 22. Stopped at 30: one more count at 31.
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 50, 10);
  EXPECT_EQ(timer_a(cia, 12), 50);
  cia_write(cia, reg::kControlA, cia_control::kStart, 20);
  EXPECT_EQ(timer_a(cia, 21), 50);
  EXPECT_EQ(timer_a(cia, 22), 49);
  EXPECT_EQ(timer_a(cia, 29), 42);
  cia_write(cia, reg::kControlA, 0, 30);
  EXPECT_EQ(timer_a(cia, 31), 40);
  EXPECT_EQ(timer_a(cia, 32), 40);
  EXPECT_EQ(timer_a(cia, 1000), 40);
  EXPECT_EQ(cia_next_event(cia), kNever);
}

TEST(CiaTimer, ForceLoadWhileRunningRestartsFromTheLatch) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 1000, 10);
  cia_write(cia, reg::kControlA, cia_control::kStart, 20);  // counts from 22
  EXPECT_EQ(timer_a(cia, 121), 900);
  // A new latch, then the strobe at 200: the latch from 201, counting from
  // 202 again (the count due at 201 gives way to the load).
  write_latch(cia, reg::kTimerALow, 500, 150);
  EXPECT_EQ(timer_a(cia, 199), 1000 - (199 - 21));
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 200);
  EXPECT_EQ(timer_a(cia, 201), 500);
  EXPECT_EQ(timer_a(cia, 202), 499);
  EXPECT_EQ(cia_next_event(cia), 202u + 500u);
  // The strobe is not kept: CRA reads without bit 4.
  EXPECT_EQ(cia_read(cia, reg::kControlA, 203), cia_control::kStart);
}

TEST(CiaTimer, HighByteLoadsOnlyAStoppedTimer) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 300, 10);
  cia_write(cia, reg::kControlA, cia_control::kStart, 20);  // counts from 22
  write_latch(cia, reg::kTimerALow, 0x1234, 50);            // running: the latch only
  EXPECT_EQ(timer_a(cia, 52), 300 - (52 - 21));
  // Its first underflow still comes from the old count: 300 counts from 22
  // reach 0 at 321, the underflow at 322 reloads the new latch.
  EXPECT_EQ(cia_next_event(cia), 322u);
  EXPECT_EQ(timer_a(cia, 322), 0x1234);
}

TEST(CiaTimer, OneShotStopsAtItsUnderflowHoldingTheLatch) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerBLow, 5, 10);
  cia_write(cia, reg::kControlB,
            cia_control::kStart | cia_control::kOneShot | cia_control::kForceLoad, 20);
  // Loaded at 21, counting from 22: 0 at 26, the underflow at 27.
  EXPECT_EQ(cia_next_event(cia), 27u);
  EXPECT_EQ(timer_b(cia, 26), 0);
  EXPECT_EQ(timer_b(cia, 27), 5);
  EXPECT_EQ(timer_b(cia, 500), 5);
  EXPECT_EQ(cia_read(cia, reg::kControlB, 501), cia_control::kOneShot);
  EXPECT_EQ(cia_next_event(cia), kNever);
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, 502), cia_interrupt::kTimerB);
  // Started again it runs once more.
  cia_write(cia, reg::kControlB, cia_control::kStart | cia_control::kOneShot, 600);
  EXPECT_EQ(cia_next_event(cia), 600u + 2 + 5);
}

TEST(CiaTimer, TimerBCountsTimerAUnderflows) {
  // Timer A: latch 2, underflows every 3 cycles from 24 (started at 20).
  // Timer B: counter and latch 1, counting A's underflows from 12 on, so it
  // underflows at every second one: 27, 33, 39.
  for (const uint8_t input : {cia_input_b::kTimerA, cia_input_b::kTimerAWithCnt}) {
    SCOPED_TRACE(int{input});
    Cia cia = fresh_cia();
    write_latch(cia, reg::kTimerALow, 2, 2);
    write_latch(cia, reg::kTimerBLow, 1, 4);
    cia_write(cia, reg::kControlB, static_cast<uint8_t>(cia_control::kStart | input << 5), 10);
    cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 20);
    EXPECT_EQ(flag_cycles(cia, cia_interrupt::kTimerB, 20, 40),
              (std::vector<uint64_t>{27, 33, 39}));
    EXPECT_EQ(timer_b(cia, 26), 0);
    EXPECT_EQ(timer_b(cia, 27), 1);
  }
}

TEST(CiaTimer, CascadeFollowsALongChain) {
  // Timer A: latch 99 (period 100) from 102; timer B: latch 9 counting its
  // underflows, so one underflow every 1,000 cycles, the first at A's 10th
  // underflow, 102 + 9 × 100 = 1002. Checked far on in one step.
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 99, 2);
  write_latch(cia, reg::kTimerBLow, 9, 4);
  cia_write(cia, reg::kControlB, cia_control::kStart | cia_input_b::kTimerA << 5, 10);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 64);
  const uint64_t first_a = 64 + 2 + 99;
  EXPECT_EQ(cia_next_event(cia), first_a);
  advance_cia(cia, first_a + 1);
  const uint64_t first_b = first_a + uint64_t{9} * 100;
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, first_a + 1), cia_interrupt::kTimerA);
  EXPECT_EQ(flag_cycles(cia, cia_interrupt::kTimerB, first_b - 1, first_b + 1),
            (std::vector<uint64_t>{first_b}));
  // A million cycles later timer B has just had its 1000th underflow more
  // and counted two of A's underflows since (250 cycles: two and a half of
  // A's periods); A is 50 cycles past its last underflow.
  const uint64_t later = first_b + 1'000'000 + 250;
  EXPECT_EQ(timer_b(cia, later), 9 - 2);
  EXPECT_EQ(timer_a(cia, later), 99 - 50);
}

TEST(CiaTimer, AccessesAfterAnyNumberOfUnderflowsSeeThemAll) {
  // Timer A (interrupt enabled, toggle output on PB6) and timer B (latch
  // $FFFF) both counting the clock from a start at 10: loaded at 11, so a
  // timer with latch L reads L - (c - 11) mod (L + 1) at cycle c and has
  // underflowed (c - 11) div (L + 1) times. Accesses follow one another
  // after gaps of under one, exactly one and many of A's periods; each sees
  // the counters, the toggle (high after an even number of underflows),
  // the flags of the underflows since the last read of the ICR, and bit 7
  // when A's first one came before the read's cycle.
  constexpr uint16_t kLatchB = 0xFFFF;
  const auto counter = [](uint16_t latch, uint64_t c) {
    return static_cast<uint16_t>(latch - (c - 11) % (uint64_t{latch} + 1));
  };
  const auto underflows = [](uint16_t latch, uint64_t c) {
    return (c - 11) / (uint64_t{latch} + 1);
  };
  for (const uint16_t latch :
       {uint16_t{0}, uint16_t{1}, uint16_t{3}, uint16_t{99}, uint16_t{0x4025}}) {
    SCOPED_TRACE(latch);
    const uint64_t period = uint64_t{latch} + 1;
    Cia cia = fresh_cia();
    write_latch(cia, reg::kTimerALow, latch, 2);
    write_latch(cia, reg::kTimerBLow, kLatchB, 4);
    cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kTimerA, 6);
    cia_write(cia, reg::kControlB, cia_control::kStart | cia_control::kForceLoad, 10);
    cia_write(cia, reg::kControlA,
              cia_control::kStart | cia_control::kForceLoad | cia_control::kPortBOutput |
                  cia_control::kToggle,
              10);
    const uint64_t gaps[] = {2,
                             latch + 1u,
                             1,
                             period - 1,
                             period,
                             period + 1,
                             2 * period,
                             3 * period + 2,
                             1,
                             period,
                             1000 * period + 7,
                             70'000,
                             5 * period,
                             1,
                             1};
    uint64_t acknowledged = 11;  // none before the load
    uint64_t c = 10;
    for (const uint64_t gap : gaps) {
      c += gap;
      SCOPED_TRACE(c);
      const bool toggle_high = underflows(latch, c) % 2 == 0;
      EXPECT_EQ((cia_read(cia, reg::kPortB, c) & 0x40) != 0, toggle_high);
      EXPECT_EQ(timer_a(cia, c), counter(latch, c));
      EXPECT_EQ(timer_b(cia, c), counter(kLatchB, c));
      uint8_t icr = 0;
      if (underflows(latch, c) > underflows(latch, acknowledged)) icr |= cia_interrupt::kTimerA;
      if (underflows(kLatchB, c) > underflows(kLatchB, acknowledged)) icr |= cia_interrupt::kTimerB;
      if (underflows(latch, c - 1) > underflows(latch, acknowledged)) icr |= cia_interrupt::kLine;
      // The line as predicted before the read: one cycle after A's first
      // underflow since the last acknowledgement.
      const uint64_t first_since = 11 + (underflows(latch, acknowledged) + 1) * period;
      EXPECT_EQ(cia_line_low_from(cia), first_since + 1);
      EXPECT_EQ(cia_read(cia, reg::kInterruptControl, c), icr);
      acknowledged = c;
      EXPECT_EQ(cia_line_low_from(cia), 11 + (underflows(latch, c) + 1) * period + 1);
    }
  }
}

TEST(CiaTimer, CountModesThatWaitForCntNeverCount) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 10, 2);
  write_latch(cia, reg::kTimerBLow, 10, 4);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kCountCnt, 10);
  cia_write(cia, reg::kControlB, cia_control::kStart | cia_input_b::kCnt << 5, 11);
  EXPECT_EQ(timer_a(cia, 5000), 10);
  EXPECT_EQ(timer_b(cia, 5000), 10);
  EXPECT_EQ(cia_next_event(cia), kNever);
}

// ---------------------------------------------------------------------------
// The ICR and the interrupt line.

TEST(CiaInterrupt, EnabledFlagPullsTheLineOneCycleLater) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 9, 2);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kTimerA, 5);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 10);
  const uint64_t underflow = 10 + 2 + 9;
  EXPECT_EQ(cia_line_low_from(cia), underflow + 1);
  struct Case {
    uint64_t cycle;
    uint8_t icr;
  };
  const Case cases[] = {
      {underflow - 1, 0x00},
      {underflow, cia_interrupt::kTimerA},
      {underflow + 1, cia_interrupt::kLine | cia_interrupt::kTimerA},
      {underflow + 5, cia_interrupt::kLine | cia_interrupt::kTimerA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    EXPECT_EQ(icr_at(cia, c.cycle), c.icr);
  }
  // The flag alone, without its mask bit, leaves the line high.
  Cia masked = fresh_cia();
  write_latch(masked, reg::kTimerALow, 9, 2);
  cia_write(masked, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 10);
  EXPECT_EQ(cia_line_low_from(masked), kNever);
  EXPECT_EQ(icr_at(masked, underflow + 5), cia_interrupt::kTimerA);
}

TEST(CiaInterrupt, ReadingTheIcrClearsTheFlagsAndReleasesTheLine) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 99, 2);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kTimerA, 5);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 10);
  const uint64_t underflow = 10 + 2 + 99;
  advance_cia(cia, underflow + 20);
  EXPECT_EQ(cia.line_low_from, underflow + 1);
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, underflow + 20),
            cia_interrupt::kLine | cia_interrupt::kTimerA);
  EXPECT_EQ(cia.line_low_from, kNever);
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, underflow + 21), 0);
  // The next underflow, 100 cycles on, pulls it again.
  EXPECT_EQ(cia_line_low_from(cia), underflow + 100 + 1);
}

TEST(CiaInterrupt, ReadInTheFlagsCycleTakesTheFlagWithoutAnInterrupt) {
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 9, 2);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kTimerA, 5);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 10);
  const uint64_t underflow = 10 + 2 + 9;
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, underflow), cia_interrupt::kTimerA);
  EXPECT_EQ(cia.line_low_from, kNever);
  EXPECT_EQ(cia_line_low_from(cia), underflow + 10 + 1);
}

TEST(CiaInterrupt, MaskBitsSetAndClearAndOnlyTheReadReleases) {
  Cia cia = fresh_cia();
  cia_write(cia, reg::kInterruptControl, 0x80 | 0x1F, 1);
  EXPECT_EQ(cia.interrupt_mask, 0x1F);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kTimerB | cia_interrupt::kAlarm, 2);
  EXPECT_EQ(cia.interrupt_mask, 0x1F & ~(cia_interrupt::kTimerB | cia_interrupt::kAlarm));
  cia_write(cia, reg::kInterruptControl, 0x1F, 3);
  EXPECT_EQ(cia.interrupt_mask, 0);

  // A flag already set when its mask bit is set: the line falls a cycle
  // after the write. Clearing the mask bit does not raise it again.
  write_latch(cia, reg::kTimerALow, 4, 10);
  cia_write(cia, reg::kControlA,
            cia_control::kStart | cia_control::kForceLoad | cia_control::kOneShot, 20);
  advance_cia(cia, 100);  // underflow at 26
  EXPECT_EQ(cia_line_low_from(cia), kNever);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kTimerA, 200);
  EXPECT_EQ(cia_line_low_from(cia), 201u);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kTimerA, 210);
  EXPECT_EQ(cia_line_low_from(cia), 201u);
  EXPECT_EQ(cia_read(cia, reg::kInterruptControl, 220),
            cia_interrupt::kLine | cia_interrupt::kTimerA);
  EXPECT_EQ(cia_line_low_from(cia), kNever);
}

TEST(CiaInterrupt, PredictionsMatchWhatAdvancingFinds) {
  // Timer A every 700 cycles, timer B every 1100, both enabled: the line
  // predictions follow the earlier of the two after each acknowledgement.
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 699, 2);
  write_latch(cia, reg::kTimerBLow, 1099, 4);
  cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | 0x03, 6);
  cia_write(cia, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 8);
  cia_write(cia, reg::kControlB, cia_control::kStart | cia_control::kForceLoad, 8);
  // Both from 10: A at 10 + 699 + 700 k, B at 10 + 1099 + 1100 k.
  std::vector<uint64_t> a;
  std::vector<uint64_t> b;
  for (uint64_t k = 0; k < 12; ++k) a.push_back(709 + 700 * k);
  for (uint64_t k = 0; k < 8; ++k) b.push_back(1109 + 1100 * k);
  uint64_t at = 8;
  for (int i = 0; i < 12; ++i) {
    const uint64_t predicted = cia_line_low_from(cia);
    ASSERT_NE(predicted, kNever);
    // The first underflow of either after `at`.
    uint64_t expected = kNever;
    for (const uint64_t u : a) {
      if (u > at) {
        expected = u;
        break;
      }
    }
    for (const uint64_t u : b) {
      if (u > at && u < expected) expected = u;
    }
    EXPECT_EQ(predicted, expected + 1);
    EXPECT_EQ(cia_next_event(cia), expected);
    at = predicted;
    EXPECT_NE(cia_read(cia, reg::kInterruptControl, at) & cia_interrupt::kLine, 0);
  }
}

// ---------------------------------------------------------------------------
// Ports.

TEST(CiaPorts, IdleInputsReadOneAndOutputsTheirRegister) {
  struct Case {
    uint8_t output;
    uint8_t direction;
    uint8_t read;
  };
  const Case cases[] = {
      {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x0F, 0xF0, 0x0F},
      {0x7F, 0xFF, 0x7F}, {0x55, 0x0F, 0xF5}, {0xAA, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.output} * 256 + c.direction);
    for (const uint8_t port : {reg::kPortA, reg::kPortB}) {
      Cia cia = fresh_cia();
      cia_write(cia, port, c.output, 1);
      cia_write(cia, static_cast<uint8_t>(port + 2), c.direction, 2);
      EXPECT_EQ(cia_read(cia, port, 3), c.read);
      EXPECT_EQ(cia_read(cia, static_cast<uint8_t>(port + 2), 4), c.direction);
    }
  }
}

TEST(CiaPorts, TimerOutputsOnPortBPulseOrToggle) {
  // Timer A latch 3: underflows at 15, 19, 23, 27 (started at 10).
  Cia pulse = fresh_cia();
  write_latch(pulse, reg::kTimerALow, 3, 2);
  cia_write(pulse, reg::kDirectionB, 0xFF, 4);  // PB6 as output: the timer wins
  cia_write(pulse, reg::kControlA,
            cia_control::kStart | cia_control::kForceLoad | cia_control::kPortBOutput, 10);
  Cia toggle = fresh_cia();
  write_latch(toggle, reg::kTimerALow, 3, 2);
  cia_write(toggle, reg::kControlA,
            cia_control::kStart | cia_control::kForceLoad | cia_control::kPortBOutput |
                cia_control::kToggle,
            10);
  struct Case {
    uint64_t cycle;
    bool pulse_high;
    bool toggle_high;
  };
  const Case cases[] = {{11, false, true},  {14, false, true},  {15, true, false},
                        {16, false, false}, {19, true, true},   {20, false, true},
                        {23, true, false},  {24, false, false}, {27, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    EXPECT_EQ((cia_read(pulse, reg::kPortB, c.cycle) & 0x40) != 0, c.pulse_high);
    EXPECT_EQ((cia_read(toggle, reg::kPortB, c.cycle) & 0x40) != 0, c.toggle_high);
  }
}

// ---------------------------------------------------------------------------
// Time of day.

/// Mains ticks up to `cycle`: ticks k >= 1 at floor(k × clock / mains),
/// counted one by one.
uint64_t ticks_until(uint64_t cycle, uint32_t clock, uint32_t mains) {
  uint64_t k = 0;
  while ((k + 1) * clock / mains <= cycle) ++k;
  return k;
}

/// The cycle of the n-th tenth counted from a divider started at tick
/// `base`.
uint64_t tenth_cycle(uint64_t base, uint64_t n, uint64_t divider, uint32_t clock, uint32_t mains) {
  return (base + n * divider) * clock / mains;
}

TEST(CiaTod, TenthsFollowTheMainsThroughTheDivider) {
  struct Case {
    uint32_t clock;
    uint32_t mains;
    bool divider_50;
  };
  const Case cases[] = {
      {kPalClock, kPalMainsHz, true},     // 5 ticks of 50 Hz
      {kPalClock, kPalMainsHz, false},    // 6 ticks of 50 Hz: slow
      {kNtscClock, kNtscMainsHz, false},  // 6 ticks of 60 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock + c.mains + c.divider_50);
    Cia cia = fresh_cia(c.clock, c.mains);
    if (c.divider_50) cia_write(cia, reg::kControlA, cia_control::kTod50Hz, 0);
    const uint64_t divider = c.divider_50 ? 5 : 6;
    for (const uint64_t n : {1u, 2u, 9u, 10u, 37u}) {
      const uint64_t at = tenth_cycle(0, n, divider, c.clock, c.mains);
      Cia before = cia;
      // Tenths and seconds from 1:00:00.0.
      const uint8_t expected_tenths = static_cast<uint8_t>(n % 10);
      const auto expected_seconds = static_cast<uint8_t>((n / 10 / 10) << 4 | (n / 10 % 10));
      EXPECT_EQ(cia_read(cia, reg::kTodSeconds, at), expected_seconds);
      EXPECT_EQ(cia_read(cia, reg::kTodTenths, at), expected_tenths);
      EXPECT_EQ(cia_read(before, reg::kTodTenths, at - 1), (n - 1) % 10);
    }
  }
}

TEST(CiaTod, CountsThroughBcdMinutesHoursAndPm) {
  struct Case {
    TodTime from;
    TodTime to;  // one tenth later
  };
  const Case cases[] = {
      {{0x09, 0x59, 0x59, 0x11}, {0x00, 0x00, 0x00, 0x92}},  // 11:59:59.9 AM -> 12 PM
      {{0x09, 0x59, 0x59, 0x92}, {0x00, 0x00, 0x00, 0x81}},  // 12:59:59.9 PM -> 1 PM
      {{0x09, 0x59, 0x59, 0x91}, {0x00, 0x00, 0x00, 0x12}},  // 11:59:59.9 PM -> 12 AM
      {{0x09, 0x59, 0x59, 0x09}, {0x00, 0x00, 0x00, 0x10}},  // 9 -> 10 AM
      {{0x09, 0x09, 0x29, 0x05}, {0x00, 0x10, 0x29, 0x05}},  // 9.9 s -> 10 s
      {{0x03, 0x15, 0x42, 0x87}, {0x04, 0x15, 0x42, 0x87}},
      // Digits out of range count to the top of their bits and wrap
      // without a carry; hours out of range become 1.
      {{0x0C, 0x15, 0x42, 0x07}, {0x0D, 0x15, 0x42, 0x07}},
      {{0x0F, 0x15, 0x42, 0x07}, {0x00, 0x15, 0x42, 0x07}},
      {{0x09, 0x7F, 0x42, 0x07}, {0x00, 0x70, 0x42, 0x07}},
      {{0x09, 0x59, 0x59, 0x00}, {0x00, 0x00, 0x00, 0x01}},
      {{0x09, 0x59, 0x59, 0x95}, {0x00, 0x00, 0x00, 0x81}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.from.hours} << 24 | c.from.minutes << 16 | c.from.seconds << 8 |
                 c.from.tenths);
    Cia cia = fresh_cia(kNtscClock, kNtscMainsHz);
    cia_write(cia, reg::kTodHours, c.from.hours, 100);
    cia_write(cia, reg::kTodMinutes, c.from.minutes, 101);
    cia_write(cia, reg::kTodSeconds, c.from.seconds, 102);
    cia_write(cia, reg::kTodTenths, c.from.tenths, 103);
    const uint64_t next =
        tenth_cycle(ticks_until(103, kNtscClock, kNtscMainsHz), 1, 6, kNtscClock, kNtscMainsHz);
    EXPECT_EQ(cia_read(cia, reg::kTodTenths, next - 1), c.from.tenths);
    EXPECT_EQ(cia_read(cia, reg::kTodHours, next), c.to.hours);
    EXPECT_EQ(cia_read(cia, reg::kTodMinutes, next), c.to.minutes);
    EXPECT_EQ(cia_read(cia, reg::kTodSeconds, next), c.to.seconds);
    EXPECT_EQ(cia_read(cia, reg::kTodTenths, next), c.to.tenths);
  }
}

TEST(CiaTod, ReadingTheHoursLatchesUntilTheTenths) {
  Cia cia = fresh_cia(kNtscClock, kNtscMainsHz);
  const uint64_t first = tenth_cycle(0, 1, 6, kNtscClock, kNtscMainsHz);
  const uint64_t third = tenth_cycle(0, 3, 6, kNtscClock, kNtscMainsHz);
  EXPECT_EQ(cia_read(cia, reg::kTodHours, first), 0x01);
  EXPECT_EQ(cia_read(cia, reg::kTodSeconds, third), 0x00);
  EXPECT_EQ(cia_read(cia, reg::kTodTenths, third), 0x01);  // latched at the first tenth
  EXPECT_EQ(cia_read(cia, reg::kTodTenths, third + 1), 0x03);
  // Without a read of the hours the tenths are current.
  EXPECT_EQ(cia_read(cia, reg::kTodSeconds, third + 2), 0x00);
}

TEST(CiaTod, WritingTheHoursStopsItUntilTheTenths) {
  Cia cia = fresh_cia(kNtscClock, kNtscMainsHz);
  cia_write(cia, reg::kTodHours, 0x05, 1000);
  const uint64_t much_later = 10 * uint64_t{kNtscClock};
  EXPECT_EQ(cia_read(cia, reg::kTodTenths, much_later), 0x00);
  EXPECT_EQ(cia_read(cia, reg::kTodSeconds, much_later), 0x00);
  cia_write(cia, reg::kTodTenths, 0x02, much_later + 10);
  // The divider starts afresh from the tick count at the write.
  const uint64_t base = ticks_until(much_later + 10, kNtscClock, kNtscMainsHz);
  const uint64_t next = tenth_cycle(base, 1, 6, kNtscClock, kNtscMainsHz);
  EXPECT_EQ(cia_read(cia, reg::kTodTenths, next - 1), 0x02);
  EXPECT_EQ(cia_read(cia, reg::kTodTenths, next), 0x03);
  EXPECT_EQ(cia_read(cia, reg::kTodHours, next), 0x05);
}

TEST(CiaTod, AlarmSetsItsFlagWhenTheTimeReachesIt) {
  struct Case {
    TodTime time;
    TodTime alarm;
    uint64_t tenths;  // until the match
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x01}, {0x03, 0x00, 0x00, 0x01}, 3},
      {{0x05, 0x59, 0x59, 0x12}, {0x02, 0x00, 0x00, 0x01}, 7},
      {{0x00, 0x00, 0x00, 0x01}, {0x00, 0x01, 0x00, 0x01}, 10},
      {{0x09, 0x59, 0x59, 0x91}, {0x00, 0x00, 0x00, 0x12}, 1},       // midnight
      {{0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}, 864000},  // a day later
      {{0x0E, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x01}, 3},       // E, F, 0, 1
      {{0x0E, 0x00, 0x00, 0x01}, {0x0F, 0x00, 0x00, 0x01}, 1},       // an alarm out of range
      {{0x00, 0x00, 0x00, 0x01}, {0x0F, 0x00, 0x00, 0x01}, 0},       // never
      {{0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x00}, 0},       // hour 0: never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenths);
    Cia cia = fresh_cia(kNtscClock, kNtscMainsHz);
    cia_write(cia, reg::kControlB, cia_control::kWriteAlarm, 10);
    cia_write(cia, reg::kTodHours, c.alarm.hours, 11);
    cia_write(cia, reg::kTodMinutes, c.alarm.minutes, 12);
    cia_write(cia, reg::kTodSeconds, c.alarm.seconds, 13);
    cia_write(cia, reg::kTodTenths, c.alarm.tenths, 14);
    cia_write(cia, reg::kControlB, 0, 15);
    cia_write(cia, reg::kTodHours, c.time.hours, 16);
    cia_write(cia, reg::kTodMinutes, c.time.minutes, 17);
    cia_write(cia, reg::kTodSeconds, c.time.seconds, 18);
    cia_write(cia, reg::kTodTenths, c.time.tenths, 19);
    cia_write(cia, reg::kInterruptControl, cia_interrupt::kLine | cia_interrupt::kAlarm, 20);
    if (c.tenths == 0) {
      EXPECT_EQ(cia_next_event(cia), kNever);
      EXPECT_EQ(cia_line_low_from(cia), kNever);
      continue;
    }
    const uint64_t base = ticks_until(19, kNtscClock, kNtscMainsHz);
    const uint64_t match = tenth_cycle(base, c.tenths, 6, kNtscClock, kNtscMainsHz);
    EXPECT_EQ(cia_next_event(cia), match);
    EXPECT_EQ(cia_line_low_from(cia), match + 1);
    EXPECT_EQ(icr_at(cia, match - 1), 0);
    EXPECT_EQ(icr_at(cia, match + 1), cia_interrupt::kLine | cia_interrupt::kAlarm);
  }
}

// ---------------------------------------------------------------------------
// The serial register.

TEST(CiaSerial, OutputByteSetsItsFlagAfterSixteenUnderflows) {
  // Timer A latch 3: underflows at 15 + 4 k (started at 10).
  Cia cia = fresh_cia();
  write_latch(cia, reg::kTimerALow, 3, 2);
  cia_write(cia, reg::kControlA,
            cia_control::kStart | cia_control::kForceLoad | cia_control::kSerialOut, 10);
  cia_write(cia, reg::kSerialData, 0xA5, 20);  // next underflows 23, 27, ...: the 16th at 83
  cia_write(cia, reg::kSerialData, 0x5A, 30);  // waits: 16 more, at 147
  EXPECT_EQ(cia_read(cia, reg::kSerialData, 31), 0x5A);
  EXPECT_EQ(flag_cycles(cia, cia_interrupt::kSerial, 31, 300), (std::vector<uint64_t>{83, 147}));
  // In input mode nothing arrives.
  Cia input = fresh_cia();
  write_latch(input, reg::kTimerALow, 3, 2);
  cia_write(input, reg::kControlA, cia_control::kStart | cia_control::kForceLoad, 10);
  cia_write(input, reg::kSerialData, 0x33, 20);
  EXPECT_EQ(flag_cycles(input, cia_interrupt::kSerial, 21, 400), std::vector<uint64_t>{});
  EXPECT_EQ(cia_read(input, reg::kSerialData, 401), 0x33);
}

}  // namespace
}  // namespace c64::complete
