// The per-sample oscillator routines, for the files that step voices: the
// oscillator set-up picks one per chunk by its index, and the renderer
// instantiates its sample loops over them so that the chosen routine is
// inlined there. Internal to the synthesizer.
//
// Instead of a phase accumulator at the chip's clock, each oscillator knows
// how many output samples its period lasts (rate_ratio / frequency, 16.16),
// counts the samples of each period down and steps a 12-bit phase by
// 4095 / samples per period. The fraction of the period length is spread by
// fraction_sum: each carry makes one period a sample longer, and that period
// takes the long step so that it still ends near 4095.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "c64/sid_registers.h"
#include "sid/synth_state.h"

namespace sid::oscillator_steps {

using c64::sid_register::kNoiseBit;
using c64::sid_register::kPulseBit;
using c64::sid_register::kRingBit;
using c64::sid_register::kSyncBit;
using c64::sid_register::kTriangleBit;
inline constexpr uint32_t kFractionMask = 0xFFFF;
inline constexpr uint32_t kWholeMask = 0xFFFF0000;
/// Keeps the fraction and the 12 whole bits of a phase.
inline constexpr uint32_t kPhaseMask = 0x0FFFFFFF;
/// Frequency register values below this give no oscillator periods.
inline constexpr uint16_t kLowestOscillatorFrequency = 16;

// Selection bits of wave_select.
inline constexpr uint8_t kSelTest = 1;
inline constexpr uint8_t kSelTriangle = 2;
inline constexpr uint8_t kSelSawtooth = 4;
inline constexpr uint8_t kSelPulse = 8;
inline constexpr uint8_t kSelNoise = 16;

inline void advance(PeriodOscillator& x) {
  x.phase = (x.phase + x.step) & kPhaseMask;
}

inline uint32_t whole_phase(const PeriodOscillator& x) {
  return x.phase >> 16;
}

inline uint8_t pulse_value(uint32_t phase, uint16_t pulse_width) {
  return phase < pulse_width ? 0x7F : 0x80;
}

/// Hard sync: the target's three periods restart with their whole phases at 0.
inline void sync_reset(SidVoice& target) {
  target.main.samples_left = 0;
  target.sum_osc.samples_left = 0;
  target.diff_osc.samples_left = 0;
  target.main.phase &= kFractionMask;
  target.sum_osc.phase &= kFractionMask;
  target.diff_osc.phase &= kFractionMask;
}

/// Starts a period of `x`, an oscillator of `voice`. Returns its length in
/// samples, 0 when no period can start (then nothing changes but
/// fraction_sum). Every period that starts checks the hard sync.
inline uint32_t start_period(PeriodOscillator& x, SidVoice& voice) {
  const uint32_t sum = static_cast<uint32_t>(x.fraction_sum) + x.period_fraction;
  x.fraction_sum = static_cast<uint16_t>(sum);
  const uint32_t n = x.period_whole + (sum >> 16);
  if (n == 0) return 0;
  x.samples_left = n;
  x.step = n == x.period_whole ? x.short_step : x.long_step;
  if (voice.sync_target->control & kSyncBit) sync_reset(*voice.sync_target);
  return n;
}

/// Moves the whole part of a phase on by half of an n-sample period's count,
/// the offset between the ring's triangles.
inline uint32_t offset_phase(uint32_t phase, uint32_t n) {
  const uint32_t whole = ((phase >> 16) + ((n & 0xFFFF) >> 1)) & 0x0FFF;
  return (whole << 16) | (phase & kFractionMask);
}

/// Counts a sum or difference oscillator down by one sample, starting a new
/// period when the last one is over. A period that cannot start leaves only
/// the whole part of the old step, so the phase still moves by whole units.
template <bool kHalfPeriodOffset>
inline void count_ring_oscillator(PeriodOscillator& x, SidVoice& voice) {
  if (x.samples_left == 0) {
    const uint32_t n = start_period(x, voice);
    if (n == 0) {
      x.step &= kWholeMask;
      x.phase &= kWholeMask;
      return;
    }
    if constexpr (kHalfPeriodOffset) x.phase = offset_phase(x.phase, n);
  }
  --x.samples_left;
}

inline void test_bit_reset(SidVoice& v) {
  v.main.samples_left = 0;
  v.sum_osc.samples_left = 0;
  v.diff_osc.samples_left = 0;
  v.wave_out = 0;
}

/// Triangle at the sum frequency plus half a triangle at the difference
/// frequency, clamped to a signed byte.
inline uint8_t ring_value(const SidVoice& v, const SynthTables& t) {
  const int8_t t1 = kTriangleWave[whole_phase(v.sum_osc)];
  const int8_t t2 = kTriangleWave[whole_phase(v.diff_osc)];
  return static_cast<uint8_t>(t.clip_table[t1 + (t2 >> 1) + 256]);
}

template <uint8_t kSelect>
void standard_step(SidVoice& v, const SynthTables& t) {
  PeriodOscillator& m = v.main;
  if (m.samples_left == 0 && start_period(m, v) == 0) {
    v.wave_out = 0;
    return;
  }
  --m.samples_left;
  if constexpr ((kSelect & kSelTest) != 0) {
    // The test bit holds the oscillator: every sample starts a period.
    m.samples_left = 0;
    v.wave_out = 0;
  } else if constexpr (kSelect == 0) {
    v.wave_out = 0;
  } else {
    const uint32_t p = whole_phase(m);
    uint8_t value = 0xFF;
    if constexpr ((kSelect & kSelTriangle) != 0) value &= static_cast<uint8_t>(kTriangleWave[p]);
    if constexpr ((kSelect & kSelSawtooth) != 0) value &= static_cast<uint8_t>(kSawtoothWave[p]);
    if constexpr ((kSelect & kSelPulse) != 0) value &= pulse_value(p, v.pulse_width);
    if constexpr ((kSelect & kSelNoise) != 0) {
      value &= t.noise_table[(v.noise_position >> 16) & (kNoiseLength - 1)];
      v.noise_position += v.noise_step;
    }
    v.wave_out = static_cast<int8_t>(value);
    advance(m);
  }
}

enum class RingSelect { kTest, kTriangle, kOther };

template <RingSelect kSelect>
void ring_step(SidVoice& v, const SynthTables& t) {
  count_ring_oscillator<true>(v.sum_osc, v);
  count_ring_oscillator<true>(v.diff_osc, v);
  if constexpr (kSelect == RingSelect::kTest) {
    test_bit_reset(v);
  } else if constexpr (kSelect == RingSelect::kTriangle) {
    v.wave_out = static_cast<int8_t>(ring_value(v, t));
    advance(v.sum_osc);
    advance(v.diff_osc);
  } else {
    v.wave_out = 0;
  }
}

enum class RingPulseSelect { kTest, kTrianglePulse, kTriangleSawtoothPulse, kNoise };

template <RingPulseSelect kSelect>
void ring_pulse_step(SidVoice& v, const SynthTables& t) {
  // The voice's own oscillator paces the pulse; its period starts shift the
  // sum oscillator's phase instead of its own.
  PeriodOscillator& m = v.main;
  bool count_down = true;
  if (m.samples_left == 0) {
    const uint32_t n = start_period(m, v);
    if (n == 0) {
      m.step &= kWholeMask;
      m.phase &= kWholeMask;
      count_down = false;
    } else {
      v.sum_osc.phase = offset_phase(v.sum_osc.phase, n);
    }
  }
  if (count_down) --m.samples_left;
  count_ring_oscillator<false>(v.sum_osc, v);
  count_ring_oscillator<true>(v.diff_osc, v);
  if constexpr (kSelect == RingPulseSelect::kTest) {
    test_bit_reset(v);
  } else if constexpr (kSelect == RingPulseSelect::kNoise) {
    v.wave_out = 0;
  } else {
    const uint32_t p = whole_phase(m);
    uint8_t value = ring_value(v, t) & pulse_value(p, v.pulse_width);
    if constexpr (kSelect == RingPulseSelect::kTriangleSawtoothPulse) {
      value &= static_cast<uint8_t>(kSawtoothWave[p]);
    }
    v.wave_out = static_cast<int8_t>(value);
    advance(m);
    advance(v.sum_osc);
    advance(v.diff_osc);
  }
}

/// Routine indexes: 0-31 standard by wave_select, then ring and ring_pulse.
inline constexpr uint8_t kRingIndex = 32;
inline constexpr uint8_t kRingPulseIndex = 35;
constexpr size_t kRoutineCount = 39;

/// The routine of index kIndex.
template <size_t kIndex>
inline void oscillator_step(SidVoice& v, const SynthTables& t) {
  if constexpr (kIndex < kRingIndex) {
    standard_step<static_cast<uint8_t>(kIndex)>(v, t);
  } else if constexpr (kIndex < kRingPulseIndex) {
    ring_step<static_cast<RingSelect>(kIndex - kRingIndex)>(v, t);
  } else {
    ring_pulse_step<static_cast<RingPulseSelect>(kIndex - kRingPulseIndex)>(v, t);
  }
}

/// Index of the routine for a kind and waveform selection.
constexpr uint8_t routine_index(OscillatorKind kind, uint8_t wave_select) {
  switch (kind) {
    case OscillatorKind::kStandard: return wave_select & 0x1F;
    case OscillatorKind::kRing:
      if (wave_select & kSelTest) return kRingIndex + static_cast<uint8_t>(RingSelect::kTest);
      if (wave_select == kSelTriangle) {
        return kRingIndex + static_cast<uint8_t>(RingSelect::kTriangle);
      }
      return kRingIndex + static_cast<uint8_t>(RingSelect::kOther);
    case OscillatorKind::kRingPulse:
      if (wave_select & kSelTest) {
        return kRingPulseIndex + static_cast<uint8_t>(RingPulseSelect::kTest);
      }
      if (wave_select & kSelNoise) {
        return kRingPulseIndex + static_cast<uint8_t>(RingPulseSelect::kNoise);
      }
      if (wave_select & kSelSawtooth) {
        return kRingPulseIndex + static_cast<uint8_t>(RingPulseSelect::kTriangleSawtoothPulse);
      }
      return kRingPulseIndex + static_cast<uint8_t>(RingPulseSelect::kTrianglePulse);
  }
  return 0;
}

template <size_t... kIndex>
constexpr std::array<OscillatorRoutine, kRoutineCount> make_routines(
    std::index_sequence<kIndex...>) {
  return {&oscillator_step<kIndex>...};
}

/// The routines by index.
inline constexpr std::array<OscillatorRoutine, kRoutineCount> kRoutines =
    make_routines(std::make_index_sequence<kRoutineCount>{});

}  // namespace sid::oscillator_steps
