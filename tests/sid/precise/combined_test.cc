// Tests of the combined waveforms: the pull rule on hand-worked bit
// patterns, the chip output that applies it, the tables kept and moved to
// new pulse widths against tables made afresh, and the harmonics of every
// combination on both models (free-running, ring-modulated, hard-synced)
// against an evaluation of the rule written here: the rule as the file
// comment of combined.h states it, applied to the waveforms of
// sid-facts' chip, integrated piece by piece over one period.
#include "sid/precise/combined.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/sid/precise/spectrum.h"
#include "tests/sid/precise/tone.h"

namespace sid::precise {
namespace {

TEST(PreciseCombined, ThePullRuleByHand) {
  // s = 3/4 (6581) or 1/2 (8580) from a neighbouring 0, halving with each
  // further bit; a 1 stays while its pull is below 1.
  struct Case {
    uint16_t bits;
    uint16_t mos6581;
    uint16_t mos8580;
  };
  const Case cases[] = {
      // No 0 to pull.
      {0xFFF, 0xFFF, 0xFFF},
      // Bit 11 alone pulls bit 10 with s < 1, bit 9 with s/2...: all stay.
      {0x7FF, 0x7FF, 0x7FF},
      // Bit 11 alone, pulled by the eleven 0s below: s (1 + 1/2 + ... +
      // 1/1024) = s (2 - 1/1024): 1.4993 on the 6581, 0.9995 on the 8580.
      {0x800, 0x000, 0x800},
      // Bits 0 and 11, each pulled by ten 0s: s (2 - 1/512).
      {0x801, 0x000, 0x801},
      // Bit 8 of $F00 is pulled by eight 0s below, s (2 - 1/128): 1.494
      // and 0.996; bit 9 by the same from one bit farther: 0.747 (6581).
      {0xF00, 0xE00, 0xF00},
      // $0F0: bit 4 is pulled by 0s 1-4 below (15/16 s) and 4-7 above
      // (15/128 s): 135/128 s, 1.58 and 1.05: it goes on both; bit 5 by 2-5
      // below (15/32 s) and 3-6 above (15/64 s): 45/64 s, 1.05 and 0.70:
      // it goes on the 6581 only; bits 6 and 7 are their mirror images.
      {0x0F0, 0x000, 0x060},
      // $3C0: bit 6: 0s 1-6 below, 63/32 s, and 4-5 above, 3/16 s: goes;
      // bit 7: 63/64 s + 3/8 s = 87/64 s (1.02, 0.68); bit 8: 63/128 s +
      // 3/4 s = 159/128 s (0.93, 0.62); bit 9: 63/256 s + 3/2 s = 447/256 s
      // (1.31, 0.87).
      {0x3C0, 0x100, 0x380},
      // Every other bit: bits 1-10 have a 0 on either side (2 s: 1.5, and
      // exactly 1, which clears), bit 11 too (s + s/4 + ... >= 1 on the
      // 6581; 2/3 on the 8580, but it is 0 here); bit 0 is pulled by the 0s
      // at distances 1, 3, ..., 11: s (1 + 1/4 + ... + 1/1024) = 1365/1024 s,
      // 4095/4096 on the 6581: it stays, by 1/4096.
      {0x555, 0x001, 0x001},
      // $AAA: bit 11 has 0s at distances 1, 3, ..., 11 below: it stays on
      // both; the others have 0s on both sides.
      {0xAAA, 0x800, 0x800},
      // $F0F: bit 3 is pulled by the four 0s above it, 15/8 s (1.41,
      // 0.94), bit 8 by the four below; bits 2 and 9 by half that.
      {0xF0F, 0xE07, 0xF0F},
      {0x000, 0x000, 0x000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pull_down(c.bits, nearest_pull(ChipModel::kMos6581)), c.mos6581)
        << std::hex << c.bits;
    EXPECT_EQ(pull_down(c.bits, nearest_pull(ChipModel::kMos8580)), c.mos8580)
        << std::hex << c.bits;
  }
}

TEST(PreciseCombined, TheChipOutputPullsCombinationsOnly) {
  // At the accumulator $F0F800: sawtooth $F0F, triangle (bit 23 set: bits
  // 22-11 inverted) $E1F ^ $FFF = $1E0, pulse with width $100 high.
  struct Case {
    uint8_t control;
    uint16_t mos6581;
    uint16_t mos8580;
  };
  const Case cases[] = {
      {kSawtoothBit, 0xF0F, 0xF0F},              // one waveform: as it is
      {kTriangleBit, 0x1E0, 0x1E0},              // one waveform: as it is
      {kSawtoothBit | kPulseBit, 0xE07, 0xF0F},  // $F0F pulled
      // $1E0 & $F0F = $100: bit 8 alone, pulled by the eight 0s below and
      // the three above: s (2 - 1/128) + s (1 + 1/2 + 1/4) >= 1 on both.
      {kTriangleBit | kSawtoothBit, 0x000, 0x000},
      // $1E0 pulled: bit 5 by the 0s 1-5 below (31/16 s) and 4-6 above
      // (7/32 s) goes on both; bit 6 by 31/32 s + 7/16 s (1.05, 0.70), bit
      // 7 by 31/64 s + 7/8 s (1.02, 0.68) and bit 8 by 31/128 s + 7/4 s
      // (1.49, 0.996) go on the 6581 only.
      {kTriangleBit | kPulseBit, 0x000, 0x1C0},
      // The noise register at its start, $7FFFF8, outputs $FC (of bits 20,
      // 18, 14, 11, 9, 5, 2 and 0, the last two are clear) as bits 11-4:
      // $FC0; AND $F0F: $F00, pulled as in the rule's test.
      {kSawtoothBit | kNoiseBit, 0xE00, 0xF00},
  };
  for (const Case& c : cases) {
    Oscillator o;
    o.control = c.control;
    o.pulse_width = 0x100;
    EXPECT_EQ(chip_output(o, 0xF0F800, 0, ChipModel::kMos6581), c.mos6581) << int{c.control};
    EXPECT_EQ(chip_output(o, 0xF0F800, 0, ChipModel::kMos8580), c.mos8580) << int{c.control};
  }
}

/// Every point of two tables, the largest difference.
double table_difference(const CombinedTable& a, const CombinedTable& b) {
  EXPECT_EQ(a.values.size(), b.values.size());
  double worst = 0.0;
  for (size_t i = 0; i < std::min(a.values.size(), b.values.size()); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(a.values[i]) - b.values[i]));
  return worst;
}

TEST(PreciseCombined, APulseWidthMovedInATableIsAsMadeAfresh) {
  // A table moved to a new pulse width takes the change of the cells in
  // between: it must equal the table made for that width (to float
  // rounding and the kernel's stop band), both ways, near the ends of the
  // range (where the cells' pulses wrap round the period) and over several
  // moves in a row. Notes up to about 500 Hz are moved in place; at 1,924
  // Hz a cell's pulse spans half the period, and the short table is made
  // again.
  struct Case {
    uint8_t control;
    uint16_t frequency;
    std::vector<uint16_t> widths;
    bool moved;
  };
  const Case cases[] = {
      {kTriangleBit | kPulseBit, 0x0280, {0x800, 0x87F, 0x8FE, 0x97D, 0x900}, true},
      {kSawtoothBit | kPulseBit, 0x0900, {0x100, 0x0C0, 0x180, 0x190}, true},
      {kTriangleBit | kSawtoothBit | kPulseBit, 0x0500, {0x010, 0x002, 0x030, 0xFF0}, true},
      {kTriangleBit | kPulseBit, 0x2000, {0xF80, 0xFF0, 0xFFF, 0xF00}, true},
      {kTriangleBit | kPulseBit, 0x8000, {0x400, 0x480, 0x500}, false},
  };
  for (const ChipModel model : {ChipModel::kMos6581, ChipModel::kMos8580}) {
    CombinedSetup setup;
    setup_combined(setup, 48000, kPalClock);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int{c.control} << " at $" << std::hex << c.frequency);
      CombinedVoice moved;
      uint32_t moves = 0;
      for (const uint16_t width : c.widths) {
        const CombinedKey key = combined_key(c.control, width, c.frequency, model, false);
        select_combined_table(setup, moved, 0, key);
        CombinedVoice fresh;
        select_combined_table(setup, fresh, 0, key);
        const CombinedTable& table = combined_table(moved, 0);
        moves = std::max(moves, table.updates);
        EXPECT_LT(table_difference(table, combined_table(fresh, 0)), 1e-4)
            << "width $" << std::hex << width;
      }
      EXPECT_EQ(moves != 0, c.moved);
    }
  }
}

TEST(PreciseCombined, AVoiceKeepsItsLastTables) {
  // Switching among up to kCombinedCacheEntries keys finds each table as it
  // was made; the least recently used one gives way to a new key.
  CombinedSetup setup;
  setup_combined(setup, 48000, kPalClock);
  CombinedVoice voice;
  std::vector<CombinedKey> keys;
  for (uint32_t i = 0; i < kCombinedCacheEntries; ++i) {
    keys.push_back(combined_key(kTriangleBit | kPulseBit, static_cast<uint16_t>(0x100 + 0x180 * i),
                                static_cast<uint16_t>(0x1000 + 0x400 * i), ChipModel::kMos6581,
                                false));
  }
  std::vector<const float*> made;
  for (const CombinedKey& key : keys) {
    select_combined_table(setup, voice, 0, key);
    made.push_back(combined_table(voice, 0).values.data());
  }
  for (size_t i = keys.size(); i-- > 0;) {
    select_combined_table(setup, voice, 0, keys[i]);
    EXPECT_TRUE(combined_selected(voice, 0, keys[i]));
    EXPECT_EQ(combined_table(voice, 0).values.data(), made[i]) << "kept " << i;
  }
  // keys[7] is now the least recently used: a new key takes its entry.
  const CombinedKey other =
      combined_key(kSawtoothBit | kPulseBit, 0x123, 0x3456, ChipModel::kMos6581, false);
  select_combined_table(setup, voice, 0, other);
  EXPECT_TRUE(combined_selected(voice, 0, other));
  for (size_t i = 0; i < keys.size(); ++i) {
    bool kept = false;
    for (const CombinedTable& table : voice.entries) kept = kept || table.key == keys[i];
    EXPECT_EQ(kept, i != keys.size() - 1) << i;
  }
}

// --- The waveform of the rule, worked out here ---

/// The rule on a 12-bit AND: each 1 keeps while the 0s pull with less than
/// 1 in total, a 0 at distance d with s / 2^(d - 1).
uint32_t pulled(uint32_t bits, double s) {
  uint32_t kept = 0;
  for (int i = 0; i < 12; ++i) {
    if (((bits >> i) & 1) == 0) continue;
    double pull = 0.0;
    for (int j = 0; j < 12; ++j) {
      if (((bits >> j) & 1) == 0) pull += s * std::ldexp(1.0, -(std::abs(i - j) - 1));
    }
    if (pull < 1.0) kept |= 1u << i;
  }
  return kept;
}

/// One voice of a pattern: its frequency and control, and what it is
/// modulated or synced by (voice 1 by voice 3, ...).
struct PatternVoice {
  uint32_t frequency = 0;
  uint8_t control = 0;
};

/// The heard voice's output (centred, -1..1) as a function of time in
/// cycles, by the continuous model: the accumulator rises linearly between
/// cycles; a hard sync resets it to 0 on the cycle the master's bit 23
/// rises; ring modulation inverts the triangle while the modulator's bit 23
/// is set.
struct Pattern {
  PatternVoice own;
  PatternVoice other;  ///< the modulator or master (frequency 0: none)
  uint16_t pulse_width = 0x800;
  double s = 0.75;
  uint32_t period = 0;  ///< cycles

  /// The accumulator of the heard voice at time t (cycles) and the other's.
  void accumulators(double t, double& own_accumulator, double& other_accumulator) const {
    other_accumulator = std::fmod(static_cast<double>(other.frequency) * t, 16777216.0);
    double start = 0.0;
    if ((own.control & kSyncBit) != 0) {
      // The last whole cycle c <= t at which the master's bit 23 rose: the
      // master's accumulator c x f reached a multiple of 2^24 plus 2^23.
      const double f = other.frequency;
      const double crossings = std::floor((f * std::floor(t) + 8388608.0) / 16777216.0);
      start = std::ceil((crossings * 16777216.0 - 8388608.0) / f);
      if (start > std::floor(t)) start -= std::ceil(16777216.0 / f);
    }
    own_accumulator = std::fmod(static_cast<double>(own.frequency) * (t - start), 16777216.0);
  }

  double value(double t) const {
    double a = 0.0, m = 0.0;
    accumulators(t, a, m);
    const uint32_t acc = static_cast<uint32_t>(a);
    const uint32_t saw = acc >> 12;
    bool invert = (acc & 0x800000) != 0;
    if ((own.control & kRingBit) != 0 && (static_cast<uint32_t>(m) & 0x800000) != 0)
      invert = !invert;
    const uint32_t triangle = ((acc >> 11) & 0xFFF) ^ (invert ? 0xFFFu : 0u);
    uint32_t bits = 0xFFF;
    if ((own.control & kTriangleBit) != 0) bits &= triangle;
    if ((own.control & kSawtoothBit) != 0) bits &= saw;
    if ((own.control & kPulseBit) != 0 && saw < pulse_width) bits = 0;
    return (static_cast<double>(pulled(bits, s)) - 2047.5) / 2047.5;
  }

  /// |c_k|, k = 1..count, of the output over one period: the value is
  /// constant between the instants where a cell (2^11 of the accumulator)
  /// ends, the other voice's bit 23 flips or a reset comes; those pieces
  /// are integrated exactly.
  std::vector<double> harmonics(int count) const {
    std::vector<double> edges{0.0, static_cast<double>(period)};
    const double p = period;
    for (double t = 0.0; t < p;) {
      // The next cell end of the heard voice from t on.
      double a = 0.0, m = 0.0;
      accumulators(t, a, m);
      const double next = (std::floor(a / 2048.0) + 1.0) * 2048.0;
      double step = (next - a) / own.frequency;
      // A reset can come first, on a whole cycle.
      if ((own.control & kSyncBit) != 0) step = std::min(step, std::floor(t) + 1.0 - t);
      t += std::max(step, 1e-9);
      if (t < p) edges.push_back(t);
    }
    if (other.frequency != 0) {
      const double half = 8388608.0 / other.frequency;
      for (double t = half; t < p; t += half) edges.push_back(t);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::complex<double>> c(static_cast<size_t>(count) + 1);
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
      const double from = edges[i], to = edges[i + 1];
      if (to - from < 1e-12) continue;
      const double v = value(0.5 * (from + to));
      for (int k = 1; k <= count; ++k) {
        const double w = 2.0 * std::numbers::pi * k / p;
        // (1/P) integral of v e^(-i w t) over [from, to).
        c[static_cast<size_t>(k)] += v * (std::polar(1.0, -w * to) - std::polar(1.0, -w * from)) /
                                     std::complex<double>(0.0, -w * p);
      }
    }
    std::vector<double> magnitude;
    for (int k = 1; k <= count; ++k) magnitude.push_back(std::abs(c[static_cast<size_t>(k)]));
    return magnitude;
  }
};

/// The amplitude of harmonic k (1..count) of a rendered second, from the
/// windowed power within 4 Hz of it.
std::vector<double> measured_harmonics(const std::vector<double>& signal, double fundamental,
                                       int count) {
  const std::vector<double> power = spectrum::power_spectrum(signal);
  std::vector<double> amplitude;
  for (int k = 1; k <= count; ++k) {
    const double f = fundamental * k;
    amplitude.push_back(std::sqrt(spectrum::band_energy(power, 1.0, f - 4.0, f + 5.0)));
  }
  return amplitude;
}

TEST(PreciseCombined, HarmonicsFollowTheRuleOnBothModels) {
  // Each case renders the combination and, as the reference, a sawtooth of
  // the pattern's period (harmonic k: 1 / (pi k) of its amplitude) through
  // the same engine, so that the kernel and the output stage cancel; the
  // combination's harmonics relative to the sawtooth's then stand against
  // the rule's worked out here. Free-running: within 0.1 dB for every
  // harmonic above 1/100 of the strongest, and the first 24 together within
  // 0.01 dB. Ring-modulated and synced, whose switches and resets are
  // corrected for value and slope only: within 0.5 dB above 1/10 of the
  // strongest, together within 0.05 dB.
  constexpr int kHarmonics = 24;
  struct Case {
    const char* name;
    PatternVoice own;
    PatternVoice other;
    /// The other voice's slot: voice 3 modulates voice 1, voice 1 syncs 2.
    bool other_is_master;
    uint16_t pulse_width;
    uint32_t period;
  };
  const Case cases[] = {
      {"$30", {0x1000, kTriangleBit | kSawtoothBit}, {}, false, 0x800, 4096},
      {"$50", {0x1000, kTriangleBit | kPulseBit}, {}, false, 0x800, 4096},
      {"$50, narrow", {0x1000, kTriangleBit | kPulseBit}, {}, false, 0xE00, 4096},
      {"$60", {0x1000, kSawtoothBit | kPulseBit}, {}, false, 0x800, 4096},
      {"$60, wide", {0x1000, kSawtoothBit | kPulseBit}, {}, false, 0x123, 4096},
      {"$70", {0x1000, kTriangleBit | kSawtoothBit | kPulseBit}, {}, false, 0x800, 4096},
      {"$30, ring-modulated",
       {0x1000, kTriangleBit | kSawtoothBit | kRingBit},
       {0x0400, kSawtoothBit},
       false,
       0x800,
       16384},
      {"$50, ring-modulated",
       {0x1000, kTriangleBit | kPulseBit | kRingBit},
       {0x0400, kSawtoothBit},
       false,
       0x600,
       16384},
      {"$60, synced",
       {0x1C40, kSawtoothBit | kPulseBit | kSyncBit},
       {0x1000, kSawtoothBit},
       true,
       0x500,
       4096},
      {"$50, synced",
       {0x2A10, kTriangleBit | kPulseBit | kSyncBit},
       {0x1000, kSawtoothBit},
       true,
       0x800,
       4096},
  };
  for (const ChipModel model : {ChipModel::kMos6581, ChipModel::kMos8580}) {
    const double s = model == ChipModel::kMos8580 ? 0.5 : 0.75;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (model == ChipModel::kMos8580 ? ", 8580" : ", 6581"));
      Tone tone{c.name, {}, {}, c.period, c.pulse_width};
      const size_t own = c.other_is_master ? 1 : 0;
      const size_t other = c.other_is_master ? 0 : 2;
      tone.frequency[own] = static_cast<uint16_t>(c.own.frequency);
      tone.control[own] = static_cast<uint8_t>(c.own.control | kGateBit);
      tone.frequency[other] = static_cast<uint16_t>(c.other.frequency);
      tone.control[other] = c.other.control;  // gate off: silent
      const uint16_t saw_frequency = static_cast<uint16_t>(16777216u / c.period);
      const Tone saw{"sawtooth", {saw_frequency, 0, 0}, {kSawtoothBit | kGateBit, 0, 0}, c.period};
      const double fundamental = static_cast<double>(kPalClock) / c.period;
      const std::vector<double> measured =
          measured_harmonics(render_tone(tone, 48000, false, model), fundamental, kHarmonics);
      const std::vector<double> reference =
          measured_harmonics(render_tone(saw, 48000, false, model), fundamental, kHarmonics);

      const Pattern pattern{c.own, c.other, c.pulse_width, s, c.period};
      const std::vector<double> expected = pattern.harmonics(kHarmonics);
      const double strongest = *std::max_element(expected.begin(), expected.end());
      const bool coupled = c.other.frequency != 0;
      const double floor = strongest / (coupled ? 10.0 : 100.0);
      double expected_energy = 0.0, measured_energy = 0.0;
      for (int k = 1; k <= kHarmonics; ++k) {
        const size_t i = static_cast<size_t>(k - 1);
        const double amplitude = measured[i] / reference[i] / (std::numbers::pi * k);
        expected_energy += expected[i] * expected[i];
        measured_energy += amplitude * amplitude;
        if (expected[i] < floor) continue;
        EXPECT_NEAR(20.0 * std::log10(amplitude / expected[i]), 0.0, coupled ? 0.5 : 0.1)
            << "harmonic " << k;
      }
      EXPECT_NEAR(10.0 * std::log10(measured_energy / expected_energy), 0.0, coupled ? 0.05 : 0.01);
    }
  }
}

}  // namespace
}  // namespace sid::precise
