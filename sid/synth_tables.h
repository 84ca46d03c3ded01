// The synthesizer's look-up tables: the stored waveform, level, time and
// ramp tables as constants, and the record of the tables that depend on the
// output frequency and the stereo mode, built once per run by setup_synth.
// Every per-sample product (waveform times envelope, envelope times master
// volume, value times channel weight) and every per-period phase step is a
// look-up into one of these, so the sample loops neither multiply nor divide.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sid/stereo_mode.h"

namespace sid {

/// Entries of the division table (a 200,000-byte block that setup_synth
/// obtains): period lengths in samples up to 49999 have their phase step
/// stored.
constexpr uint32_t kDivisionEntries = 50000;
/// 4095 in 16.16: a period of n samples advances the 12-bit phase by
/// kPhaseSpan / n per sample.
constexpr uint32_t kPhaseSpan = 4095u * 65536u;
/// Positions on the attack and decay curves.
constexpr uint32_t kCurveLength = 2400;
/// Entries of the noise table; the index is the noise position AND $3FFF.
constexpr uint32_t kNoiseLength = 16384;
/// The noise step is frequency / kNoiseDivisor in 16.16.
constexpr uint32_t kNoiseDivisor = 40017;

/// Sustain level for a sustain nibble, and the master-volume factor of a
/// volume nibble.
constexpr std::array<uint8_t, 16> kLevelTable = {0,   23,  41,  57,  77,  96,  114, 132,
                                                 155, 173, 187, 200, 216, 228, 241, 255};

/// Time of a full envelope curve in ms: entries 0-15 for the attack nibble,
/// 16-31 for the decay and release nibbles. The shortest decay is 8 ms,
/// longer than the 6 ms of the chip's data sheet.
constexpr std::array<uint32_t, 32> kEnvelopeTimes = {
    2, 8,  16, 24, 38,  56,  68,  80,  100, 250, 500,  800,  1000, 3000, 5000,  8000,
    8, 24, 48, 72, 114, 168, 204, 240, 300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

/// Triangle over the 12-bit phase: up from -128 at 0 to 127 at 2047, down
/// again from 127 at 2048 to -128 at 4095.
constexpr std::array<int8_t, 4096> kTriangleWave = [] {
  std::array<int8_t, 4096> wave{};
  for (int p = 0; p < 4096; ++p) {
    const int rise = p < 2048 ? p : 4095 - p;
    wave[p] = static_cast<int8_t>((rise >> 3) - 128);
  }
  return wave;
}();

/// Sawtooth over the 12-bit phase: -128 at 0 up to 127 at 4095.
constexpr std::array<int8_t, 4096> kSawtoothWave = [] {
  std::array<int8_t, 4096> wave{};
  for (int p = 0; p < 4096; ++p) wave[p] = static_cast<int8_t>((p >> 4) - 128);
  return wave;
}();

/// Seed of the xorshift32 generator (x ^= x << 13; x ^= x >> 17; x ^= x << 5,
/// each output's top byte taken) that makes the noise table. With this seed
/// every byte value occurs 47 to 86 times in the 16384 bytes, close to the
/// uniform 64.
constexpr uint32_t kNoiseSeed = 0x9E3779BDu;

/// The tables that setup_synth builds for the run's output frequency and
/// stereo mode. Signed entries are two's complement bytes; a signed value s
/// indexes a 256-entry row at static_cast<uint8_t>(s).
struct SynthTables {
  /// Attack curve position advance per sample for each attack nibble (16.16).
  std::array<uint32_t, 16> attack_steps{};
  /// The same for the decay and release nibbles.
  std::array<uint32_t, 16> release_steps{};
  /// Level at each attack position: 255 × (1 − e^(−10 i / 2400)), 255 at the end.
  std::array<uint8_t, kCurveLength> attack_curve{};
  /// Level at each decay or release position: 256 × e^(−6 i / 2400), at most 255.
  std::array<uint8_t, kCurveLength> decay_curve{};
  /// First attack position with a given level (2399 when none has it).
  std::array<uint16_t, 256> attack_position{};
  /// First decay position with a given level (2399 when none has it).
  std::array<uint16_t, 256> decay_position{};
  /// Row: master volume; column: envelope level; entry: the scaled level.
  std::array<std::array<uint8_t, 256>, 16> volume_table{};
  /// Row: scaled level; column: waveform value; entry: the voice's amplitude,
  /// -32..31 (or -64..63 in stereo mode 1).
  std::array<std::array<int8_t, 256>, 256> voice_amplitude{};
  /// Row: weight in sixteenths; column: value; entry: value × weight / 16.
  std::array<std::array<int8_t, 256>, 17> weight_table{};
  /// Index x + 256 for x = -256..255: x clamped to -128..127.
  std::array<int8_t, 512> clip_table{};
  /// Uniformly distributed random bytes, the same in every run.
  std::array<uint8_t, kNoiseLength> noise_table{};
  /// Row r, entry j: the tone ramp at (j × r) AND 15.
  std::array<std::array<int8_t, 64>, 16> tone_rows{};
};

/// Fills the 50,000-entry division table: entry 0 is 0, entry i is 4095 / i
/// in 16.16.
void fill_division_table(std::span<uint32_t> division_table);

/// The phase steps of a period of `period_whole` and `period_whole` + 1
/// samples: from the division table while the length has an entry, computed
/// beyond it (the sum and difference oscillators reach such lengths).
struct PeriodSteps {
  uint32_t short_step;
  uint32_t long_step;
};
PeriodSteps period_steps(std::span<const uint32_t> division_table, uint32_t period_whole);

/// Builds every table of `tables` for the output frequency and stereo mode.
void build_synth_tables(SynthTables& tables, uint16_t output_frequency, StereoMode stereo_mode);

}  // namespace sid
