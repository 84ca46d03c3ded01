// Output filters, limiter and sample conversion (see precise_output.h).
#include "sid/precise_output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sid::precise {
namespace {

// Turns float mix channels into interleaved samples. Each frame passes a high-pass and a low-pass,
// then waits in a ring while the limiter learns the peaks ahead of it, and leaves with an
// interpolated gain. Filter memory, ring and gains live in OutputStage, so a stream may be cut
// into calls of any length; setup_output_stage must run first because it sizes the ring.
constexpr uint32_t kRingBlocks = 4;

// Samples are on the 16-bit scale; there is no range check here, so callers must pass values
// already clamped.
inline int16_t to_s16(float y) {
  return static_cast<int16_t>(std::lrint(y));
}
inline int32_t to_s24(float y) {
  return static_cast<int32_t>(std::lrint(y * 256.0f));
}
inline uint8_t to_u8(float y) {
  // The clamp matters at the top: 32767 / 256 rounds to 128, and adding 128 gives 256, one too
  // many for a byte.
  const long v = std::lrint(y * (1.0f / 256.0f)) + 128;
  return static_cast<uint8_t>(std::clamp(v, 0L, 255L));
}

template <SampleFormat kFormat>
inline void store(void* out, size_t at, float y) {
  if constexpr (kFormat == SampleFormat::kS16) {
    static_cast<int16_t*>(out)[at] = to_s16(y);
  } else if constexpr (kFormat == SampleFormat::kS24In32) {
    static_cast<int32_t*>(out)[at] = to_s24(y);
  } else {
    static_cast<uint8_t*>(out)[at] = to_u8(y);
  }
}

/// The stage for one format and channel count. Per frame: output filters,
/// the frame into the ring, the block bookkeeping, and the frame two
/// blocks back out with its interpolated gain.
template <SampleFormat kFormat, uint32_t kChannels>
void run_stage(OutputStage& stage, const float* const* mix, uint32_t frames, void* out) {
  constexpr uint64_t kRingFrames = static_cast<uint64_t>(kRingBlocks) * kLimiterBlock;
  const double a = stage.high_pass_coefficient;
  const double p = stage.low_pass_pole;
  const double b0 = stage.low_pass_b0;
  const double b1 = stage.low_pass_b1;
  std::array<double, 2> hx = stage.high_pass_x1, hy = stage.high_pass_y1;
  std::array<double, 2> lx = stage.low_pass_x1, ly = stage.low_pass_y1;
  float* const ring = stage.ring.data();
  uint64_t frames_in = stage.frames_in;
  // Carried across calls, since a limiter block may begin in one call and end in another.
  float peak = stage.block_peak;
  for (uint32_t i = 0; i < frames; ++i) {
    float* slot = ring + (frames_in % kRingFrames) * kChannels;
    for (uint32_t c = 0; c < kChannels; ++c) {
      const double x = mix[c][i];
      // A constant input makes x - hx zero, so the output decays by the factor a each frame and DC
      // dies away.
      const double h = a * (hy[c] + x - hx[c]);
      hx[c] = x;
      hy[c] = h;
      const double y = b0 * h + b1 * lx[c] + p * ly[c];
      lx[c] = h;
      ly[c] = y;
      slot[c] = static_cast<float>(y);
      peak = std::max(peak, std::abs(slot[c]));
    }
    ++frames_in;
    if (frames_in % kLimiterBlock == 0) {
      // A block is complete: the boundary at its start gets its gain.
      const float limit = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
      const uint64_t block = (frames_in / kLimiterBlock - 1) % kRingBlocks;
      const float previous_gain = stage.boundary_gain[(block + kRingBlocks - 1) % kRingBlocks];
      // The gap to unity shrinks by release_factor per block: with a factor of 0.9, a gain of 0.5
      // recovers to 0.55.
      const float recovered =
          1.0f - (1.0f - previous_gain) * static_cast<float>(stage.release_factor);
      // A boundary touches two blocks, so its gain must satisfy the limits of both. Interpolating
      // between two such boundaries then never exceeds the limit of the block between them.
      stage.boundary_gain[block] = std::min({recovered, stage.last_block_limit, limit});
      stage.last_block_limit = limit;
      peak = 0.0f;
    }
    const size_t at = static_cast<size_t>(i) * kChannels;
    // Output lags input by kLimiterDelay frames; until then silence goes through store, which
    // gives 128 for kU8.
    if (frames_in <= kLimiterDelay) {
      for (uint32_t c = 0; c < kChannels; ++c) store<kFormat>(out, at + c, 0.0f);
      continue;
    }
    // The frame two blocks back: the start gains of its block and of the
    // next one are both known now.
    const uint64_t source = frames_in - 1 - kLimiterDelay;
    const uint64_t block = (source / kLimiterBlock) % kRingBlocks;
    const float start = stage.boundary_gain[block];
    const float end = stage.boundary_gain[(block + 1) % kRingBlocks];
    const float t = static_cast<float>(source % kLimiterBlock) * (1.0f / kLimiterBlock);
    const float gain = start + (end - start) * t;
    const float* frame = ring + (source % kRingFrames) * kChannels;
    for (uint32_t c = 0; c < kChannels; ++c) {
      // Catches float rounding in the gain, and keeps the conversions in range.
      store<kFormat>(out, at + c, std::clamp(frame[c] * gain, -kLimiterCeiling, kLimiterCeiling));
    }
  }
  stage.high_pass_x1 = hx;
  stage.high_pass_y1 = hy;
  stage.low_pass_x1 = lx;
  stage.low_pass_y1 = ly;
  stage.frames_in = frames_in;
  stage.block_peak = peak;
}

template <SampleFormat kFormat>
void run_format(OutputStage& stage, const float* const* mix, uint32_t frames, void* out) {
  if (stage.channels == 2) {
    run_stage<kFormat, 2>(stage, mix, frames, out);
  } else {
    run_stage<kFormat, 1>(stage, mix, frames, out);
  }
}

}  // namespace

void setup_output_stage(OutputStage& stage, uint32_t rate, uint32_t channels) {
  const double fs = static_cast<double>(rate);
  stage = OutputStage{};
  stage.channels = channels;
  stage.high_pass_coefficient = std::exp(-2.0 * std::numbers::pi * kOutputHighPassHz / fs);
  const double p = std::exp(-2.0 * std::numbers::pi * kOutputLowPassHz / fs);
  const double ratio = 0.5 * fs / kOutputLowPassHz;
  const double nyquist_gain = 1.0 / std::sqrt(1.0 + ratio * ratio);
  stage.low_pass_pole = p;
  // These two coefficients give gain (b0 + b1) / (1 - p) = 1 at DC and (b0 - b1) / (1 + p) =
  // nyquist_gain at half the rate, matching an analogue one-pole there.
  stage.low_pass_b0 = 0.5 * ((1.0 - p) + (1.0 + p) * nyquist_gain);
  stage.low_pass_b1 = 0.5 * ((1.0 - p) - (1.0 + p) * nyquist_gain);
  const double block_seconds = static_cast<double>(kLimiterBlock) / fs;
  // Applied once per block, so the recovery time in seconds doesn't depend on the rate.
  stage.release_factor = std::exp(-block_seconds / kLimiterRelease);
  stage.ring.assign(static_cast<size_t>(kRingBlocks) * kLimiterBlock * channels, 0.0f);
}

// Makes the high-pass treat `level` as its long-standing input: a first sample equal to it yields
// 0 instead of a step. Ring, gains and frame count stay as they are.
void settle_output_stage(OutputStage& stage, std::array<float, 2> level) {
  for (uint32_t c = 0; c < 2; ++c) {
    stage.high_pass_x1[c] = level[c];
    stage.high_pass_y1[c] = 0.0;
    stage.low_pass_x1[c] = 0.0;
    stage.low_pass_y1[c] = 0.0;
  }
}

void run_output_stage(OutputStage& stage, const float* const* mix, uint32_t frames, void* out,
                      SampleFormat format) {
  // The ring holds floats, so the format may differ between calls.
  switch (format) {
    case SampleFormat::kS16: run_format<SampleFormat::kS16>(stage, mix, frames, out); break;
    case SampleFormat::kS24In32: run_format<SampleFormat::kS24In32>(stage, mix, frames, out); break;
    case SampleFormat::kU8: run_format<SampleFormat::kU8>(stage, mix, frames, out); break;
  }
}

}  // namespace sid::precise
