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
//  2. the limiter: where the mix would pass full scale it lowers the gain
//     instead of clipping or wrapping. It works on blocks of 32 frames with
//     one block of look-ahead: each block's peak (over both channels) sets
//     the largest gain that keeps it within the ceiling, and the gain moves
//     linearly within each block between values at the block boundaries
//     that respect the blocks on both sides, so no sample ever exceeds the
//     ceiling of 32,000 (about -0.2 dBFS; output never reaches the 16-bit
//     extremes). After a peak the gain recovers with a time constant of
//     50 ms. Below the ceiling it does nothing. It delays the signal by 64
//     frames.
//  3. conversion: 16-bit signed (rounded), 24-bit in int32 (x 256,
//     rounded), or 8-bit unsigned = round(y / 256) + 128.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sid::precise {

/// The limiter's ceiling in 16-bit units.
inline constexpr float kLimiterCeiling = 32000.0f;
/// Frames per limiter block; the limiter's delay is two blocks.
inline constexpr uint32_t kLimiterBlock = 32;
inline constexpr uint32_t kLimiterDelay = 2 * kLimiterBlock;
inline constexpr double kLimiterRelease = 0.050;
inline constexpr double kOutputHighPassHz = 16.0;
inline constexpr double kOutputLowPassHz = 16000.0;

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
  // Limiter.
  float release_factor = 0.0f;
  /// Ring of 4 blocks of frames (channels interleaved) waiting for output.
  std::vector<float> ring;
  /// Frames taken in so far (the ring position is this modulo 4 blocks).
  uint64_t frames_in = 0;
  /// Peak of the block being filled.
  float block_peak = 0.0f;
  /// Gain at the start of each of the 4 ring blocks (valid once the block
  /// after it is complete).
  std::array<float, 4> boundary_gain{1.0f, 1.0f, 1.0f, 1.0f};
  /// Largest gain the most recently completed block allows.
  float last_block_limit = 1.0f;
};

/// Sets the filters and the limiter for `rate` and `channels` (1 or 2) and
/// clears them.
void setup_output_stage(OutputStage& stage, uint32_t rate, uint32_t channels);

/// Makes the high-pass settled on a constant input `level` per channel.
void settle_output_stage(OutputStage& stage, std::array<float, 2> level);

/// Sample formats the stage writes.
enum class SampleFormat : uint8_t { kS16, kS24In32, kU8 };

/// Runs `frames` frames of `mix` (per channel, `channels` planar arrays)
/// through the output filters and the limiter, clears them, and writes
/// `frames` delayed frames to `out` (interleaved) in `format`.
void run_output_stage(OutputStage& stage, float* const* mix, uint32_t frames, void* out,
                      SampleFormat format);

}  // namespace sid::precise
