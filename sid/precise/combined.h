// Combined waveforms: two or more of triangle, sawtooth and pulse selected
// at once (control $30, $50, $60, $70). The chip ANDs the bits of the
// selected waveforms, and then the bits pull one another towards zero, more
// on the 6581 than on the 8580. This file holds our rule for that pull and
// the band-limited tables that play the result.
//
// The pull rule. Take the 12-bit AND. Every bit that is 0 in it pulls every
// bit that is 1 towards zero, with a weight that halves with each step of
// distance: s from a neighbouring bit, s/2 from two bits away, s/4 from
// three, and so on. A 1 stays while the pull summed over all the 0s is below
// 1 and becomes 0 from 1 on; the pull is taken from the AND alone, in one
// pass (a bit it clears does not pull in turn). The strength s is 3/4 on the
// 6581 and 1/2 on the 8580; the weights are kept in 1/4096, where the sums
// are exact. A 1 between two 0s goes on both models (3/4 + 3/4, 1/2 + 1/2);
// a run of 1s loses its ends on the 6581 more readily: $F00 becomes $E00 on
// the 6581 and stays $F00 on the 8580, $0F0 becomes $000 and $060, $800
// (the top bit alone) becomes $000 and stays $800, $3C0 becomes $100 and
// $380; $7FF and $FFF stay on both. The rule applies to every combination,
// noise included; a single waveform is never pulled.
//
// The waveform. A combination of triangle, sawtooth and pulse is a function
// of the accumulator's top 13 bits (the triangle takes bits 22-11, sawtooth
// and pulse bits 23-12): a staircase of 8192 cells per period. The pulse
// gates the others: in the cells where bits 23-12 lie below the pulse width
// the AND, and so the output, is 0; above it the output is the rule applied
// to the AND of the others (of triangle and sawtooth for $70). So $50 is
// the pulled triangle, $60 the pulled sawtooth and $70 the pulled $30,
// each zero below the pulse width.
//
// Band-limited. The engine plays a combination as the staircase of the
// continuous phase (voices.h), convolved with the kernel that band-limits
// every other waveform (blep.h): harmonic k of the staircase times the
// kernel's gain at k times the tone's frequency. The staircase's harmonics
// come from its discrete Fourier transform S_k = sum over the cells i of
// v_i e^(-2 pi i k i / 8192) (v_i the centred cell values): the k-th Fourier
// coefficient is S_k / 8192 x sinc(pi k / 8192) x e^(-i pi k / 8192). For
// each combination and model (a "shape") the engine keeps S_k summed over
// the cells up to the start of each block of 64 cells, so that any pulse
// width gives the gated harmonics with at most 63 cells added; shapes do
// not depend on the rate and are built once per engine, on first use, up
// to the harmonics its notes have needed so far.
//
// A voice's table holds one period of the band-limited waveform for a band
// of frequency registers 1/16 octave wide (below 32: one register value):
// the harmonics up to K, the most for which K times the band's top stays
// below the kernel's stop band, weighted by the kernel's gain at the band's
// top, so that no harmonic of any frequency in the band reaches the stop
// band. K is at most kMaxCombinedHarmonics: for lower notes the gains are
// those of the frequency whose 512th harmonic reaches the stop band, so
// the harmonics roll off before it as they would there. An inverse FFT makes it 16 points per
// harmonic long (at least 64), and the voice reads it at each sample's phase
// with a cubic (Catmull-Rom) interpolation. Its aliases (the interpolation's
// images) lie about 90 dB down.
//
// Tables are made at a register update, and only when the shape, the pulse
// width or the band changes. Each voice keeps its last kCombinedCacheEntries
// tables, so an instrument that switches between a few waveforms, pitches
// and pulse widths frame by frame finds them made. A new pulse width of a
// table in use changes only the cells between the old and the new width:
// its table then takes the difference, those cells' change times each
// cell's band-limited pulse (the kernel over one cell, which reaches a few
// hundred cells either side), whenever that costs less than making the
// table again; the pulse is worked out once per band. So a pulse-width
// sweep costs about 500 operations per cell the width moves over, at any
// pitch. After kCombinedRefresh such updates the table is made afresh, so
// that their rounding never adds up.
//
// Ring modulation inverts the triangle while the modulator's bit 23 is set:
// a second table of the shape with the triangle inverted, between which
// the voice switches with a band-limited step, as it does at a hard-sync
// reset; those steps are corrected for their value and slope only, so the
// waveforms of these voices alias more than the free-running ones.
//
// Not band-limited: combinations with noise, which are the pulled AND
// sampled as it is at each sample.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "sid/precise/blep.h"
#include "sid/precise/chip.h"
#include "sid/precise/filter.h"

namespace sid::precise {

/// A pull of 1 in the rule's units, and the pull of a neighbouring 0 per
/// model (3/4 and 1/2); a 0 at distance d pulls that >> (d - 1).
inline constexpr uint32_t kPullUnit = 4096;
inline constexpr uint32_t kNearestPull6581 = 3072;
inline constexpr uint32_t kNearestPull8580 = 2048;

constexpr uint32_t nearest_pull(ChipModel model) {
  return model == ChipModel::kMos8580 ? kNearestPull8580 : kNearestPull6581;
}

/// The pull rule: the 12-bit AND `bits` after its 0s have pulled its 1s.
constexpr uint16_t pull_down(uint16_t bits, uint32_t nearest) {
  uint16_t kept = 0;
  for (uint32_t i = 0; i < 12; ++i) {
    if (((bits >> i) & 1u) == 0) continue;
    uint32_t pull = 0;
    for (uint32_t j = 0; j < 12; ++j) {
      if (j == i || ((bits >> j) & 1u) != 0) continue;
      pull += nearest >> ((i > j ? i - j : j - i) - 1);
    }
    if (pull < kPullUnit) kept = static_cast<uint16_t>(kept | (1u << i));
  }
  return kept;
}

/// True when the control register selects two or more waveforms.
constexpr bool combines_waveforms(uint8_t control) {
  const uint8_t waves = control & kWaveformBits;
  return (waves & (waves - 1)) != 0;
}

/// The chip's 12-bit output on a chip of `model`: waveform_output (chip.h),
/// pulled by the rule when two or more waveforms are selected.
uint16_t chip_output(const Oscillator& oscillator, uint32_t accumulator,
                     uint32_t modulator_accumulator, ChipModel model);

/// True when the voice plays from band-limited tables: two or more of
/// triangle, sawtooth and pulse, no noise.
constexpr bool uses_combined_tables(uint8_t control) {
  return combines_waveforms(control) && (control & kNoiseBit) == 0;
}

/// Cells of the staircase per period, and of a block of its prefix sums.
inline constexpr uint32_t kCombinedCells = 8192;
inline constexpr uint32_t kCombinedBlock = 64;
/// The most harmonics a table holds: below about 55 Hz at 48 kHz the
/// harmonics roll off before 20 kHz (at 40 Hz from about 12 kHz on, as the
/// kernel rolls off from 19 kHz), and the table's last harmonic is the
/// 512th.
inline constexpr uint32_t kMaxCombinedHarmonics = 512;
/// Table points per harmonic, the smallest table and the largest.
inline constexpr uint32_t kCombinedPointsPerHarmonic = 16;
inline constexpr uint32_t kMinCombinedTableLog2 = 6;
inline constexpr uint32_t kMaxCombinedTableLog2 = 13;
/// Tables a voice keeps, and pulse-width updates of a table before it is
/// made afresh.
inline constexpr uint32_t kCombinedCacheEntries = 8;
inline constexpr uint32_t kCombinedRefresh = 256;

/// The staircase of one combination and model with the pulse high, and its
/// block prefix sums (see the file comment).
struct CombinedShape {
  bool built = false;
  /// Centred cell values, -1..1 (the output with the pulse high).
  std::vector<float> high;
  /// prefix[b x (kMaxCombinedHarmonics + 1) + k]: the sum over the cells
  /// i < 64 b of (high_i + 1) e^(-2 pi i k i / 8192), for k < summed (the
  /// harmonics summed so far: as many as its tables have needed).
  std::vector<std::complex<float>> prefix;
  uint32_t summed = 0;
};

/// Shape index: model x 6 + (triangle and sawtooth bits - 1) x 2 + inverted
/// triangle.
inline constexpr uint32_t kCombinedShapes = 12;

/// What a voice's table is built for.
struct CombinedKey {
  uint8_t shape = 0;
  /// The first sawtooth value (bits 23-12) at which the pulse is high; 0
  /// without the pulse.
  uint16_t gate = 0;
  /// The frequency register's band (combined_band).
  uint16_t band = 0;
  friend bool operator==(const CombinedKey&, const CombinedKey&) = default;
};

/// One period of a band-limited combination.
struct CombinedTable {
  bool built = false;
  CombinedKey key;
  /// 32 - log2 of the table's length: the phase's shift to its index.
  uint32_t shift = 32;
  /// 2^-shift: the phase's remainder to the fraction of a point.
  float fraction_scale = 0.0f;
  /// The length in points, 2^(32 - shift).
  float points = 0.0f;
  /// The harmonics it holds.
  uint32_t harmonics = 0;
  /// values[1 + n] is point n; values[0] repeats the last point and the two
  /// after the last repeat the first two, for the interpolation.
  std::vector<float> values;
  /// The band-limited pulse of one cell for the key's band, at cell offsets
  /// -reach .. reach (pulse[reach + j]); empty until a pulse-width update
  /// needs it.
  std::vector<float> pulse;
  uint32_t pulse_reach = 0;
  /// Pulse-width updates since the table was made.
  uint32_t updates = 0;
  /// The voice's use count when it was last selected.
  uint32_t last_use = 0;
};

/// No entry selected.
inline constexpr uint8_t kNoCombinedEntry = 0xFF;

/// A voice's tables: the cache, and the ones selected for its registers
/// (entry indices; [1] has the triangle inverted, for ring modulation while
/// the modulator's bit 23 is set).
struct CombinedVoice {
  std::array<CombinedTable, kCombinedCacheEntries> entries;
  std::array<uint8_t, 2> selected{kNoCombinedEntry, kNoCombinedEntry};
  uint32_t uses = 0;
};

/// Per engine: the kernel's response at the output rate, the FFT's roots,
/// a work buffer and the shapes. Shapes are kept when the engine is
/// configured again; the rest follows the rate and clock.
struct CombinedSetup {
  bool ready = false;
  uint32_t output_rate = 0;
  uint32_t clock_hz = 0;
  BlepKernel kernel;
  /// The kernel's stop band, a fraction of the output rate.
  double stop = 0.0;
  /// response[j]: the kernel's gain at j x response_spacing of the rate.
  double response_spacing = 0.0;
  std::vector<double> response;
  /// e^(-2 pi i j / 8192), j < 8192.
  std::vector<std::complex<double>> roots;
  /// sinc(pi k / 8192) e^(-i pi k / 8192) / 8192 for k <= kMaxCombinedHarmonics.
  std::vector<std::complex<double>> cell_factor;
  std::vector<std::complex<double>> work;
  /// A pulse-width update's change per table point.
  std::vector<float> changes;
  std::array<CombinedShape, kCombinedShapes> shapes{};
};

/// Prepares the setup for an output rate and clock (cheap when unchanged;
/// the response, the roots and the work buffer are built on the first
/// call after a change).
void setup_combined(CombinedSetup& setup, uint32_t output_rate, uint32_t clock_hz);

/// The band of a frequency register (see the file comment).
uint16_t combined_band(uint16_t frequency);

/// The key of a voice's table for its control, pulse width and frequency on
/// a chip of `model`; `inverted`: the table with the triangle inverted.
CombinedKey combined_key(uint8_t control, uint16_t pulse_width, uint16_t frequency, ChipModel model,
                         bool inverted);

/// True when the voice's table `variant` (0 plain, 1 inverted) is selected
/// and made for `key`.
inline bool combined_selected(const CombinedVoice& voice, size_t variant, const CombinedKey& key) {
  const uint8_t entry = voice.selected[variant];
  return entry != kNoCombinedEntry && voice.entries[entry].key == key;
}

/// The voice's selected table `variant` (combined_selected must hold).
inline const CombinedTable& combined_table(const CombinedVoice& voice, size_t variant) {
  return voice.entries[voice.selected[variant]];
}

/// Selects the voice's table `variant` for `key`: a kept one made for it, or
/// one updated or made now (building the shape first if it is new). The
/// other variant's selection stays valid.
void select_combined_table(CombinedSetup& setup, CombinedVoice& voice, size_t variant,
                           const CombinedKey& key);

/// The table's value at `phase` (2^32 per period), by the Catmull-Rom cubic
/// through the four nearest points.
inline float combined_value(const CombinedTable& table, uint32_t phase) {
  const uint32_t index = phase >> table.shift;
  const float t =
      static_cast<float>(phase & ((uint32_t{1} << table.shift) - 1)) * table.fraction_scale;
  const float* p = table.values.data() + index;
  const float a = p[0], b = p[1], c = p[2], d = p[3];
  return b + 0.5f * t *
                 (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
}

/// The cubic's slope at `phase`, in value per period.
inline float combined_slope(const CombinedTable& table, uint32_t phase) {
  const uint32_t index = phase >> table.shift;
  const float t =
      static_cast<float>(phase & ((uint32_t{1} << table.shift) - 1)) * table.fraction_scale;
  const float* p = table.values.data() + index;
  const float a = p[0], b = p[1], c = p[2], d = p[3];
  const float per_point =
      0.5f *
      (c - a +
       t * (2.0f * (2.0f * a - 5.0f * b + 4.0f * c - d) + t * 3.0f * (3.0f * (b - c) + d - a)));
  return per_point * table.points;
}

}  // namespace sid::precise
