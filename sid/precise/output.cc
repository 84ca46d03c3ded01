// Output filters, limiter and sample conversion (see output.h).
#include "sid/precise/output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sid::precise {
namespace {

constexpr uint32_t kRingBlocks = 4;

/// Rounds to the nearest integer (ties to even).
inline int32_t round_to_int(float y) {
#if defined(__SSE__)
  return _mm_cvtss_si32(_mm_set_ss(y));
#else
  return static_cast<int32_t>(std::lrint(y));
#endif
}

template <SampleFormat kFormat>
inline void store(void* out, size_t at, float y) {
  if constexpr (kFormat == SampleFormat::kS16) {
    static_cast<int16_t*>(out)[at] = static_cast<int16_t>(round_to_int(y));
  } else if constexpr (kFormat == SampleFormat::kS24In32) {
    static_cast<int32_t*>(out)[at] = round_to_int(y * 256.0f);
  } else {
    static_cast<uint8_t*>(out)[at] =
        static_cast<uint8_t>(std::clamp(round_to_int(y * (1.0f / 256.0f)) + 128, 0, 255));
  }
}

/// The stage for one format and channel count. It goes through the frames
/// in pieces that end at limiter block boundaries: each piece is filtered
/// into the ring, and the frames two blocks back at the same positions
/// (all in one block, so under one gain ramp) go out.
template <SampleFormat kFormat, uint32_t kChannels>
void run_stage(OutputStage& stage, float* const* mix, uint32_t frames, void* out) {
  constexpr uint32_t kRingFrames = kRingBlocks * kLimiterBlock;
  float* const ring = stage.ring.data();
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t position = static_cast<uint32_t>(stage.frames_in % kLimiterBlock);
    const uint32_t take = std::min(kLimiterBlock - position, frames - done);
    const uint32_t slot = static_cast<uint32_t>(stage.frames_in % kRingFrames);
    // Output filters into the ring, the channels side by side.
    float peak = stage.block_peak;
    {
      const float a = stage.high_pass_coefficient;
      const float p = stage.low_pass_pole;
      const float b0 = stage.low_pass_b0;
      const float b1 = stage.low_pass_b1;
      std::array<float, kChannels> hx, hy, lx, ly;
      std::array<float*, kChannels> x;
      for (uint32_t c = 0; c < kChannels; ++c) {
        hx[c] = stage.high_pass_x1[c];
        hy[c] = stage.high_pass_y1[c];
        lx[c] = stage.low_pass_x1[c];
        ly[c] = stage.low_pass_y1[c];
        x[c] = mix[c] + done;
      }
      float* r = ring + static_cast<size_t>(slot) * kChannels;
      for (uint32_t i = 0; i < take; ++i) {
        for (uint32_t c = 0; c < kChannels; ++c) {
          const float input = x[c][i];
          x[c][i] = 0.0f;
          const float h = a * (hy[c] + input - hx[c]);
          hx[c] = input;
          hy[c] = h;
          const float y = b0 * h + b1 * lx[c] + p * ly[c];
          lx[c] = h;
          ly[c] = y;
          r[i * kChannels + c] = y;
        }
      }
      for (uint32_t i = 0; i < take * kChannels; ++i) peak = std::max(peak, std::abs(r[i]));
      for (uint32_t c = 0; c < kChannels; ++c) {
        stage.high_pass_x1[c] = hx[c];
        stage.high_pass_y1[c] = hy[c];
        stage.low_pass_x1[c] = lx[c];
        stage.low_pass_y1[c] = ly[c];
      }
    }
    stage.block_peak = peak;
    const uint64_t first_in = stage.frames_in;
    stage.frames_in += take;
    if (stage.frames_in % kLimiterBlock == 0) {
      // A block is complete: the boundary at its start gets its gain.
      const float limit = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
      const uint64_t block = (stage.frames_in / kLimiterBlock - 1) % kRingBlocks;
      const float previous_gain = stage.boundary_gain[(block + kRingBlocks - 1) % kRingBlocks];
      const float recovered = 1.0f - (1.0f - previous_gain) * stage.release_factor;
      stage.boundary_gain[block] = std::min({recovered, stage.last_block_limit, limit});
      stage.last_block_limit = limit;
      stage.block_peak = 0.0f;
    }
    // The frames kLimiterDelay back, or silence before the first ones.
    const size_t at = static_cast<size_t>(done) * kChannels;
    if (first_in < kLimiterDelay) {
      for (uint32_t i = 0; i < take * kChannels; ++i) store<kFormat>(out, at + i, 0.0f);
    } else {
      const uint64_t source = first_in - kLimiterDelay;
      const uint64_t block = (source / kLimiterBlock) % kRingBlocks;
      const float start = stage.boundary_gain[block];
      const float end = stage.boundary_gain[(block + 1) % kRingBlocks];
      const float* frame = ring + (source % kRingFrames) * kChannels;
      if (start == 1.0f && end == 1.0f) {
        for (uint32_t i = 0; i < take * kChannels; ++i) store<kFormat>(out, at + i, frame[i]);
      } else {
        const float step = (end - start) * (1.0f / kLimiterBlock);
        float gain = start + step * static_cast<float>(source % kLimiterBlock);
        for (uint32_t i = 0; i < take; ++i) {
          for (uint32_t c = 0; c < kChannels; ++c) {
            const float y = std::clamp(frame[static_cast<size_t>(i) * kChannels + c] * gain,
                                       -kLimiterCeiling, kLimiterCeiling);
            store<kFormat>(out, at + static_cast<size_t>(i) * kChannels + c, y);
          }
          gain += step;
        }
      }
    }
    done += take;
  }
}

template <SampleFormat kFormat>
void run_format(OutputStage& stage, float* const* mix, uint32_t frames, void* out) {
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
  stage.high_pass_coefficient =
      static_cast<float>(std::exp(-2.0 * std::numbers::pi * kOutputHighPassHz / fs));
  const double p = std::exp(-2.0 * std::numbers::pi * kOutputLowPassHz / fs);
  const double ratio = 0.5 * fs / kOutputLowPassHz;
  const double nyquist_gain = 1.0 / std::sqrt(1.0 + ratio * ratio);
  stage.low_pass_pole = static_cast<float>(p);
  stage.low_pass_b0 = static_cast<float>(0.5 * ((1.0 - p) + (1.0 + p) * nyquist_gain));
  stage.low_pass_b1 = static_cast<float>(0.5 * ((1.0 - p) - (1.0 + p) * nyquist_gain));
  const double block_seconds = static_cast<double>(kLimiterBlock) / fs;
  stage.release_factor = static_cast<float>(std::exp(-block_seconds / kLimiterRelease));
  stage.ring.assign(static_cast<size_t>(kRingBlocks) * kLimiterBlock * channels, 0.0f);
}

void settle_output_stage(OutputStage& stage, std::array<float, 2> level) {
  for (uint32_t c = 0; c < 2; ++c) {
    stage.high_pass_x1[c] = level[c];
    stage.high_pass_y1[c] = 0.0f;
    stage.low_pass_x1[c] = 0.0f;
    stage.low_pass_y1[c] = 0.0f;
  }
}

void run_output_stage(OutputStage& stage, float* const* mix, uint32_t frames, void* out,
                      SampleFormat format) {
  switch (format) {
    case SampleFormat::kS16: run_format<SampleFormat::kS16>(stage, mix, frames, out); break;
    case SampleFormat::kS24In32: run_format<SampleFormat::kS24In32>(stage, mix, frames, out); break;
    case SampleFormat::kU8: run_format<SampleFormat::kU8>(stage, mix, frames, out); break;
  }
}

}  // namespace sid::precise
