// Oscillators. Instead of a phase accumulator at the chip's clock, each
// oscillator knows how many output samples its period lasts (rate_ratio /
// frequency, 16.16), counts the samples of each period down and steps a
// 12-bit phase by 4095 / samples per period. The fraction of the period
// length is spread by fraction_sum: each carry makes one period a sample
// longer, and that period takes the long step so that it still ends at 4095.
//
// The routines are instantiated per waveform selection, so the sample loop
// never tests what the chunk's decoding already knows.
#include "sid/oscillator.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr uint8_t kSyncBit = 0x02;
constexpr uint8_t kTriangleBit = 0x10;
constexpr uint8_t kRingBit = 0x04;
constexpr uint8_t kPulseBit = 0x40;
constexpr uint8_t kNoiseBit = 0x80;
constexpr uint32_t kFractionMask = 0xFFFF;
constexpr uint32_t kWholeMask = 0xFFFF0000;
/// Keeps the fraction and the 12 whole bits of a phase.
constexpr uint32_t kPhaseMask = 0x0FFFFFFF;
constexpr uint16_t kLowestFrequency = 16;

// Selection bits of wave_select.
constexpr uint8_t kSelTest = 1;
constexpr uint8_t kSelTriangle = 2;
constexpr uint8_t kSelSawtooth = 4;
constexpr uint8_t kSelPulse = 8;
constexpr uint8_t kSelNoise = 16;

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
  const int t1 = kTriangleWave[whole_phase(v.sum_osc)];
  const int t2 = kTriangleWave[whole_phase(v.diff_osc)];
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

enum class RingSelect { test, triangle, other };

template <RingSelect kSelect>
void ring_step(SidVoice& v, const SynthTables& t) {
  count_ring_oscillator<true>(v.sum_osc, v);
  count_ring_oscillator<true>(v.diff_osc, v);
  if constexpr (kSelect == RingSelect::test) {
    test_bit_reset(v);
  } else if constexpr (kSelect == RingSelect::triangle) {
    v.wave_out = static_cast<int8_t>(ring_value(v, t));
    advance(v.sum_osc);
    advance(v.diff_osc);
  } else {
    v.wave_out = 0;
  }
}

enum class RingPulseSelect { test, triangle_pulse, triangle_sawtooth_pulse, noise };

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
  if constexpr (kSelect == RingPulseSelect::test) {
    test_bit_reset(v);
  } else if constexpr (kSelect == RingPulseSelect::noise) {
    v.wave_out = 0;
  } else {
    const uint32_t p = whole_phase(m);
    uint8_t value = ring_value(v, t) & pulse_value(p, v.pulse_width);
    if constexpr (kSelect == RingPulseSelect::triangle_sawtooth_pulse) {
      value &= static_cast<uint8_t>(kSawtoothWave[p]);
    }
    v.wave_out = static_cast<int8_t>(value);
    advance(m);
    advance(v.sum_osc);
    advance(v.diff_osc);
  }
}

template <size_t... kSelect>
constexpr std::array<OscillatorRoutine, 32> make_standard_routines(
    std::index_sequence<kSelect...>) {
  return {&standard_step<static_cast<uint8_t>(kSelect)>...};
}

constexpr std::array<OscillatorRoutine, 32> kStandardRoutines =
    make_standard_routines(std::make_index_sequence<32>{});

OscillatorRoutine ring_routine(uint8_t wave_select) {
  if (wave_select & kSelTest) return &ring_step<RingSelect::test>;
  if (wave_select == kSelTriangle) return &ring_step<RingSelect::triangle>;
  return &ring_step<RingSelect::other>;
}

OscillatorRoutine ring_pulse_routine(uint8_t wave_select) {
  if (wave_select & kSelTest) return &ring_pulse_step<RingPulseSelect::test>;
  if (wave_select & kSelNoise) return &ring_pulse_step<RingPulseSelect::noise>;
  if (wave_select & kSelSawtooth) return &ring_pulse_step<RingPulseSelect::triangle_sawtooth_pulse>;
  return &ring_pulse_step<RingPulseSelect::triangle_pulse>;
}

/// Period length rate_ratio / divisor in 16.16 and its two phase steps.
void set_period(PeriodOscillator& x, const SynthState& synth, uint32_t divisor) {
  const uint32_t whole = synth.rate_ratio / divisor;
  const uint32_t remainder = synth.rate_ratio % divisor;
  x.period_whole = whole;
  x.period_fraction = static_cast<uint16_t>((static_cast<uint64_t>(remainder) << 16) / divisor);
  const PeriodSteps steps = period_steps(synth.division_table, whole);
  x.short_step = steps.short_step;
  x.long_step = steps.long_step;
}

/// A sum or difference oscillator at frequency f (0 stops it from starting
/// new periods; its steps stay as they were).
void set_ring_period(PeriodOscillator& x, const SynthState& synth, uint32_t f) {
  if (f == 0) {
    x.period_whole = 0;
    x.period_fraction = 0;
    x.phase &= kWholeMask;
    return;
  }
  set_period(x, synth, f);
}

}  // namespace

OscillatorRoutine standard_routine(uint8_t wave_select) {
  return kStandardRoutines[wave_select & 0x1F];
}

uint8_t decode_oscillator_registers(SidVoice& voice, const IoImage& io, int index) {
  const uint32_t base = kSidIndex + 7u * static_cast<uint32_t>(index);
  voice.frequency = static_cast<uint16_t>(io[base] | (io[base + 1] << 8));
  voice.pulse_width = static_cast<uint16_t>((io[base + 2] | (io[base + 3] << 8)) & 0x0FFF);
  const uint8_t previous = voice.control;
  const uint8_t control = io[base + 4];
  voice.control = control;
  if ((control ^ previous) & 0xF0) voice.main.samples_left = 0;
  voice.wave_select = static_cast<uint8_t>(control >> 3);
  return previous;
}

void prepare_oscillators(const SynthState& synth, SidVoice& v) {
  const uint8_t c = v.control;
  if ((c & (kTriangleBit | kRingBit)) != (kTriangleBit | kRingBit)) {
    v.oscillator_kind = OscillatorKind::standard;
    v.oscillator_routine = standard_routine(v.wave_select);
    if (v.frequency < kLowestFrequency) {
      v.main.samples_left = 0;
      v.main.period_whole = 0;
      v.main.period_fraction = 0;
      v.noise_step = 0;
      v.noise_position = 0;
      return;
    }
    set_period(v.main, synth, v.frequency);
    if (c & kNoiseBit) {
      const uint32_t divisor = std::max<uint32_t>(synth.noise_divisor, 1);
      v.noise_step = static_cast<uint32_t>((static_cast<uint64_t>(v.frequency) << 16) / divisor);
    }
    return;
  }

  if (c & kPulseBit) {
    v.oscillator_kind = OscillatorKind::ring_pulse;
    v.oscillator_routine = ring_pulse_routine(v.wave_select);
    if (v.frequency < kLowestFrequency) {
      v.main.period_whole = 0;
      v.main.period_fraction = 0;
      v.main.fraction_sum = 0;
    } else {
      set_period(v.main, synth, v.frequency);
    }
  } else {
    v.oscillator_kind = OscillatorKind::ring;
    v.oscillator_routine = ring_routine(v.wave_select);
  }
  const uint32_t own = v.frequency;
  const uint32_t source = v.ring_source->frequency;
  set_ring_period(v.sum_osc, synth, own + source);
  set_ring_period(v.diff_osc, synth, own > source ? own - source : source - own);
}
