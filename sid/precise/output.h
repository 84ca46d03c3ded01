// The end of the precise renderer's signal path, at the output rate:
//  1. the C64's output stage: a first-order high-pass at 16 Hz (removes the
//     DC of the mix, including the 6581's volume-dependent offset) and a
//     first-order low-pass at 16 kHz. The high-pass is y = a (y1 + x - x1)
//     with a = e^(-2 pi 16 / rate); the low-pass has its pole where the
//     analog pole maps (p = e^(-2 pi 16000 / rate)) and a zero chosen so
//     that its gain equals the analog stage's at 0 Hz and at half the
//     output rate (so it stays close to the analog curve up to 20 kHz, and
//     is nearly transparent at low rates). The stage starts settled on the
//     mix's first level: no step at the start, no DC in the file.
//  2. the saturation: the mix comes out of a fixed gain staging (engine.h:
//     three full voices of one chip, plus a headroom for the filter's
//     resonance, reach full scale), and whatever still goes beyond the
//     knee, 80 % of full scale (26,214, -1.9 dBFS), is shaped sample by
//     sample by a soft curve, as the C64's own output stage saturates:
//       |y| = knee + range x u / (1 + u),  u = (|x| - knee) / range,
//     range = 32,767 - knee. The curve follows x with slope 1 at the knee
//     and approaches 32,767 without reaching it, so nothing clips or wraps
//     and a sample below the knee is left exactly as it is: nothing moves
//     the gain of the whole mix, and the stage adds no delay.
//  3. conversion: 16-bit signed (rounded), 8-bit unsigned (dithered: see
//     dither_to_u8), or float in 16-bit units (unrounded, for measuring).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sid::precise {

/// The saturation's knee and its limit in 16-bit units.
inline constexpr float kSaturationKnee = 26214.0f;
inline constexpr float kSaturationLimit = 32767.0f;
inline constexpr double kOutputHighPassHz = 16.0;
inline constexpr double kOutputLowPassHz = 16000.0;

/// The soft saturation curve (see above).
inline float saturate(float x) {
  const float magnitude = x < 0.0f ? -x : x;
  if (magnitude <= kSaturationKnee) return x;
  constexpr float kRange = kSaturationLimit - kSaturationKnee;
  // One division, on the rare samples beyond the knee only.
  const float over = (magnitude - kSaturationKnee) * (1.0f / kRange);
  const float shaped = kSaturationKnee + kRange * (over / (1.0f + over));
  return x < 0.0f ? -shaped : shaped;
}

/// The 8-bit conversion's dither: triangular (the difference of two
/// uniform numbers, -1..+1 of the 8-bit step, white), added before the
/// rounding so that the rounding error is noise independent of the signal
/// instead of distortion. The generator is a 64-bit linear congruential
/// one (Knuth's multiplier and increment), each uniform number taken from
/// the top 32 bits of a step; it starts from the same seed at every
/// configuration, so every file and stem of a run gets the same sequence
/// (a stem stays byte for byte its muted run). A mix sample of exactly 0
/// takes no dither and draws none: silence stays exactly silent.
inline constexpr uint64_t kDitherSeed = 0x4B6F7276656E2138ull;

/// 8-bit unsigned value of a sample y in 16-bit units: round(y / 256 +
/// dither) + 128, within 0..255; advances the generator.
inline uint8_t dither_to_u8(float y, uint64_t& generator) {
  if (y == 0.0f) return 128;
  constexpr uint64_t kMultiplier = 6364136223846793005ull;
  constexpr uint64_t kIncrement = 1442695040888963407ull;
  constexpr float kUnit = 1.0f / 4294967296.0f;  // 2^-32
  generator = generator * kMultiplier + kIncrement;
  const float first = static_cast<float>(static_cast<uint32_t>(generator >> 32)) * kUnit;
  generator = generator * kMultiplier + kIncrement;
  const float second = static_cast<float>(static_cast<uint32_t>(generator >> 32)) * kUnit;
  const float scaled = y * (1.0f / 256.0f) + (first - second) + 128.0f;
  // Rounded to nearest (one instruction on the host); the clamp keeps the
  // result within 0..255.
  const float clamped = scaled < 0.0f ? 0.0f : (scaled > 255.0f ? 255.0f : scaled);
  return static_cast<uint8_t>(std::lrint(clamped));
}

struct OutputStage {
  uint32_t channels = 1;
  // Output filters, per channel.
  float high_pass_coefficient = 0.0f;
  float low_pass_pole = 0.0f;
  float low_pass_b0 = 0.0f;
  float low_pass_b1 = 0.0f;
  std::array<float, 2> high_pass_x1{};
  std::array<float, 2> high_pass_y1{};
  std::array<float, 2> low_pass_x1{};
  std::array<float, 2> low_pass_y1{};
  /// The gain before the saturation.
  float gain = 1.0f;
  /// False: the saturation is left out (for measurements of what it does).
  bool saturation = true;
  /// The dither generator's state.
  uint64_t dither = kDitherSeed;
};

/// Sets the filters for `rate` and `channels` (1 or 2), clears them and
/// seeds the dither.
void setup_output_stage(OutputStage& stage, uint32_t rate, uint32_t channels, float gain,
                        bool saturation);

/// Makes the high-pass settled on a constant input `level` per channel.
void settle_output_stage(OutputStage& stage, std::array<float, 2> level);

/// Sample formats the stage writes.
enum class SampleFormat : uint8_t { kS16, kU8, kF32 };

/// Runs `frames` frames of `mix` (per channel, `channels` planar arrays)
/// through the output filters and the saturation, clears them, and writes
/// them to `out` (interleaved) in `format`.
void run_output_stage(OutputStage& stage, float* const* mix, uint32_t frames, void* out,
                      SampleFormat format);

}  // namespace sid::precise
