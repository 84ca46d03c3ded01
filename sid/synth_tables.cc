// Builds the synthesizer's run tables from the output frequency and the
// stereo mode. The two envelope curves are computed once in double precision
// and stored as bytes; everything else is integer arithmetic.
#include "sid/synth_tables.h"

#include <algorithm>
#include <cmath>

#include "c64/fourth_voice_registers.h"

namespace sid {

namespace {

uint32_t step_for_samples(uint32_t samples) {
  // 2400 curve positions in `samples` samples, 16.16; a step count below 1
  // cannot come from a valid output frequency but must not divide by zero.
  return (kCurveLength * 65536u) / std::max<uint32_t>(samples, 1);
}

void build_curves(SynthTables& t) {
  for (uint32_t i = 0; i < kCurveLength; ++i) {
    const double x = static_cast<double>(i) / kCurveLength;
    t.attack_curve[i] = static_cast<uint8_t>(std::floor(255.0 * (1.0 - std::exp(-10.0 * x))));
    t.decay_curve[i] =
        static_cast<uint8_t>(std::min(255.0, std::floor(256.0 * std::exp(-6.0 * x))));
  }
  t.attack_curve[kCurveLength - 1] = 255;
}

void build_positions(const std::array<uint8_t, kCurveLength>& curve,
                     std::array<uint16_t, 256>& positions) {
  positions.fill(kCurveLength - 1);
  for (uint32_t i = kCurveLength; i-- > 0;) positions[curve[i]] = static_cast<uint16_t>(i);
}

}  // namespace

void fill_division_table(std::span<uint32_t> division_table) {
  division_table[0] = 0;
  for (uint32_t i = 1; i < kDivisionEntries; ++i) division_table[i] = kPhaseSpan / i;
}

PeriodSteps period_steps(std::span<const uint32_t> division_table, uint32_t period_whole) {
  if (period_whole + 1 < kDivisionEntries) {
    return {division_table[period_whole], division_table[period_whole + 1]};
  }
  if (period_whole < kDivisionEntries) {
    return {division_table[period_whole], kPhaseSpan / kDivisionEntries};
  }
  const uint32_t step = kPhaseSpan / period_whole;
  return {step, step};
}

void build_synth_tables(SynthTables& t, uint16_t output_frequency, StereoMode stereo_mode) {
  build_curves(t);
  build_positions(t.attack_curve, t.attack_position);
  build_positions(t.decay_curve, t.decay_position);

  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t level = 0; level < 256; ++level) {
      t.volume_table[k][level] = static_cast<uint8_t>(level * kLevelTable[k] / 255);
    }
  }

  // Mono and stereo mode 3 mix four voices of -32..31; stereo mode 1 gives
  // each SID voice twice that amplitude.
  const int amplitude_shift = stereo_mode == StereoMode::kSingleChannel ? 1 : 2;
  for (int e = 0; e < 256; ++e) {
    for (int s = -128; s < 128; ++s) {
      const int q = s * e / 255;  // C++ division truncates toward zero
      t.voice_amplitude[e][static_cast<uint8_t>(s)] = static_cast<int8_t>(q >> amplitude_shift);
    }
  }

  for (uint32_t n = 0; n < 16; ++n) {
    t.attack_steps[n] = step_for_samples(kEnvelopeTimes[n] * output_frequency / 1000);
    t.release_steps[n] = step_for_samples(kEnvelopeTimes[16 + n] * output_frequency / 1000);
  }

  for (int x = -256; x < 256; ++x) {
    t.clip_table[x + 256] = static_cast<int8_t>(std::clamp(x, -128, 127));
  }
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t j = 0; j < 64; ++j) t.tone_rows[r][j] = c64::kToneRamp[(j * r) & 15];
  }
  for (int w = 0; w <= 16; ++w) {
    for (int s = -128; s < 128; ++s) {
      t.weight_table[w][static_cast<uint8_t>(s)] = static_cast<int8_t>(s * 16 * w / 256);
    }
  }

  uint32_t x = kNoiseSeed;
  for (uint8_t& byte : t.noise_table) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x >> 24);
  }
}

}  // namespace sid
