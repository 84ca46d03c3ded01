// Oscillator sequences: period lengths and their fraction carry, combined
// waveforms, noise, the test bit and hard sync, low frequencies and the
// ring-modulation oscillators.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sid/oscillator_steps.h"
#include "synth_fixture.h"

namespace sid {

namespace {

/// The kind of the routine a voice's chunk set-up chose, by the index ranges
/// of the routine table: standard routines first, then ring, then ring-pulse.
OscillatorKind kind_of(const SidVoice& v) {
  if (v.oscillator_index < oscillator_steps::kRingIndex) return OscillatorKind::kStandard;
  if (v.oscillator_index < oscillator_steps::kRingPulseIndex) return OscillatorKind::kRing;
  return OscillatorKind::kRingPulse;
}

constexpr uint32_t kMask = 0x0FFFFFFF;

int clamp8(int x) {
  return std::clamp(x, -128, 127);
}

/// The phase a routine used for its value, recovered from the advanced one.
uint32_t whole_before(const PeriodOscillator& x) {
  return ((x.phase - x.step) & kMask) >> 16;
}

TEST(Oscillator, SawtoothAt7493AlternatesPeriodsOf50And51) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21);
  rig.begin_chunk();
  SidVoice& v = rig.voice(0);
  EXPECT_EQ(v.main.period_whole, 50u);
  EXPECT_EQ(v.main.period_fraction, 7224u);
  EXPECT_EQ(v.main.short_step, 5367398u);
  EXPECT_EQ(v.main.long_step, 5262155u);

  // Period k lasts 51 samples exactly when adding 7224 for it carries out of
  // 16 bits.
  uint32_t fraction = 0;
  uint32_t phase = 0;
  uint32_t step = 0;
  int long_periods = 0;
  int periods = 0;
  for (int sample = 0; sample < 22050; ++sample) {
    const bool starts = v.main.samples_left == 0;
    if (starts) {
      fraction += 7224;
      const bool carry = fraction >= 65536;
      fraction &= 0xFFFF;
      step = carry ? 5262155 : 5367398;
      ++periods;
      if (carry) ++long_periods;
    }
    const int8_t value = rig.step_wave(0);
    ASSERT_EQ(value, (static_cast<int>(phase >> 16) >> 4) - 128) << sample;
    phase = (phase + step) & kMask;
    ASSERT_EQ(v.main.phase, phase) << sample;
    if (starts) {
      ASSERT_EQ(v.main.step, step);
      ASSERT_EQ(v.main.samples_left + 1, step == 5262155 ? 51u : 50u) << sample;
    }
  }
  // 22050 samples of 50.11 are 440.03 periods; one in about nine is long.
  EXPECT_EQ(periods, 441);
  EXPECT_EQ(long_periods, 48);
}

TEST(Oscillator, CombinedWaveformsAreTheBitwiseAnd) {
  struct Case {
    uint8_t control;
    uint16_t pulse_width;
    uint32_t phase;
    int expected;
  };
  const Case cases[] = {
      {0x31, 0, 0, -128},                                  // triangle and sawtooth: -128 AND -128
      {0x31, 0, 2048, 0},                                  // 127 AND 0
      {0x31, 0, 3000, 8},                                  // 8 AND 59
      {0x31, 0, 3500, 74},                                 // -54 AND 90
      {0x41, 0, 0, -128},                                  // pulse width 0: -128 throughout
      {0x41, 0, 4000, -128},     {0x41, 2048, 2047, 127},  // square wave
      {0x41, 2048, 2048, -128},  {0x41, 0xFFF, 4094, 127},
      {0x41, 0xFFF, 4095, -128}, {0x51, 2048, 1000, 125},  // -3 AND +127
      {0x51, 2048, 3000, 0},                               // 8 AND -128
      {0x61, 0xFFF, 3500, 90},                             // 90 AND 127
      {0x61, 100, 3500, 0},                                // 90 AND -128
      {0x71, 0xFFF, 3500, 74},   {0x21, 0, 1000, -66},     // sawtooth alone
      {0x11, 0, 3000, 8},                                  // triangle alone
      {0x01, 0, 1000, 0},                                  // no waveform
  };
  for (const Case& c : cases) {
    SynthRig rig;
    rig.set_voice(0, 7493, c.pulse_width, c.control);
    rig.begin_chunk();
    SidVoice& v = rig.voice(0);
    v.main.samples_left = 10;
    v.main.step = 5367398;
    v.main.phase = (c.phase << 16) | 0x1234;
    EXPECT_EQ(rig.step_wave(0), c.expected)
        << std::hex << int{c.control} << std::dec << " " << c.phase;
    const uint32_t advanced = c.control == 0x01 ? (c.phase << 16) | 0x1234
                                                : (((c.phase << 16) | 0x1234) + 5367398) & kMask;
    EXPECT_EQ(v.main.phase, advanced);
    EXPECT_EQ(v.main.samples_left, 9u);
  }
}

TEST(Oscillator, NoiseStepsThroughTheNoiseTable) {
  SynthRig rig;
  rig.set_voice(0, 40017, 0, 0x81);  // one table byte per sample
  rig.set_voice(1, 20000, 0, 0xA1);  // noise AND sawtooth
  rig.begin_chunk();
  const auto& noise = rig.synth->tables.noise_table;
  EXPECT_EQ(rig.voice(0).noise_step, 65536u);
  const uint32_t half_step = (20000u << 16) / 40017u;
  EXPECT_EQ(rig.voice(1).noise_step, half_step);
  for (uint32_t k = 0; k < 20000; ++k) {
    ASSERT_EQ(static_cast<uint8_t>(rig.step_wave(0)), noise[k & 0x3FFF]) << k;
    const uint32_t saw_phase = rig.voice(1).main.phase >> 16;
    const uint8_t expected =
        noise[((k * half_step) >> 16) & 0x3FFF] & static_cast<uint8_t>((saw_phase >> 4) - 128);
    ASSERT_EQ(static_cast<uint8_t>(rig.step_wave(1)), expected) << k;
  }
}

TEST(Oscillator, FrequencyBelow16GivesZeroAndNeverSyncs) {
  for (uint16_t frequency : {uint16_t{15}, uint16_t{0}}) {
    SynthRig rig;
    rig.set_voice(0, 5000, 0, 0x81);
    rig.set_voice(1, 1000, 0, 0x23);  // sawtooth with the sync bit
    rig.begin_chunk();
    for (int i = 0; i < 100; ++i) {
      rig.step_wave(0);
      rig.step_wave(1);
    }
    ASSERT_NE(rig.voice(0).noise_position, 0u);
    rig.set_voice(0, frequency, 0, 0x81);
    rig.begin_chunk();
    EXPECT_EQ(rig.voice(0).noise_position, 0u);
    uint32_t phase = rig.voice(1).main.phase;
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(rig.step_wave(0), 0);
      const uint32_t left = rig.voice(1).main.samples_left;
      rig.step_wave(1);
      if (left != 0) {  // no sync: voice 2 goes on stepping
        phase = (phase + rig.voice(1).main.step) & kMask;
        ASSERT_EQ(rig.voice(1).main.phase, phase) << i;
      }
      phase = rig.voice(1).main.phase;
    }
    EXPECT_EQ(rig.voice(0).noise_position, 0u);
  }
  SynthRig high(44100);
  high.set_voice(0, 16, 0, 0x21);
  high.begin_chunk();
  EXPECT_EQ(high.voice(0).main.period_whole, 46934u);
  EXPECT_EQ(high.voice(0).main.long_step, division_table(*high.synth)[46935]);
}

TEST(Oscillator, TestBitSyncsTheTargetAtEverySample) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x09);  // test bit
  rig.set_voice(1, 3000, 0, 0x23);  // sawtooth synced to voice 1
  rig.begin_chunk();
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(rig.step_wave(0), 0);
    EXPECT_EQ(rig.voice(0).main.samples_left, 0u);
    EXPECT_EQ(rig.voice(1).main.samples_left, 0u);
    EXPECT_EQ(rig.voice(1).main.phase >> 16, 0u);
    EXPECT_EQ(rig.step_wave(1), -128) << i;  // always the phase-0 value
  }
  // Without the sync bit the target runs free.
  rig.set_voice(1, 3000, 0, 0x21);
  rig.begin_chunk();
  int rising = 0;
  for (int i = 0; i < 50; ++i) {
    rig.step_wave(0);
    if (rig.step_wave(1) > -128) ++rising;
  }
  EXPECT_GT(rising, 40);
}

TEST(Oscillator, HardSyncRestartsTheTargetAtEachPeriodStart) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21);
  rig.set_voice(1, 10000, 0, 0x23);
  rig.set_voice(2, 2000, 0, 0x21);
  rig.begin_chunk();
  int syncs = 0;
  for (int i = 0; i < 2000; ++i) {
    const bool starts = rig.voice(0).main.samples_left == 0;
    rig.step_wave(0);
    const int8_t target = rig.step_wave(1);
    if (starts) {
      ++syncs;
      ASSERT_EQ(target, -128) << i;
      // The restarted target period has just begun.
      ASSERT_EQ(rig.voice(1).main.samples_left + 1,
                rig.voice(1).main.step == rig.voice(1).main.short_step
                    ? rig.voice(1).main.period_whole
                    : rig.voice(1).main.period_whole + 1);
    }
    rig.step_wave(2);
  }
  EXPECT_EQ(syncs, 40);  // 2000 samples of 50.11
}

TEST(Oscillator, OnlyAWaveformChangeRestartsThePeriod) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0x800, 0x21);
  rig.begin_chunk();
  for (int i = 0; i < 10; ++i) rig.step_wave(0);
  ASSERT_EQ(rig.voice(0).main.samples_left, 40u);
  rig.set_voice(0, 7000, 0x400, 0x21);  // frequency and pulse width only
  rig.begin_chunk();
  EXPECT_EQ(rig.voice(0).main.samples_left, 40u);
  EXPECT_EQ(rig.voice(0).main.period_whole, 53u);  // 375476 / 7000
  rig.set_voice(0, 7000, 0x400, 0x41);             // sawtooth to pulse
  rig.begin_chunk();
  EXPECT_EQ(rig.voice(0).main.samples_left, 0u);
}

TEST(Oscillator, RingStartsWithHalfPeriodPhaseOffsets) {
  SynthRig rig(44100);
  rig.set_voice(0, 200, 0, 0x15);  // triangle with ring modulation
  rig.set_voice(2, 100, 0, 0x00);  // the ring source of voice 1
  rig.begin_chunk();
  SidVoice& v = rig.voice(0);
  EXPECT_EQ(kind_of(v), OscillatorKind::kRing);
  EXPECT_EQ(v.sum_osc.period_whole, 2503u);   // 750952 / 300
  EXPECT_EQ(v.diff_osc.period_whole, 7509u);  // 750952 / 100
  // First sample: the sum phase starts at 2503 >> 1 = 1251, the difference
  // phase at 7509 >> 1 = 3754: triangle 28 plus half of -86.
  EXPECT_EQ(rig.step_wave(0), 28 - 43);
  for (int i = 0; i < 30000; ++i) {
    const int8_t value = rig.step_wave(0);
    const int8_t t1 = kTriangleWave[whole_before(v.sum_osc)];
    const int8_t t2 = kTriangleWave[whole_before(v.diff_osc)];
    ASSERT_EQ(value, clamp8(t1 + (t2 >> 1))) << i;
  }
}

TEST(Oscillator, RingWithEqualFrequenciesFreezesTheDifferenceOscillator) {
  SynthRig rig;
  rig.set_voice(0, 3000, 0, 0x15);
  rig.set_voice(2, 2000, 0, 0x00);
  rig.begin_chunk();
  for (int i = 0; i < 100; ++i) rig.step_wave(0);
  SidVoice& v = rig.voice(0);
  const uint32_t last_step = v.diff_osc.step;
  const uint32_t left = v.diff_osc.samples_left;
  ASSERT_GT(left, 0u);

  rig.set_voice(2, 3000, 0, 0x00);
  rig.begin_chunk();
  EXPECT_EQ(v.diff_osc.period_whole, 0u);
  EXPECT_EQ(v.diff_osc.period_fraction, 0u);
  EXPECT_EQ(v.diff_osc.phase & 0xFFFF, 0u);
  // The current period runs out with the old step...
  for (uint32_t i = 0; i < left; ++i) {
    const uint32_t before = v.diff_osc.phase;
    rig.step_wave(0);
    ASSERT_EQ(v.diff_osc.phase, (before + last_step) & kMask);
  }
  // ...then no period starts and the phase moves by the step's whole part.
  for (int i = 0; i < 500; ++i) {
    const uint32_t before = v.diff_osc.phase;
    const int8_t value = rig.step_wave(0);
    ASSERT_EQ(v.diff_osc.samples_left, 0u);
    ASSERT_EQ(v.diff_osc.phase, ((before & 0xFFFF0000) + (last_step & 0xFFFF0000)) & kMask);
    const int8_t t1 = kTriangleWave[whole_before(v.sum_osc)];
    const int8_t t2 = kTriangleWave[before >> 16];
    ASSERT_EQ(value, clamp8(t1 + (t2 >> 1))) << i;
  }
}

TEST(Oscillator, RingPulseAndsThePulseAndKeepsTheLastWholeStepBelow16) {
  SynthRig rig;
  rig.set_voice(0, 1000, 0x800, 0x55);  // triangle, ring, pulse
  rig.set_voice(2, 700, 0, 0x00);
  rig.begin_chunk();
  SidVoice& v = rig.voice(0);
  EXPECT_EQ(kind_of(v), OscillatorKind::kRingPulse);
  for (int i = 0; i < 3000; ++i) {
    const int8_t value = rig.step_wave(0);
    const int8_t t1 = kTriangleWave[whole_before(v.sum_osc)];
    const int8_t t2 = kTriangleWave[whole_before(v.diff_osc)];
    const uint8_t pulse = whole_before(v.main) < 0x800 ? 0x7F : 0x80;
    ASSERT_EQ(static_cast<uint8_t>(value), static_cast<uint8_t>(clamp8(t1 + (t2 >> 1))) & pulse)
        << i;
  }
  const uint32_t last_step = v.main.step;
  const uint32_t left = v.main.samples_left;
  rig.set_voice(0, 10, 0x800, 0x55);
  rig.begin_chunk();
  EXPECT_EQ(v.main.period_whole, 0u);
  EXPECT_EQ(v.main.fraction_sum, 0u);
  for (uint32_t i = 0; i < left; ++i) rig.step_wave(0);
  for (int i = 0; i < 200; ++i) {
    const uint32_t before = v.main.phase;
    rig.step_wave(0);
    ASSERT_EQ(v.main.phase, ((before & 0xFFFF0000) + (last_step & 0xFFFF0000)) & kMask) << i;
  }
}

TEST(Oscillator, RingTestBitAndOtherSelections) {
  SynthRig rig;
  rig.set_voice(0, 3000, 0, 0x1D);  // triangle, ring, test
  rig.set_voice(2, 2000, 0, 0x00);
  rig.begin_chunk();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(rig.step_wave(0), 0);
    EXPECT_EQ(rig.voice(0).sum_osc.samples_left, 0u);
    EXPECT_EQ(rig.voice(0).diff_osc.samples_left, 0u);
  }
  rig.set_voice(0, 3000, 0, 0x35);  // triangle and sawtooth with ring: 0
  rig.begin_chunk();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rig.step_wave(0), 0);
}

}  // namespace

namespace {

TEST(Oscillator, RingPhaseOffsetsFollowTheirOwnPeriodStarts) {
  // Voice 1 at 1000 against voice 3 at 700, 22050 Hz: main period 375.48
  // samples, sum (1700) 220.87, difference (300) 1251.59. The ring's sum
  // phase jumps by half of its own new period, the ring-pulse's by half of
  // the main (pulse) period; the difference phase always by half of its own.
  struct Case {
    uint8_t control;
    OscillatorKind kind;
    uint32_t first_sum_whole;  // 220 >> 1 for ring, 375 >> 1 for ring-pulse
  };
  const Case cases[] = {{0x15, OscillatorKind::kRing, 110},
                        {0x55, OscillatorKind::kRingPulse, 187}};
  for (const Case& c : cases) {
    SynthRig rig;
    rig.set_voice(0, 1000, 0x800, c.control);
    rig.set_voice(2, 700, 0, 0x00);
    rig.begin_chunk();
    SidVoice& v = rig.voice(0);
    ASSERT_EQ(kind_of(v), c.kind);
    const bool pulse = c.kind == OscillatorKind::kRingPulse;
    int main_starts = 0;
    int sum_starts = 0;
    int diff_starts = 0;
    for (int i = 0; i < 6000; ++i) {
      const uint32_t main_before = v.main.phase;
      const uint32_t sum_before = v.sum_osc.phase;
      const uint32_t diff_before = v.diff_osc.phase;
      const bool main_start = pulse && v.main.samples_left == 0;
      const bool sum_start = v.sum_osc.samples_left == 0;
      const bool diff_start = v.diff_osc.samples_left == 0;
      rig.step_wave(0);
      if (i == 0) {
        ASSERT_EQ(whole_before(v.sum_osc), c.first_sum_whole);
        ASSERT_EQ(whole_before(v.diff_osc), 1251u >> 1);
      }
      // n of a period that started here is samples_left + 1 after the step.
      const uint32_t sum_offset = pulse ? (main_start ? (v.main.samples_left + 1) >> 1 : 0)
                                        : (sum_start ? (v.sum_osc.samples_left + 1) >> 1 : 0);
      const uint32_t diff_offset = diff_start ? (v.diff_osc.samples_left + 1) >> 1 : 0;
      ASSERT_EQ(v.sum_osc.phase, (sum_before + (sum_offset << 16) + v.sum_osc.step) & kMask) << i;
      ASSERT_EQ(v.diff_osc.phase, (diff_before + (diff_offset << 16) + v.diff_osc.step) & kMask)
          << i;
      if (pulse) {
        ASSERT_EQ(v.main.phase, (main_before + v.main.step) & kMask) << i;
      }
      main_starts += main_start;
      sum_starts += sum_start;
      diff_starts += diff_start;
    }
    EXPECT_EQ(sum_starts, 28);               // 6000 / 220.87, rounded up
    EXPECT_EQ(diff_starts, 5);               // 6000 / 1251.59, rounded up
    EXPECT_EQ(main_starts, pulse ? 16 : 0);  // 6000 / 375.48, rounded up
  }
}

TEST(Oscillator, HardSyncResetsAllThreeOscillatorsOfARingTarget) {
  // Voice 2 plays a ring-modulated triangle (source voice 1) with its sync
  // bit set; every period start of voice 1 restarts voice 2's main, sum and
  // difference periods and sets their whole phases to 0, keeping fractions.
  // Voice 2 at 3000 with voice 1 at 7493: sum 10493 (35.9 samples),
  // difference 4493 (83.6 samples).
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21);
  rig.set_voice(1, 3000, 0, 0x17);
  rig.begin_chunk();
  SidVoice& target = rig.voice(1);
  int syncs = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool starts = rig.voice(0).main.samples_left == 0;
    const uint32_t fractions[] = {target.main.phase & 0xFFFF, target.sum_osc.phase & 0xFFFF,
                                  target.diff_osc.phase & 0xFFFF};
    rig.step_wave(0);
    if (starts) {
      ++syncs;
      const PeriodOscillator* oscillators[] = {&target.main, &target.sum_osc, &target.diff_osc};
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(oscillators[k]->samples_left, 0u) << i << " " << k;
        ASSERT_EQ(oscillators[k]->phase, fractions[k]) << i << " " << k;
      }
    }
    rig.step_wave(1);
    if (starts) {
      // Both ring oscillators started from phase 0 plus half their period.
      const uint32_t sum_n = target.sum_osc.samples_left + 1;
      const uint32_t diff_n = target.diff_osc.samples_left + 1;
      ASSERT_TRUE(sum_n == 35 || sum_n == 36) << i;
      ASSERT_TRUE(diff_n == 83 || diff_n == 84) << i;
      ASSERT_EQ(whole_before(target.sum_osc), sum_n >> 1) << i;
      ASSERT_EQ(whole_before(target.diff_osc), diff_n >> 1) << i;
    }
    rig.step_wave(2);
  }
  EXPECT_EQ(syncs, 60);  // 3000 samples of 50.11, rounded up
}

}  // namespace

}  // namespace sid
