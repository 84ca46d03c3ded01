// Tests of the precise renderer's integer chip model: waveform outputs,
// the noise register, and the envelope generator's timing to the cycle.
// Expected values are worked out from the chip's rules by hand (the
// derivations are in the comments), or by an independent little model in
// the test (the noise register as a list of bits).
#include "sid/precise/chip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sid::precise {
namespace {

TEST(PreciseWaveform, AccumulatorAndWaveformValuesAfterGivenCycles) {
  // Frequency $1234 from accumulator 0: after n cycles the accumulator is
  // n x $1234 mod 2^24; sawtooth = bits 23-12; triangle = bits 22-11,
  // inverted while bit 23 is set.
  struct Case {
    uint32_t cycles;
    uint32_t accumulator;
    uint16_t sawtooth;
    uint16_t triangle;
  };
  const Case cases[] = {
      {1, 0x001234, 0x001, 0x002},     {100, 0x071C50, 0x071, 0x0E3},  // 100 x $1234 = $71C50
      {1000, 0x471B20, 0x471, 0x8E3},   // bits 22-11 of $471B20 = $8E3
      {14939, 0x26407C, 0x264, 0x4C8},  // $3A5B cycles
      {70000, 0x716AC0, 0x716, 0xE2D},  // 70000 x $1234 wrapped to 24 bits
  };
  for (const Case& c : cases) {
    Oscillator o;
    o.frequency = 0x1234;
    o.control = kSawtoothBit;
    advance_oscillator(o, c.cycles);
    EXPECT_EQ(o.accumulator, c.accumulator) << c.cycles;
    EXPECT_EQ(waveform_output(o, o.accumulator, 0), c.sawtooth) << c.cycles;
    o.control = kTriangleBit;
    EXPECT_EQ(waveform_output(o, o.accumulator, 0), c.triangle) << c.cycles;
  }
}

TEST(PreciseWaveform, TriangleAroundBit23AndRingModulationInversion) {
  Oscillator o;
  o.control = kTriangleBit;
  // Just below bit 23: bits 22-11 all ones -> $FFF; at bit 23 inverted -> $FFF.
  EXPECT_EQ(waveform_output(o, 0x7FF800, 0), 0xFFF);
  EXPECT_EQ(waveform_output(o, 0x800000, 0), 0xFFF);
  EXPECT_EQ(waveform_output(o, 0xFFF800, 0), 0x000);
  // $400000: bits 22-11 = $800. With ring modulation the modulator's bit 23
  // (set) inverts it to $7FF; without ring the modulator does not matter.
  EXPECT_EQ(waveform_output(o, 0x400000, 0x800000), 0x800);
  o.control = kTriangleBit | kRingBit;
  EXPECT_EQ(waveform_output(o, 0x400000, 0x800000), 0x7FF);
  EXPECT_EQ(waveform_output(o, 0x400000, 0x000000), 0x800);
  // Both bits 23 set: the inversions cancel.
  EXPECT_EQ(waveform_output(o, 0xC00000, 0x800000), 0x800);
  EXPECT_EQ(waveform_output(o, 0xC00000, 0x000000), 0x7FF);
}

TEST(PreciseWaveform, PulseCombinedTestAndHeldOutput) {
  Oscillator o;
  o.pulse_width = 0x800;
  o.control = kPulseBit;
  EXPECT_EQ(waveform_output(o, 0x7FFFFF, 0), 0x000);  // bits 23-12 = $7FF < $800
  EXPECT_EQ(waveform_output(o, 0x800000, 0), 0xFFF);  // $800 >= $800
  o.control = kPulseBit | kTestBit;
  EXPECT_EQ(waveform_output(o, 0, 0), 0xFFF);  // the test bit holds the pulse high
  // Sawtooth AND triangle at $600000: $600 & ($C00 ^ 0) = $400.
  o.control = kSawtoothBit | kTriangleBit;
  EXPECT_EQ(waveform_output(o, 0x600000, 0), 0x400);
  // Pulse AND sawtooth below the width: 0.
  o.control = kSawtoothBit | kPulseBit;
  EXPECT_EQ(waveform_output(o, 0x600000, 0), 0x000);
  EXPECT_EQ(waveform_output(o, 0x900000, 0), 0x900);
  o.control = 0;
  o.held_output = 0x5A5;
  EXPECT_EQ(waveform_output(o, 0x900000, 0), 0x5A5);
}

/// The noise register as a list of 23 bits, shifted by hand.
std::vector<uint8_t> noise_outputs_by_bits(int count) {
  std::array<int, 23> bit{};
  for (int i = 0; i < 23; ++i) bit[static_cast<size_t>(i)] = (0x7FFFF8 >> i) & 1;
  std::vector<uint8_t> outputs;
  for (int k = 0; k < count; ++k) {
    int value = 0;
    for (int b : {20, 18, 14, 11, 9, 5, 2, 0}) value = (value << 1) | bit[static_cast<size_t>(b)];
    outputs.push_back(static_cast<uint8_t>(value));
    const int fed = bit[22] ^ bit[17];
    for (int i = 22; i > 0; --i) bit[static_cast<size_t>(i)] = bit[static_cast<size_t>(i - 1)];
    bit[0] = fed;
  }
  return outputs;
}

TEST(PreciseNoise, FirstOutputsFromTheStartValue) {
  // $7FFFF8 has bits 3-22 set. As long as bits 22 and 17 are both set the
  // shifts feed zeros and the zeros climb: output bit 2 (register bit 5)
  // clears after 3 shifts, bit 3 (register 9) after 7, bit 4 (11) after 9,
  // bit 5 (14) after 12; after 15 shifts bit 17 is clear and a one comes in:
  // $780001 gives $81.
  const uint8_t expected[] = {0xFC, 0xFC, 0xFC, 0xF8, 0xF8, 0xF8, 0xF8, 0xF0, 0xF0,
                              0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, 0xC0, 0x81};
  uint32_t noise = kNoiseStart;
  for (size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(noise_output(noise), expected[k]) << "after " << k << " shifts";
    noise = clock_noise(noise);
  }
  // And the first 5000 outputs against the bit-list model.
  const std::vector<uint8_t> model = noise_outputs_by_bits(5000);
  noise = kNoiseStart;
  for (size_t k = 0; k < model.size(); ++k) {
    ASSERT_EQ(noise_output(noise), model[k]) << "after " << k << " shifts";
    noise = clock_noise(noise);
  }
}

TEST(PreciseNoise, ShiftsOnEveryBit19Rise) {
  // Frequency $8000: bit 19 ($80000) rises every $100000 / $8000 = 32 cycles,
  // first when the accumulator reaches $80000 at cycle 16.
  Oscillator o;
  o.frequency = 0x8000;
  o.control = kNoiseBit;
  advance_oscillator(o, 15);
  EXPECT_EQ(o.noise, kNoiseStart);
  advance_oscillator(o, 1);
  EXPECT_EQ(o.noise, clock_noise(kNoiseStart));
  uint32_t expected = clock_noise(kNoiseStart);
  for (int i = 0; i < 10; ++i) expected = clock_noise(expected);
  advance_oscillator(o, 320);  // ten more rises
  EXPECT_EQ(o.noise, expected);
  // The test bit holds the accumulator at 0 and resets the noise register.
  ASSERT_NE(expected, kNoiseStart);
  o.control = kNoiseBit | kTestBit;
  advance_oscillator(o, 1000);
  EXPECT_EQ(o.accumulator, 0u);
  EXPECT_EQ(o.noise, 0x7FFFF8u);
  EXPECT_EQ(bit19_rises(0x7FFFF, 0x80000), 1u);
  EXPECT_EQ(bit19_rises(0x80000, 0x17FFFF), 0u);
  EXPECT_EQ(bit19_rises(0x80000, 0x180000), 1u);
}

/// An envelope at the start of its attack with the rate counter at 0.
Envelope gated(uint8_t attack_decay, uint8_t sustain_release) {
  Envelope e;
  set_envelope_registers(e, kGateBit, attack_decay, sustain_release, false);
  return e;
}

TEST(PreciseEnvelope, AttackStepsWhenTheCounterReachesThePeriod) {
  // Rate periods 9 (rate 0), 63 (rate 2), 3907 (rate 12): from level 0
  // the level is n after n periods and 255 after 255 periods.
  for (const uint8_t rate : {uint8_t{0}, uint8_t{2}, uint8_t{12}}) {
    const uint32_t period = kRatePeriods[rate];
    Envelope e = gated(static_cast<uint8_t>(rate << 4), 0xF0);
    advance_envelope(e, period - 1);
    EXPECT_EQ(e.level, 0) << int{rate};
    advance_envelope(e, 1);
    EXPECT_EQ(e.level, 1) << int{rate};
    advance_envelope(e, 99 * period);
    EXPECT_EQ(e.level, 100) << int{rate};
    advance_envelope(e, 155 * period - 1);
    EXPECT_EQ(e.level, 254) << int{rate};
    EXPECT_EQ(e.phase, EnvelopePhase::kAttack);
    advance_envelope(e, 1);
    EXPECT_EQ(e.level, 255) << int{rate};
    EXPECT_EQ(e.phase, EnvelopePhase::kDecay);
  }
}

TEST(PreciseEnvelope, GateOnDoesNotResetTheRateCounter) {
  // Released at level 0 with the counter at 5 (rate 0: period 9): the
  // first attack step comes 4 cycles after the gate, then every 9.
  Envelope e;
  e.rate_counter = 5;
  set_envelope_registers(e, kGateBit, 0x00, 0xF0, false);
  advance_envelope(e, 3);
  EXPECT_EQ(e.level, 0);
  advance_envelope(e, 1);
  EXPECT_EQ(e.level, 1);
  advance_envelope(e, 9);
  EXPECT_EQ(e.level, 2);
}

TEST(PreciseEnvelope, DecayStepsSlowDownAt93_54_26_14_And6) {
  // Attack 0 reaches 255 after 255 x 9 cycles; decay 0 (period 9) to
  // sustain 0 then needs 1 tick per step from 255 to 94, 2 from 93, 4 from
  // 54, 8 from 26, 16 from 14 and 30 from 6: level 93 after 162 ticks,
  // 54 after 162 + 2 x 39 = 240, 26 after 240 + 4 x 28 = 352, 14 after
  // 352 + 8 x 12 = 448, 6 after 448 + 16 x 8 = 576, 0 after 576 + 30 x 6 =
  // 756. One tick before each of these the level is one higher.
  struct Case {
    uint32_t ticks;
    uint8_t level;
  };
  const Case cases[] = {{1, 254},  {161, 94}, {162, 93}, {163, 93}, {164, 92}, {239, 55},
                        {240, 54}, {243, 54}, {244, 53}, {351, 27}, {352, 26}, {359, 26},
                        {360, 25}, {447, 15}, {448, 14}, {463, 14}, {464, 13}, {575, 7},
                        {576, 6},  {605, 6},  {606, 5},  {755, 1},  {756, 0},  {2000, 0}};
  for (const Case& c : cases) {
    Envelope e = gated(0x00, 0x00);
    advance_envelope(e, 255 * 9);
    ASSERT_EQ(e.level, 255);
    advance_envelope(e, c.ticks * 9);
    EXPECT_EQ(e.level, c.level) << c.ticks << " ticks";
  }
}

TEST(PreciseEnvelope, DecayStopsAtTheSustainLevelAndReleaseGoesOnFromThere) {
  // Sustain 8 -> level 136; decay 0 from 255 reaches 136 after 119 ticks.
  Envelope e = gated(0x00, 0x80);
  advance_envelope(e, 255 * 9 + 119 * 9);
  EXPECT_EQ(e.level, 136);
  advance_envelope(e, 10000);
  EXPECT_EQ(e.level, 136);
  // Release rate 0 from 136 (k = 1 down to 94): 136 - 30 = 106 after 30
  // ticks. The counter is at 10000 mod 9 = 1 now: the first release tick
  // comes after 8 cycles.
  set_envelope_registers(e, 0x00, 0x00, 0x80, false);
  EXPECT_EQ(e.phase, EnvelopePhase::kRelease);
  advance_envelope(e, 7);
  EXPECT_EQ(e.level, 136);
  advance_envelope(e, 1 + 29 * 9);
  EXPECT_EQ(e.level, 106);
}

TEST(PreciseEnvelope, LoweringTheRateBelowTheCounterRunsItRoundFirst) {
  // Attack 15 (period 31251): after 20000 cycles the counter is 20000 and
  // the level still 0. Attack 0 (period 9) now: the counter must count up
  // to 2^15 and round to 9 first, 32768 - 20000 + 9 = 12777 cycles.
  Envelope e = gated(0xF0, 0xF0);
  advance_envelope(e, 20000);
  EXPECT_EQ(e.level, 0);
  EXPECT_EQ(e.rate_counter, 20000);
  set_envelope_registers(e, kGateBit, 0x00, 0xF0, false);
  advance_envelope(e, 12776);
  EXPECT_EQ(e.level, 0);
  advance_envelope(e, 1);
  EXPECT_EQ(e.level, 1);
  advance_envelope(e, 9);
  EXPECT_EQ(e.level, 2);
  // Raising it instead (counter below the new period) takes effect at once.
  Envelope f = gated(0x00, 0xF0);
  advance_envelope(f, 5);
  set_envelope_registers(f, kGateBit, 0x20, 0xF0, false);  // period 63
  advance_envelope(f, 57);
  EXPECT_EQ(f.level, 0);
  advance_envelope(f, 1);
  EXPECT_EQ(f.level, 1);
}

TEST(PreciseEnvelope, GateOffSeenRestartsTheAttackFromThePresentLevel) {
  // Sustaining at level 170 (nibble 10) with the gate on. A gate cleared
  // and set again (flag) restarts the attack from 170: the next tick
  // raises it. Without the flag the gate stays on and nothing changes.
  Envelope e = gated(0x00, 0xA0);
  advance_envelope(e, 255 * 9 + 85 * 9);
  ASSERT_EQ(e.level, 170);
  Envelope unchanged = e;
  set_envelope_registers(unchanged, kGateBit, 0x00, 0xA0, false);
  advance_envelope(unchanged, 9);
  EXPECT_EQ(unchanged.level, 170);
  EXPECT_EQ(unchanged.phase, EnvelopePhase::kDecay);
  set_envelope_registers(e, kGateBit, 0x00, 0xA0, true);
  EXPECT_EQ(e.phase, EnvelopePhase::kAttack);
  EXPECT_EQ(e.level, 170);
  advance_envelope(e, 9);
  EXPECT_EQ(e.level, 171);
  // With the gate off at the update the flag means only the release.
  Envelope g = gated(0x00, 0xA0);
  advance_envelope(g, 255 * 9);
  set_envelope_registers(g, 0x00, 0x00, 0xA0, true);
  EXPECT_EQ(g.phase, EnvelopePhase::kRelease);
}

TEST(PreciseEnvelope, AttackFromAReleasedLevelAndFromFullLevel) {
  // Release 0 from 255 to 200 (55 ticks, k = 1), then gate on: the attack
  // goes up from 200.
  Envelope e = gated(0x00, 0xF0);
  advance_envelope(e, 255 * 9);
  set_envelope_registers(e, 0x00, 0x00, 0xF0, false);
  advance_envelope(e, 55 * 9);
  ASSERT_EQ(e.level, 200);
  set_envelope_registers(e, kGateBit, 0x00, 0xF0, false);
  advance_envelope(e, 9);
  EXPECT_EQ(e.level, 201);
  // A gate-on at level 255 goes straight on to decay.
  Envelope f = gated(0x00, 0x00);
  advance_envelope(f, 255 * 9);
  set_envelope_registers(f, 0x00, 0x00, 0x00, false);
  set_envelope_registers(f, kGateBit, 0x00, 0x00, false);
  EXPECT_EQ(f.phase, EnvelopePhase::kDecay);
  advance_envelope(f, 9);
  EXPECT_EQ(f.level, 254);
}

}  // namespace
}  // namespace sid::precise
