// The fade-out: levels worked out by hand for 8-bit and 16-bit frames, mono
// and stereo, buffers split anywhere, a fade longer than the song, frames
// past its end, and a long fade checked against exact division.
#include "converter/fade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using converter::fade_pcm16;
using converter::fade_pcm8;
using converter::FadeState;
using converter::start_fade;

using Bytes = std::vector<uint8_t>;
using Samples16 = std::vector<int16_t>;

Bytes faded8(uint64_t total, uint64_t fade_frames, Bytes samples, uint32_t channels) {
  FadeState fade = start_fade(total, fade_frames);
  EXPECT_TRUE(fade_pcm8(fade, samples, channels));
  return samples;
}

TEST(Fade, EightBitMonoFallsToSilenceOverTheLastFrames) {
  // 10 frames, 4 of fade: frames 6-9 have the gains 3/4, 2/4, 1/4, 0.
  // 255 is 127 above silence: 127 x 3/4 = 95.25 -> 223, 63.5 -> 191,
  // 31.75 -> 159. 0 is 128 below: -96 -> 32, -64 -> 64, -32 -> 96. One step
  // from silence (129, 127) is rounded to silence at once.
  struct Case {
    uint8_t sample;
    Bytes expected;
  };
  const Case cases[] = {
      {255, {255, 255, 255, 255, 255, 255, 223, 191, 159, 128}},
      {0, {0, 0, 0, 0, 0, 0, 32, 64, 96, 128}},
      {129, {129, 129, 129, 129, 129, 129, 128, 128, 128, 128}},
      {127, {127, 127, 127, 127, 127, 127, 128, 128, 128, 128}},
      {128, Bytes(10, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sample));
    EXPECT_EQ(faded8(10, 4, Bytes(10, c.sample), 1), c.expected);
  }
}

TEST(Fade, BuffersSplitAnywhereGiveTheSameFrames) {
  const Bytes expected = {255, 255, 255, 255, 255, 255, 223, 191, 159, 128};
  const std::vector<std::vector<size_t>> splits = {{10}, {3, 5, 2}, {6, 4}, {7, 1, 1, 1}, {1, 9}};
  for (const std::vector<size_t>& split : splits) {
    FadeState fade = start_fade(10, 4);
    Bytes all;
    for (const size_t frames : split) {
      Bytes buffer(frames, 255);
      ASSERT_TRUE(fade_pcm8(fade, buffer, 1));
      all.insert(all.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(all, expected) << "buffers of " << testing::PrintToString(split);
  }
}

TEST(Fade, StereoFramesShareOneGain) {
  // 3 frames, all faded: gains 2/3, 1/3, 0. Left 255: 127 x 2/3 = 84.67 ->
  // 212, 42.33 -> 170. Right 0: -85.33 -> 43, -42.67 -> 86.
  EXPECT_EQ(faded8(3, 3, {255, 0, 255, 0, 255, 0}, 2), (Bytes{212, 43, 170, 86, 128, 128}));
}

TEST(Fade, FadeLongerThanTheSongStartsAtTheFirstFrame) {
  // 4 frames with 10 frames of fade: a fade over all 4, gains 3/4 ... 0.
  EXPECT_EQ(faded8(4, 10, Bytes(4, 255), 1), (Bytes{223, 191, 159, 128}));
  EXPECT_EQ(faded8(1, 10, Bytes(1, 255), 1), (Bytes{128}));
}

TEST(Fade, NoFadeLeavesEveryFrame) {
  const Bytes samples = {0, 255, 17, 128, 200};
  EXPECT_EQ(faded8(5, 0, samples, 1), samples);
  EXPECT_EQ(faded8(0, 3, samples, 1), samples);  // an empty song has nothing to fade
}

TEST(Fade, FramesPastTheEndOfAFadedSongAreSilent) {
  // 2 frames, both faded: 127 x 1/2 = 63.5 -> 191, then silence, and the
  // two frames beyond the song stay silent.
  EXPECT_EQ(faded8(2, 2, Bytes(4, 255), 1), (Bytes{191, 128, 128, 128}));
}

TEST(Fade, SixteenBitStereo) {
  // Gains 2/3, 1/3, 0: 32767 x 2/3 = 21844.67 -> 21844, -32768 x 2/3 =
  // -21845.33 -> -21845; 10922.33 -> 10922, -10922.67 -> -10922.
  FadeState fade = start_fade(3, 3);
  Samples16 samples = {32767, -32768, 32767, -32768, 32767, -32768};
  ASSERT_TRUE(fade_pcm16(fade, samples, 2));
  EXPECT_EQ(samples, (Samples16{21844, -21845, 10922, -10922, 0, 0}));
}

TEST(Fade, RefusesBuffersOfNoWholeFrames) {
  FadeState fade = start_fade(10, 10);
  const FadeState before = fade;
  Bytes odd = {255, 255, 255};
  EXPECT_FALSE(fade_pcm8(fade, odd, 2));
  EXPECT_FALSE(fade_pcm8(fade, odd, 0));
  Samples16 odd16 = {1000, 1000, 1000};
  EXPECT_FALSE(fade_pcm16(fade, odd16, 2));
  EXPECT_EQ(odd, (Bytes{255, 255, 255}));
  EXPECT_EQ(odd16, (Samples16{1000, 1000, 1000}));
  EXPECT_EQ(fade.next_frame, before.next_frame);
  EXPECT_EQ(fade.gain, before.gain);
}

TEST(Fade, LongFadeIsExactAndNeverRises) {
  // Two million and three frames of fade after 1000 plain ones, 16-bit
  // stereo: the left channel cycles through all distances, the right one
  // holds the largest. Each faded sample must be d x r / n rounded towards
  // zero (C++ division does exactly that), computed here by division.
  constexpr size_t kFadeFrames = 2'000'003;
  constexpr size_t kTotal = kFadeFrames + 1000;
  FadeState fade = start_fade(kTotal, kFadeFrames);
  Samples16 samples(2 * kTotal);
  for (size_t i = 0; i < kTotal; ++i) {
    samples[2 * i] = static_cast<int16_t>(static_cast<int32_t>((i * 7919) % 65536) - 32768);
    samples[2 * i + 1] = -32768;
  }
  const Samples16 original = samples;
  // Buffers of 44100 frames, the last one shorter.
  for (size_t first = 0; first < kTotal; first += 44100) {
    const size_t frames = std::min<size_t>(44100, kTotal - first);
    ASSERT_TRUE(fade_pcm16(fade, std::span<int16_t>(&samples[2 * first], 2 * frames), 2));
  }
  size_t wrong = 0;
  size_t rises = 0;
  for (size_t i = 0; i < kTotal; ++i) {
    const auto remaining = static_cast<int64_t>(kTotal - 1 - i);  // r for the faded frames
    const auto n = static_cast<int64_t>(kFadeFrames);
    for (size_t channel = 0; channel < 2; ++channel) {
      const int64_t d = original[2 * i + channel];
      const int64_t want = remaining >= n ? d : d * remaining / n;
      if (samples[2 * i + channel] != want) ++wrong;
    }
    if (i > 0 && samples[2 * i + 1] < samples[2 * i - 1]) ++rises;  // right: -32768 towards 0
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(rises, 0u);
  EXPECT_EQ(samples[2 * kTotal - 1], 0);
}

}  // namespace
