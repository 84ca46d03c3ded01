// Output filters, saturation and sample conversion (see output.h).
#include "sid/precise/output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sid::precise {
namespace {

/// Rounds to the nearest integer (ties to even).
inline int32_t round_to_int(float y) {
#if defined(__SSE__)
  return _mm_cvtss_si32(_mm_set_ss(y));
#else
  return static_cast<int32_t>(std::lrint(y));
#endif
}

template <SampleFormat kFormat>
inline void store(void* out, size_t at, float y, uint64_t& dither) {
  // The format is fixed at compile time, so the per-sample loop holds no format test. Only the
  // 8-bit branch advances the dither generator.
  if constexpr (kFormat == SampleFormat::kS16) {
    // Rounding comes before the clamp, so 32767.4 becomes 32767 and 32768.2 is held at 32767
    // instead of wrapping in the cast.
    static_cast<int16_t*>(out)[at] =
        static_cast<int16_t>(std::clamp(round_to_int(y), -32768, 32767));
  } else if constexpr (kFormat == SampleFormat::kU8) {
    static_cast<uint8_t*>(out)[at] = dither_to_u8(y, dither);
  } else {
    static_cast<float*>(out)[at] = y;
  }
}

/// The stage for one format and channel count: output filters, the
/// saturation and the conversion, frame by frame.
template <SampleFormat kFormat, uint32_t kChannels, bool kSaturation>
void run_stage(OutputStage& stage, float* const* mix, uint32_t frames, void* out) {
  const float a = stage.high_pass_coefficient;
  const float p = stage.low_pass_pole;
  const float b0 = stage.low_pass_b0;
  const float b1 = stage.low_pass_b1;
  // The filter histories are worked on in locals and written back after the last frame, so a block
  // split over several calls gives the same samples as one call.
  std::array<float, kChannels> hx, hy, lx, ly;
  for (uint32_t c = 0; c < kChannels; ++c) {
    hx[c] = stage.high_pass_x1[c];
    hy[c] = stage.high_pass_y1[c];
    lx[c] = stage.low_pass_x1[c];
    ly[c] = stage.low_pass_y1[c];
  }
  uint64_t dither = stage.dither;
  const float gain = stage.gain;
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      const float input = mix[c][i];
      mix[c][i] = 0.0f;
      // With a constant input the difference input - hx is 0 and the output just shrinks by a at
      // each sample, which is how the DC disappears.
      const float h = a * (hy[c] + input - hx[c]);
      hx[c] = input;
      hy[c] = h;
      const float y = b0 * h + b1 * lx[c] + p * ly[c];
      lx[c] = h;
      ly[c] = y;
      if constexpr (kSaturation) {
        // Interleaved index: with two channels, frame 3 of channel 1 lands at 3 x 2 + 1 = 7. The
        // gain comes before the curve, so the knee applies to the scaled level.
        store<kFormat>(out, static_cast<size_t>(i) * kChannels + c, saturate(gain * y), dither);
      } else {
        store<kFormat>(out, static_cast<size_t>(i) * kChannels + c, gain * y, dither);
      }
    }
  }
  for (uint32_t c = 0; c < kChannels; ++c) {
    stage.high_pass_x1[c] = hx[c];
    stage.high_pass_y1[c] = hy[c];
    stage.low_pass_x1[c] = lx[c];
    stage.low_pass_y1[c] = ly[c];
  }
  stage.dither = dither;
}

template <SampleFormat kFormat>
void run_format(OutputStage& stage, float* const* mix, uint32_t frames, void* out) {
  // Any channel count other than 2 runs as mono.
  if (stage.channels == 2) {
    if (stage.saturation) {
      run_stage<kFormat, 2, true>(stage, mix, frames, out);
    } else {
      run_stage<kFormat, 2, false>(stage, mix, frames, out);
    }
  } else if (stage.saturation) {
    run_stage<kFormat, 1, true>(stage, mix, frames, out);
  } else {
    run_stage<kFormat, 1, false>(stage, mix, frames, out);
  }
}

}  // namespace

void setup_output_stage(OutputStage& stage, uint32_t rate, uint32_t channels, float gain,
                        bool saturation) {
  const double fs = static_cast<double>(rate);
  // Resetting first clears the filter histories and reseeds the dither, so settle_output_stage has
  // to come after this call.
  stage = OutputStage{};
  stage.channels = channels;
  stage.gain = gain;
  stage.saturation = saturation;
  stage.high_pass_coefficient =
      static_cast<float>(std::exp(-2.0 * std::numbers::pi * kOutputHighPassHz / fs));
  const double p = std::exp(-2.0 * std::numbers::pi * kOutputLowPassHz / fs);
  const double ratio = 0.5 * fs / kOutputLowPassHz;
  const double nyquist_gain = 1.0 / std::sqrt(1.0 + ratio * ratio);
  stage.low_pass_pole = static_cast<float>(p);
  // The sum b0 + b1 = 1 - p gives gain 1 at 0 Hz, and b0 - b1 = (1 + p) x nyquist_gain gives the
  // wanted gain at half the rate. At 48 kHz: p = 0.123, ratio 1.5, nyquist_gain 0.555, so b0 =
  // 0.750 and b1 = 0.127.
  stage.low_pass_b0 = static_cast<float>(0.5 * ((1.0 - p) + (1.0 + p) * nyquist_gain));
  stage.low_pass_b1 = static_cast<float>(0.5 * ((1.0 - p) - (1.0 + p) * nyquist_gain));
}

void settle_output_stage(OutputStage& stage, std::array<float, 2> level) {
  for (uint32_t c = 0; c < 2; ++c) {
    // The level is in mix units, before the gain. A first input equal to it gives a x (0 + level -
    // level) = 0, so no step is heard.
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
    case SampleFormat::kU8: run_format<SampleFormat::kU8>(stage, mix, frames, out); break;
    case SampleFormat::kF32: run_format<SampleFormat::kF32>(stage, mix, frames, out); break;
  }
}

}  // namespace sid::precise
