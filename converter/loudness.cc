// Measuring a song's loudness with libebur128 and scaling its samples.
#include "converter/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "platform/console.h"
#include "sid/precise/output.h"

namespace converter {

// The library's state under a name of ours, so that the header needs no
// libebur128 declarations.
struct LoudnessState {
  ebur128_state* meter = nullptr;
};

// The meter is null here when ebur128_init failed, since start_loudness_meter stores the wrapper
// before it fills it.
void LoudnessStateDeleter::operator()(LoudnessState* state) const {
  if (state->meter != nullptr) ebur128_destroy(&state->meter);
  delete state;
}

void start_loudness_meter(LoudnessMeter& meter, uint32_t channels, uint32_t rate) {
  meter.peak = 0;
  // The wrapper is owned before the library is called, so the throw below leaks nothing. Starting
  // again on a used meter frees the earlier measurement.
  meter.state.reset(new LoudnessState);
  // The histogram keeps the memory fixed however long the song is (its
  // steps of 0.01 LU are far below what the gain needs).
  meter.state->meter = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
  if (meter.state->meter == nullptr) throw std::bad_alloc();
}

void measure_loudness(LoudnessMeter& meter, std::span<const int16_t> samples) {
  int32_t peak = meter.peak;
  // The peak is kept in 32 bits because -32768 counts as 32768, one more than int16_t holds.
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(int32_t{sample}));
  meter.peak = peak;
  ebur128_state* const state = meter.state->meter;
  // The span counts samples, the library frames: 4096 stereo samples are 2048 frames. An
  // incomplete last frame would count for the peak but not for the loudness.
  const size_t frames = samples.size() / state->channels;
  if (frames != 0 && ebur128_add_frames_short(state, samples.data(), frames) != EBUR128_SUCCESS) {
    throw std::bad_alloc();  // its only failure is memory
  }
}

double integrated_loudness(const LoudnessMeter& meter) {
  double lufs = -std::numeric_limits<double>::infinity();
  // An error and a non-finite result both become -infinity, which loudness_gain recognises with
  // isfinite.
  if (ebur128_loudness_global(meter.state->meter, &lufs) != EBUR128_SUCCESS ||
      !std::isfinite(lufs)) {
    return -std::numeric_limits<double>::infinity();
  }
  return lufs;
}

LoudnessGain loudness_gain(double measured_lufs, int32_t peak, double target_lufs, double ceiling) {
  LoudnessGain result;
  // The untouched result has gain 1 and measured false. This also keeps a zero peak out of the
  // division below.
  if (!std::isfinite(measured_lufs) || peak <= 0) return result;
  result.measured = true;
  // From -22 to -16 LUFS is 6 dB, a factor of 10^0.3, about 1.995.
  result.gain = std::pow(10.0, (target_lufs - measured_lufs) / 20.0);
  result.reached_lufs = target_lufs;
  // With a peak of 20000 and a ceiling of 32000 the highest gain is 1.6, so 1.995 is cut to 1.6
  // and -22 LUFS reaches about -17.9.
  const double highest = ceiling / peak;
  if (result.gain > highest) {
    result.gain = highest;
    result.limited = true;
    result.reached_lufs = measured_lufs + 20.0 * std::log10(highest);
  }
  return result;
}

void scale_samples(std::span<const int16_t> samples, double gain, std::span<int16_t> out) {
  const size_t count = std::min(samples.size(), out.size());
  for (size_t i = 0; i < count; ++i) {
    const long scaled = std::lrint(samples[i] * gain);
    // Clamped while still a long, as narrowing first could wrap a loud sample to the opposite
    // sign.
    out[i] = static_cast<int16_t>(std::clamp<long>(scaled, -32768, 32767));
  }
}

void scale_samples(std::span<const int16_t> samples, double gain, std::span<uint8_t> out,
                   uint64_t& dither) {
  const size_t count = std::min(samples.size(), out.size());
  uint64_t generator = dither;
  for (size_t i = 0; i < count; ++i) {
    out[i] = sid::precise::dither_to_u8(static_cast<float>(samples[i] * gain), generator);
  }
  // Handing the state back lets the next block of a file continue the same dither sequence.
  dither = generator;
}

std::string loudness_limited_text(double reached_lufs, double target_lufs) {
  return platform::format("reached %.1f LUFS, not %.1f: louder would pass the ceiling",
                          reached_lufs, target_lufs);
}

}  // namespace converter
