// The CIA 6526, advanced lazily (see cia.h for the timing it keeps).
//
// Between two accesses nothing changes the chip's registers, so everything
// that happens in between follows from the state at `now`: the cycles at
// which each timer counts form an arithmetic sequence (every cycle of its
// window, or timer A's underflows for a cascaded timer B), and so do its
// underflows. A Schedule holds such a sequence; advance_cia counts how many
// of its events fall up to the new cycle, and the predictions take the
// first event after `now`.
#include "c64/complete/cia.h"

#include <algorithm>

namespace c64::complete {
namespace {

// ---------------------------------------------------------------------------
// Arithmetic sequences of cycles.

/// Events at first, first + step, first + 2 step, ...: `count` of them
/// (kNever: without end). Empty when count is 0.
struct Schedule {
  uint64_t first = kNever;
  uint64_t step = 1;
  uint64_t count = 0;
};

bool is_empty(const Schedule& s) {
  return s.count == 0 || s.first == kNever;
}

/// The first event's cycle, kNever for an empty sequence.
uint64_t first_event(const Schedule& s) {
  return is_empty(s) ? kNever : s.first;
}

/// The cycle of event `index` (< count); kNever past the end of time.
uint64_t event_cycle(const Schedule& s, uint64_t index) {
  return add_cycles(s.first, multiply_cycles(index, s.step));
}

/// How many events fall at or before `cycle`.
uint64_t events_until(const Schedule& s, uint64_t cycle) {
  if (is_empty(s) || cycle < s.first) return 0;
  const uint64_t n = (cycle - s.first) / s.step + 1;
  return std::min(n, s.count);
}

/// The events of `s` that fall in [low, high].
Schedule restrict_to(const Schedule& s, uint64_t low, uint64_t high) {
  if (is_empty(s) || low > high) return {};
  uint64_t skip = 0;
  if (low > s.first) {
    const uint64_t distance = low - s.first;
    skip = distance / s.step + (distance % s.step != 0 ? 1 : 0);
  }
  if (s.count != kNever && skip >= s.count) return {};
  Schedule r;
  r.first = event_cycle(s, skip);
  r.step = s.step;
  r.count = s.count == kNever ? kNever : s.count - skip;
  if (r.first == kNever || r.first > high) return {};
  if (high != kNever) r.count = std::min(r.count, (high - r.first) / r.step + 1);
  return r;
}

// ---------------------------------------------------------------------------
// The timers.

/// The cycles after `now` at which a timer counts the clock: every cycle of
/// its window.
Schedule clock_counts(const CiaTimer& timer, uint64_t now) {
  if (timer.first_count == kNever || now == kNever) return {};
  const Schedule every_cycle{.first = 0, .step = 1, .count = kNever};
  return restrict_to(every_cycle, std::max(timer.first_count, now + 1), timer.last_count);
}

/// The underflows of a timer whose counter stands at `counter` and counts
/// at `counts`.
Schedule underflows(const CiaTimer& timer, const Schedule& counts) {
  if (is_empty(counts) || (counts.count != kNever && timer.counter >= counts.count)) return {};
  Schedule u;
  u.first = event_cycle(counts, timer.counter);
  if (u.first == kNever) return {};
  const uint64_t period = uint64_t{timer.latch} + 1;
  u.step = multiply_cycles(period, counts.step);
  if ((timer.control & cia_control::kOneShot) != 0) {
    u.count = 1;
  } else if (counts.count == kNever) {
    u.count = kNever;
  } else {
    u.count = (counts.count - timer.counter - 1) / period + 1;
  }
  return u;
}

/// Both timers' counts and underflows after the chip's `now`.
struct TimerSchedules {
  Schedule counts_a;
  Schedule underflows_a;
  Schedule counts_b;
  Schedule underflows_b;
};

TimerSchedules timer_schedules(const Cia& cia) {
  TimerSchedules s;
  if ((cia.timer_a.control & cia_control::kCountCnt) == 0) {
    s.counts_a = clock_counts(cia.timer_a, cia.now);
  }
  s.underflows_a = underflows(cia.timer_a, s.counts_a);
  const CiaTimer& b = cia.timer_b;
  switch ((b.control & cia_control::kInputB) >> 5) {
    case cia_input_b::kCycles: s.counts_b = clock_counts(b, cia.now); break;
    case cia_input_b::kTimerA:
    case cia_input_b::kTimerAWithCnt:  // CNT is idle high
      if (b.first_count != kNever) {
        s.counts_b =
            restrict_to(s.underflows_a, std::max(b.first_count, cia.now + 1), b.last_count);
      }
      break;
    default:  // CNT: nothing drives it
      break;
  }
  s.underflows_b = underflows(b, s.counts_b);
  return s;
}

/// Counts a timer up to `cycle`; the number of its underflows then, with
/// the first one's cycle in `first_underflow`.
uint64_t run_timer(CiaTimer& timer, const Schedule& counts, const Schedule& under, uint64_t cycle,
                   uint64_t& first_underflow) {
  const uint64_t counted = events_until(counts, cycle);
  const uint64_t underflow_count = events_until(under, cycle);
  if (underflow_count == 0) {
    timer.counter = static_cast<uint16_t>(timer.counter - counted);
  } else {
    first_underflow = under.first;
    timer.last_underflow = event_cycle(under, underflow_count - 1);
    if ((underflow_count & 1) != 0) timer.toggle_high = !timer.toggle_high;
    if ((timer.control & cia_control::kOneShot) != 0) {
      timer.counter = timer.latch;
      timer.control = static_cast<uint8_t>(timer.control & ~cia_control::kStart);
      timer.first_count = kNever;
      timer.last_count = kNever;
    } else {
      // Counts after the last underflow: the counter had `counter + 1`
      // counts to its first one and `latch + 1` to each further one.
      const uint64_t period = uint64_t{timer.latch} + 1;
      const uint64_t after = counted - 1 - timer.counter - (underflow_count - 1) * period;
      timer.counter = static_cast<uint16_t>(timer.latch - after);
    }
  }
  if (timer.last_count != kNever && timer.last_count <= cycle) {
    timer.first_count = kNever;
    timer.last_count = kNever;
  }
  return underflow_count;
}

/// A load of the latch into the counter at `cycle`: the counter holds the
/// latch from the next cycle on and counts again no sooner than the one
/// after.
void load_counter(CiaTimer& timer, uint64_t cycle) {
  timer.counter = timer.latch;
  if (timer.first_count != kNever) timer.first_count = std::max(timer.first_count, cycle + 2);
}

void write_control(CiaTimer& timer, uint8_t value, uint64_t cycle) {
  const bool was_started = (timer.control & cia_control::kStart) != 0;
  const bool starts = (value & cia_control::kStart) != 0;
  if (!was_started && starts) {
    timer.first_count = cycle + 2;
    timer.last_count = kNever;
    timer.toggle_high = true;
  } else if (was_started && !starts) {
    timer.last_count = cycle + 1;
  }
  timer.control = static_cast<uint8_t>(value & ~cia_control::kForceLoad);
  if ((value & cia_control::kForceLoad) != 0) load_counter(timer, cycle);
}

uint8_t timer_output(const CiaTimer& timer, uint64_t now) {
  if ((timer.control & cia_control::kToggle) != 0) return timer.toggle_high ? 1 : 0;
  return timer.last_underflow == now ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The time of day.

constexpr uint64_t kTenthsPerDay = 24ull * 60 * 60 * 10;
/// More counts than any time with digits out of range needs to reach a
/// valid time (at most 16 for the tenths, then carries into each digit up
/// to a whole hour's worth for the hours: about 52,000).
constexpr uint64_t kTodSettleBound = 60'000;

constexpr uint8_t kTenthsBits = 0x0F;
constexpr uint8_t kSecondsBits = 0x7F;
constexpr uint8_t kMinutesBits = 0x7F;
constexpr uint8_t kHoursBits = 0x9F;
constexpr uint8_t kPm = 0x80;
constexpr uint8_t kHourDigits = 0x1F;

uint8_t tod_divider(const Cia& cia) {
  return (cia.timer_a.control & cia_control::kTod50Hz) != 0 ? 5 : 6;
}

/// Mains ticks k >= 1 that fall at or before `cycle` (tick k at
/// floor(k × clock / mains)).
uint64_t mains_ticks_until(const Cia& cia, uint64_t cycle) {
  const uint64_t whole = cycle / cia.clock_hz;
  const uint64_t rest = cycle % cia.clock_hz;
  return whole * cia.mains_hz + ((rest + 1) * cia.mains_hz - 1) / cia.clock_hz;
}

uint64_t mains_tick_cycle(const Cia& cia, uint64_t tick) {
  const uint64_t whole = tick / cia.mains_hz;
  const uint64_t rest = tick % cia.mains_hz;
  return add_cycles(multiply_cycles(whole, cia.clock_hz), rest * cia.clock_hz / cia.mains_hz);
}

/// Counts one BCD digit `count` times: 0..limit in order, wrapping to 0
/// with a carry; a value above `limit` counts up to `all_ones` and wraps to
/// 0 without one. Returns the carries.
uint64_t count_digit(uint8_t& digit, uint64_t count, uint8_t limit, uint8_t all_ones) {
  if (digit > limit) {
    const uint64_t to_zero = uint64_t{all_ones} + 1 - digit;
    if (count < to_zero) {
      digit = static_cast<uint8_t>(digit + count);
      return 0;
    }
    count -= to_zero;
    digit = 0;
  }
  const uint64_t total = digit + count;
  digit = static_cast<uint8_t>(total % (uint64_t{limit} + 1));
  return total / (uint64_t{limit} + 1);
}

/// Counts a byte of two BCD digits (the low one 0-9, the high one
/// 0..high_limit in `high_bits` bits) `count` times; returns the carries.
uint64_t count_digit_pair(uint8_t& pair, uint64_t count, uint8_t high_limit, uint8_t high_bits) {
  uint8_t low = pair & 0x0F;
  uint8_t high = static_cast<uint8_t>(pair >> 4);
  const uint64_t carries = count_digit(low, count, 9, 0x0F);
  const uint64_t out = count_digit(high, carries, high_limit, high_bits);
  pair = static_cast<uint8_t>(high << 4 | low);
  return out;
}

bool valid_digit_pair(uint8_t pair, uint8_t high_limit) {
  return (pair & 0x0F) <= 9 && (pair >> 4) <= high_limit;
}

bool valid_hours(uint8_t hours) {
  const uint8_t h = hours & kHourDigits;
  return (h >= 0x01 && h <= 0x09) || (h >= 0x10 && h <= 0x12);
}

bool valid_time(const TodTime& t) {
  return t.tenths <= 9 && valid_digit_pair(t.seconds, 5) && valid_digit_pair(t.minutes, 5) &&
         valid_hours(t.hours);
}

uint8_t from_bcd(uint8_t value) {
  return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F));
}
uint8_t to_bcd(uint64_t value) {
  return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

/// The hours of a valid time as 0-23 (12 AM is 0, 12 PM is 12).
uint64_t hour_of_day(uint8_t hours) {
  const uint8_t h = from_bcd(hours & kHourDigits);
  return (h == 12 ? 0u : h) + ((hours & kPm) != 0 ? 12u : 0u);
}

/// Counts the time `count` tenths on.
void count_time(TodTime& t, uint64_t count) {
  uint64_t carries = count_digit(t.tenths, count, 9, 0x0F);
  carries = count_digit_pair(t.seconds, carries, 5, 0x07);
  carries = count_digit_pair(t.minutes, carries, 5, 0x07);
  if (carries == 0) return;
  if (!valid_hours(t.hours)) {
    t.hours = static_cast<uint8_t>((t.hours & kPm) | 0x01);
    --carries;
  }
  const uint64_t hour = (hour_of_day(t.hours) + carries % 24) % 24;
  const uint64_t twelve = hour % 12;
  t.hours = static_cast<uint8_t>(to_bcd(twelve == 0 ? 12 : twelve) | (hour >= 12 ? kPm : 0));
}

uint64_t tenths_of_day(const TodTime& t) {
  const uint64_t seconds = from_bcd(t.minutes) * 60u + from_bcd(t.seconds);
  return (hour_of_day(t.hours) * 3600u + seconds) * 10u + t.tenths;
}

/// Counts until every digit of `t` is in range: each digit out of range
/// needs the carries that take it round to 0, and each carry into a digit
/// comes once the digits below it have gone round.
uint64_t counts_until_valid(const TodTime& t) {
  struct Digit {
    uint8_t value;
    uint8_t limit;
    uint8_t all_ones;
  };
  const Digit digits[] = {
      {t.tenths, 9, 0x0F},
      {static_cast<uint8_t>(t.seconds & 0x0F), 9, 0x0F},
      {static_cast<uint8_t>(t.seconds >> 4), 5, 0x07},
      {static_cast<uint8_t>(t.minutes & 0x0F), 9, 0x0F},
      {static_cast<uint8_t>(t.minutes >> 4), 5, 0x07},
  };
  uint64_t counts = 0;
  uint64_t below = 0;   // the digits below, as counts since they were all 0
  uint64_t period = 1;  // counts per carry into the digit
  for (const Digit& d : digits) {
    uint8_t value = d.value;
    if (value > d.limit) {
      const uint64_t carries = uint64_t{d.all_ones} + 1 - value;
      counts += (period - below) + (carries - 1) * period;
      below = 0;
      value = 0;
    }
    below += value * period;
    period *= uint64_t{d.limit} + 1;
  }
  if (!valid_hours(t.hours)) counts += period - below;
  return counts;
}

/// Counts from `time` until it first equals `alarm` (at least 1), or
/// kNever.
uint64_t counts_until_alarm(const TodTime& time, const TodTime& alarm) {
  if (valid_time(alarm)) {
    const uint64_t settle = counts_until_valid(time);
    TodTime t = time;
    count_time(t, settle);
    const uint64_t distance =
        (tenths_of_day(alarm) + kTenthsPerDay - tenths_of_day(t)) % kTenthsPerDay;
    if (distance == 0) return settle != 0 ? settle : kTenthsPerDay;
    return settle + distance;
  }
  // An alarm out of range can only meet a time out of range, before it
  // settles; a time in range never leaves the range.
  TodTime t = time;
  for (uint64_t counts = 1; counts <= kTodSettleBound && !valid_time(t); ++counts) {
    count_time(t, 1);
    if (t == alarm) return counts;
  }
  return kNever;
}

void plan_alarm(Cia& cia) {
  CiaTod& tod = cia.tod;
  if (!tod.running) {
    tod.alarm_count = kNever;
    return;
  }
  tod.alarm_count = add_cycles(tod.counted, counts_until_alarm(tod.time, tod.alarm));
}

uint64_t alarm_cycle(const Cia& cia) {
  const CiaTod& tod = cia.tod;
  if (!tod.running || tod.alarm_count == kNever) return kNever;
  const uint64_t tick =
      add_cycles(tod.base_tick, multiply_cycles(tod.alarm_count, tod_divider(cia)));
  return tick == kNever ? kNever : mains_tick_cycle(cia, tick);
}

void write_tod(Cia& cia, uint8_t reg, uint8_t value) {
  CiaTod& tod = cia.tod;
  const bool alarm = (cia.timer_b.control & cia_control::kWriteAlarm) != 0;
  TodTime& target = alarm ? tod.alarm : tod.time;
  switch (reg) {
    case cia_register::kTodTenths:
      target.tenths = value & kTenthsBits;
      if (!alarm) {
        tod.running = true;
        tod.base_tick = mains_ticks_until(cia, cia.now);
        tod.counted = 0;
      }
      break;
    case cia_register::kTodSeconds: target.seconds = value & kSecondsBits; break;
    case cia_register::kTodMinutes: target.minutes = value & kMinutesBits; break;
    default:
      target.hours = value & kHoursBits;
      if (!alarm) tod.running = false;
      break;
  }
  plan_alarm(cia);
}

uint8_t read_tod(Cia& cia, uint8_t reg) {
  CiaTod& tod = cia.tod;
  if (reg == cia_register::kTodHours && !tod.latch_held) {
    tod.latched = tod.time;
    tod.latch_held = true;
  }
  const TodTime& shown = tod.latch_held ? tod.latched : tod.time;
  switch (reg) {
    case cia_register::kTodTenths: {
      const uint8_t tenths = shown.tenths;
      tod.latch_held = false;
      return tenths;
    }
    case cia_register::kTodSeconds: return shown.seconds;
    case cia_register::kTodMinutes: return shown.minutes;
    default: return shown.hours;
  }
}

/// A change of the divider (CRA bit 7) keeps the ticks the divider has
/// counted towards the next tenth, as far as the new divider allows.
void change_tod_divider(Cia& cia, uint8_t old_divider) {
  CiaTod& tod = cia.tod;
  const uint8_t divider = tod_divider(cia);
  if (!tod.running || divider == old_divider) return;
  const uint64_t ticks = mains_ticks_until(cia, cia.now);
  const uint64_t progress = ticks - tod.base_tick - tod.counted * old_divider;
  const uint64_t remaining_to_alarm =
      tod.alarm_count == kNever ? kNever : tod.alarm_count - tod.counted;
  tod.base_tick = ticks - std::min<uint64_t>(progress, divider - 1u);
  tod.counted = 0;
  tod.alarm_count = remaining_to_alarm;
}

// ---------------------------------------------------------------------------
// The serial register.

constexpr uint8_t kUnderflowsPerByte = 16;

uint64_t serial_done_cycle(const Cia& cia, const Schedule& underflows_a) {
  if (cia.serial.bytes_queued == 0 || cia.serial.underflows_left == 0) return kNever;
  const uint64_t index = cia.serial.underflows_left - 1u;
  if (is_empty(underflows_a) || (underflows_a.count != kNever && index >= underflows_a.count)) {
    return kNever;
  }
  return event_cycle(underflows_a, index);
}

// ---------------------------------------------------------------------------
// Flags and the line.

void set_flag(Cia& cia, uint8_t source, uint64_t cycle, uint64_t& first_enabled) {
  if ((cia.interrupt_flags & source) != 0) return;
  cia.interrupt_flags |= source;
  if ((cia.interrupt_mask & source) != 0) first_enabled = std::min(first_enabled, cycle);
}

// ---------------------------------------------------------------------------
// The plan of the next events.

/// Whether timer B counts timer A's underflows (in a cascade mode, with a
/// window to count in).
bool counts_underflows_of_a(const CiaTimer& b) {
  const auto input = static_cast<uint8_t>((b.control & cia_control::kInputB) >> 5);
  return (input == cia_input_b::kTimerA || input == cia_input_b::kTimerAWithCnt) &&
         b.first_count != kNever;
}

/// Plans the chip's next events from its state at `now` (Cia::next): each
/// timer's next underflow, the alarm, the end of the serial byte under
/// way, and the first cycle at which the chip does more than count the
/// clock with its timers (a timer's underflow, which is also when timer B
/// counts in the cascade modes and when the serial register moves, the end
/// of a timer's counting window, the next tenth of the time of day).
void plan_events(Cia& cia) {
  const TimerSchedules s = timer_schedules(cia);
  CiaEvents& next = cia.next;
  next.underflow_a = first_event(s.underflows_a);
  next.underflow_b = first_event(s.underflows_b);
  next.alarm = alarm_cycle(cia);
  next.serial_done = serial_done_cycle(cia, s.underflows_a);
  uint64_t quiet = std::min({next.underflow_b, cia.timer_a.last_count, cia.timer_b.last_count});
  const CiaTod& tod = cia.tod;
  if (tod.running) {
    const uint64_t tick =
        add_cycles(tod.base_tick, multiply_cycles(tod.counted + 1, tod_divider(cia)));
    quiet = std::min(quiet, tick == kNever ? kNever : mains_tick_cycle(cia, tick));
  }
  next.quiet_but_a_until = quiet;
  next.quiet_until = std::min(next.underflow_a, quiet);
  next.lone_underflows_a = next.underflow_a != kNever &&
                           (cia.timer_a.control & cia_control::kOneShot) == 0 &&
                           cia.serial.bytes_queued == 0 && !counts_underflows_of_a(cia.timer_b);
}

/// The counts of a timer that counts the clock, over the cycles after
/// `now` up to `cycle`, in a stretch without an underflow or the end of its
/// window.
void count_quietly(CiaTimer& timer, uint64_t now, uint64_t cycle) {
  if (timer.first_count == kNever) return;
  const uint64_t from = std::max(now + 1, timer.first_count);
  if (cycle >= from) timer.counter = static_cast<uint16_t>(timer.counter - (cycle - from + 1));
}

/// Brings the chip to `cycle` when nothing but timer A's lone underflows
/// (CiaEvents::lone_underflows_a) falls in between, the first at
/// next.underflow_a (next.underflow_a <= cycle < next.quiet_but_a_until):
/// what advance_cia's general arithmetic and plan_events would find, with
/// no division while only one underflow falls in between.
void pass_lone_underflows_a(Cia& cia, uint64_t cycle) {
  CiaTimer& a = cia.timer_a;
  CiaEvents& next = cia.next;
  if (((cia.timer_b.control & cia_control::kInputB) >> 5) == cia_input_b::kCycles) {
    count_quietly(cia.timer_b, cia.now, cycle);
  }
  const uint64_t first = next.underflow_a;
  const uint64_t period = uint64_t{a.latch} + 1;
  // The counts after the last underflow, each cycle of (last, cycle].
  uint64_t after = cycle - first;
  uint64_t last = first;
  if (after >= period) {
    const uint64_t further = after / period;
    last += further * period;
    after -= further * period;
    if ((further & 1) != 0) a.toggle_high = !a.toggle_high;
  }
  a.toggle_high = !a.toggle_high;
  a.counter = static_cast<uint16_t>(a.latch - after);
  a.last_underflow = last;
  uint64_t first_enabled = kNever;
  set_flag(cia, cia_interrupt::kTimerA, first, first_enabled);
  cia.now = cycle;
  if (cia.line_low_from == kNever && first_enabled != kNever) {
    cia.line_low_from = first_enabled + 1;
  }
  const uint64_t following = add_cycles(last, period);
  next.underflow_a = following <= a.last_count ? following : kNever;
  next.quiet_until = std::min(next.underflow_a, next.quiet_but_a_until);
}

}  // namespace

void reset_cia(Cia& cia, uint32_t clock_hz, uint32_t mains_hz) {
  cia = Cia{};
  cia.mains_hz = std::max<uint32_t>(mains_hz, 1);
  cia.clock_hz = std::max(clock_hz, cia.mains_hz);
  plan_alarm(cia);
  plan_events(cia);
}

void advance_cia(Cia& cia, uint64_t cycle) {
  if (cycle <= cia.now) return;
  if (cycle < cia.next.quiet_until) {
    if ((cia.timer_a.control & cia_control::kCountCnt) == 0) {
      count_quietly(cia.timer_a, cia.now, cycle);
    }
    if (((cia.timer_b.control & cia_control::kInputB) >> 5) == cia_input_b::kCycles) {
      count_quietly(cia.timer_b, cia.now, cycle);
    }
    cia.now = cycle;
    return;
  }
  if (cia.next.lone_underflows_a && cycle < cia.next.quiet_but_a_until) {
    pass_lone_underflows_a(cia, cycle);
    return;
  }
  const TimerSchedules s = timer_schedules(cia);
  uint64_t first_enabled = kNever;

  uint64_t first_a = kNever;
  uint64_t first_b = kNever;
  const uint64_t underflows_a = run_timer(cia.timer_a, s.counts_a, s.underflows_a, cycle, first_a);
  const uint64_t underflows_b = run_timer(cia.timer_b, s.counts_b, s.underflows_b, cycle, first_b);
  if (underflows_a != 0) set_flag(cia, cia_interrupt::kTimerA, first_a, first_enabled);
  if (underflows_b != 0) set_flag(cia, cia_interrupt::kTimerB, first_b, first_enabled);

  CiaSerial& serial = cia.serial;
  uint64_t left = underflows_a;
  uint64_t used = 0;
  while (serial.bytes_queued != 0 && left >= serial.underflows_left) {
    used += serial.underflows_left;
    left -= serial.underflows_left;
    set_flag(cia, cia_interrupt::kSerial, event_cycle(s.underflows_a, used - 1), first_enabled);
    --serial.bytes_queued;
    serial.underflows_left = kUnderflowsPerByte;
  }
  if (serial.bytes_queued != 0)
    serial.underflows_left = static_cast<uint8_t>(serial.underflows_left - left);

  CiaTod& tod = cia.tod;
  if (tod.running) {
    const uint64_t total = (mains_ticks_until(cia, cycle) - tod.base_tick) / tod_divider(cia);
    if (total > tod.counted) {
      const bool alarm = tod.alarm_count <= total;
      if (alarm) set_flag(cia, cia_interrupt::kAlarm, alarm_cycle(cia), first_enabled);
      count_time(tod.time, total - tod.counted);
      tod.counted = total;
      if (alarm) plan_alarm(cia);
    }
  }

  cia.now = cycle;
  if (cia.line_low_from == kNever && first_enabled != kNever) {
    cia.line_low_from = first_enabled + 1;
  }
  plan_events(cia);
}

uint8_t cia_read(Cia& cia, uint8_t reg, uint64_t cycle) {
  advance_cia(cia, cycle);
  switch (reg & 0x0F) {
    case cia_register::kPortA: return static_cast<uint8_t>(cia.port[0] | ~cia.direction[0]);
    case cia_register::kPortB: {
      auto value = static_cast<uint8_t>(cia.port[1] | ~cia.direction[1]);
      if ((cia.timer_a.control & cia_control::kPortBOutput) != 0) {
        value = static_cast<uint8_t>((value & ~0x40) | timer_output(cia.timer_a, cia.now) << 6);
      }
      if ((cia.timer_b.control & cia_control::kPortBOutput) != 0) {
        value = static_cast<uint8_t>((value & ~0x80) | timer_output(cia.timer_b, cia.now) << 7);
      }
      return value;
    }
    case cia_register::kDirectionA: return cia.direction[0];
    case cia_register::kDirectionB: return cia.direction[1];
    case cia_register::kTimerALow: return static_cast<uint8_t>(cia.timer_a.counter & 0xFF);
    case cia_register::kTimerAHigh: return static_cast<uint8_t>(cia.timer_a.counter >> 8);
    case cia_register::kTimerBLow: return static_cast<uint8_t>(cia.timer_b.counter & 0xFF);
    case cia_register::kTimerBHigh: return static_cast<uint8_t>(cia.timer_b.counter >> 8);
    case cia_register::kTodTenths:
    case cia_register::kTodSeconds:
    case cia_register::kTodMinutes:
    case cia_register::kTodHours: return read_tod(cia, reg & 0x0F);
    case cia_register::kSerialData: return cia.serial.data;
    case cia_register::kInterruptControl: {
      const auto value = static_cast<uint8_t>(
          cia.interrupt_flags | (cia.line_low_from <= cia.now ? cia_interrupt::kLine : 0));
      cia.interrupt_flags = 0;
      cia.line_low_from = kNever;
      return value;
    }
    case cia_register::kControlA: return cia.timer_a.control;
    default: return cia.timer_b.control;
  }
}

void cia_write(Cia& cia, uint8_t reg, uint8_t value, uint64_t cycle) {
  advance_cia(cia, cycle);
  const uint64_t now = cia.now;
  switch (reg & 0x0F) {
    case cia_register::kPortA: cia.port[0] = value; break;
    case cia_register::kPortB: cia.port[1] = value; break;
    case cia_register::kDirectionA: cia.direction[0] = value; break;
    case cia_register::kDirectionB: cia.direction[1] = value; break;
    case cia_register::kTimerALow:
    case cia_register::kTimerBLow: {
      CiaTimer& timer = (reg & 0x0F) == cia_register::kTimerALow ? cia.timer_a : cia.timer_b;
      timer.latch = static_cast<uint16_t>((timer.latch & 0xFF00) | value);
      break;
    }
    case cia_register::kTimerAHigh:
    case cia_register::kTimerBHigh: {
      CiaTimer& timer = (reg & 0x0F) == cia_register::kTimerAHigh ? cia.timer_a : cia.timer_b;
      timer.latch = static_cast<uint16_t>(value << 8 | (timer.latch & 0x00FF));
      if ((timer.control & cia_control::kStart) == 0) load_counter(timer, now);
      break;
    }
    case cia_register::kTodTenths:
    case cia_register::kTodSeconds:
    case cia_register::kTodMinutes:
    case cia_register::kTodHours: write_tod(cia, reg & 0x0F, value); break;
    case cia_register::kSerialData:
      cia.serial.data = value;
      if ((cia.timer_a.control & cia_control::kSerialOut) != 0) {
        if (cia.serial.bytes_queued == 0) cia.serial.underflows_left = kUnderflowsPerByte;
        cia.serial.bytes_queued = static_cast<uint8_t>(std::min(cia.serial.bytes_queued + 1, 2));
      }
      break;
    case cia_register::kInterruptControl:
      if ((value & cia_interrupt::kLine) != 0) {
        cia.interrupt_mask |= value & cia_interrupt::kSources;
      } else {
        cia.interrupt_mask = static_cast<uint8_t>(cia.interrupt_mask & ~value);
      }
      if ((cia.interrupt_flags & cia.interrupt_mask) != 0 && cia.line_low_from == kNever) {
        cia.line_low_from = now + 1;
      }
      break;
    case cia_register::kControlA: {
      const uint8_t old_divider = tod_divider(cia);
      write_control(cia.timer_a, value, now);
      change_tod_divider(cia, old_divider);
      if ((value & cia_control::kSerialOut) == 0) cia.serial.bytes_queued = 0;
      break;
    }
    default: write_control(cia.timer_b, value, now); break;
  }
  plan_events(cia);
}

uint64_t cia_next_event(const Cia& cia) {
  const CiaEvents& next = cia.next;
  return std::min({next.underflow_a, next.underflow_b, next.alarm, next.serial_done});
}

uint64_t cia_line_low_from(const Cia& cia) {
  if (cia.line_low_from != kNever) return cia.line_low_from;
  const uint8_t mask = cia.interrupt_mask;
  const CiaEvents& next = cia.next;
  uint64_t first = kNever;
  if ((mask & cia_interrupt::kTimerA) != 0) first = std::min(first, next.underflow_a);
  if ((mask & cia_interrupt::kTimerB) != 0) first = std::min(first, next.underflow_b);
  if ((mask & cia_interrupt::kAlarm) != 0) first = std::min(first, next.alarm);
  if ((mask & cia_interrupt::kSerial) != 0) first = std::min(first, next.serial_done);
  return add_cycles(first, 1);
}

}  // namespace c64::complete
