// The fade-out: the per-frame gain step and the two sample formats.
#include "converter/fade.h"

#include <algorithm>
#include <cstddef>

namespace converter {
namespace {

constexpr unsigned kGainBits = 47;
constexpr uint64_t kUnityGain = uint64_t{1} << kGainBits;

/// Steps the gain to the next frame of the fade: r falls by 1, so r x 2^47
/// falls by step_whole x n + step_remainder.
void step_gain(FadeState& fade) {
  fade.gain -= fade.step_whole;
  fade.gain_excess += fade.step_remainder;
  if (fade.gain_excess >= fade.fade_frames) {
    fade.gain_excess -= fade.fade_frames;
    fade.gain -= 1;
  }
}

/// d x gain / 2^47 rounded towards zero, for |d| <= 2^15.
int32_t scaled_distance(int32_t distance, uint64_t gain) {
  const uint64_t magnitude = static_cast<uint64_t>(distance < 0 ? -distance : distance);
  const auto scaled = static_cast<int32_t>((magnitude * gain) >> kGainBits);
  return distance < 0 ? -scaled : scaled;
}

/// The common walk over the frames of a buffer; `scale_frame(first, gain)`
/// scales the `channels` samples from index `first` with the gain
/// (0 = silence).
template <typename ScaleFrame>
void fade_frames_of_buffer(FadeState& fade, size_t frames, uint32_t channels,
                           ScaleFrame scale_frame) {
  const uint64_t fade_start = fade.total_frames - fade.fade_frames;
  size_t frame = 0;
  // Frames before the fade stay as they are.
  if (fade.next_frame < fade_start) {
    const uint64_t untouched = std::min<uint64_t>(fade_start - fade.next_frame, frames);
    frame = static_cast<size_t>(untouched);
    fade.next_frame += untouched;
  }
  for (; frame < frames; ++frame, ++fade.next_frame) {
    uint64_t gain = 0;  // past the end of the song: silence
    if (fade.next_frame < fade.total_frames) {
      step_gain(fade);
      gain = fade.gain;
    }
    scale_frame(frame * channels, gain);
  }
}

}  // namespace

FadeState start_fade(uint64_t total_frames, uint64_t fade_frames) {
  FadeState fade;
  fade.total_frames = total_frames;
  fade.fade_frames = std::min(fade_frames, total_frames);
  fade.gain = kUnityGain;  // r = n: full level, exactly n x 2^47 / n
  if (fade.fade_frames != 0) {
    fade.step_whole = kUnityGain / fade.fade_frames;
    fade.step_remainder = kUnityGain % fade.fade_frames;
  }
  return fade;
}

bool fade_pcm8(FadeState& fade, std::span<uint8_t> samples, uint32_t channels) {
  if (channels == 0 || samples.size() % channels != 0) return false;
  if (fade.fade_frames == 0) return true;
  fade_frames_of_buffer(
      fade, samples.size() / channels, channels, [&](size_t first, uint64_t gain) {
        for (size_t i = first; i < first + channels; ++i) {
          const int32_t distance = int32_t{samples[i]} - 128;
          samples[i] = static_cast<uint8_t>(128 + scaled_distance(distance, gain));
        }
      });
  return true;
}

bool fade_pcm16(FadeState& fade, std::span<int16_t> samples, uint32_t channels) {
  if (channels == 0 || samples.size() % channels != 0) return false;
  if (fade.fade_frames == 0) return true;
  fade_frames_of_buffer(
      fade, samples.size() / channels, channels, [&](size_t first, uint64_t gain) {
        for (size_t i = first; i < first + channels; ++i) {
          samples[i] = static_cast<int16_t>(scaled_distance(int32_t{samples[i]}, gain));
        }
      });
  return true;
}

}  // namespace converter
