// The renderers: frame layout and write position, the mono and stereo
// weights, 8-bit wrap-around, muting, the order of the voices within a
// frame, the read-backs, and a check by ear: the spectrum of a rendered tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sid/fourth_voice.h"
#include "synth_fixture.h"

namespace {

/// Gives the fourth voice a long run of sample byte $00 (value -32).
void play_sample_of_zeros(SynthRig& rig) {
  rig.io(0xD41E) = 0x00;
  rig.io(0xD41F) = 0x20;
  rig.io(0xD43D) = 0x00;
  rig.io(0xD43E) = 0xF0;
  rig.io(0xD43F) = 0;
  rig.io(0xD45D) = 24;
  rig.io(0xD45E) = 0;
  rig.io(0xD45F) = 0;
  rig.io(0xD47D) = 1;
  rig.io(0xD41D) = 0xFF;
}

TEST(Renderer, SilenceIsAllBytes128AndTheWritePositionAdvances) {
  for (uint8_t mode : {0, 1, 3}) {
    SynthRig rig(22050, mode);
    const int width = mode == 0 ? 1 : 2;
    rig.synth->write_position = 100;
    rig.synth->chunk_length = 500;
    rig.synth->new_play_call = true;
    rig.synth->renderer(*rig.synth, *rig.machine);
    EXPECT_EQ(rig.synth->write_position, 100u + 500u * width);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rig.buffer[i], 0xAA);
    for (int i = 100; i < 100 + 500 * width; ++i) ASSERT_EQ(rig.buffer[i], 128) << i;
    ASSERT_EQ(rig.buffer[100 + 500 * width], 0xAA);
  }
}

TEST(Renderer, FullLevelSawtoothInMonoSpans96To159) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x00, 0xF0);
  rig.render(100);
  const std::vector<uint8_t> out = rig.render(2000, false);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 96);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 159);
}

TEST(Renderer, MutedVoiceGivesSilenceWhileItRuns) {
  for (uint8_t mode : {0, 3}) {
    SynthRig rig(22050, mode);
    toggle_voice_mute(*rig.synth, 0);
    rig.set_voice(0, 7493, 0x800, 0x41, 0x00, 0xF0);
    const std::vector<uint8_t> out = rig.render(1000);
    for (uint8_t byte : out) ASSERT_EQ(byte, 128);
    EXPECT_EQ(rig.voice(0).env_level, 255);
    EXPECT_NE(rig.voice(0).main.phase, 0u);
  }
}

struct WeightCase {
  const char* name;
  uint8_t mode;
  bool voices[3];
  bool fourth;
  int left;
  int right;
};

TEST(Renderer, ChannelWeightsAndWrapAround) {
  const WeightCase cases[] = {
      {"mono voice 2", 0, {false, true, false}, false, 96, -1},
      {"mono all four", 0, {true, true, true}, true, 0, -1},
      {"mode 3 voice 2", 3, {false, true, false}, false, 120, 104},
      {"mode 3 voice 1", 3, {true, false, false}, false, 104, 120},
      {"mode 3 fourth voice", 3, {false, false, false}, true, 104, 120},
      {"mode 1 fourth voice", 1, {false, false, false}, true, 104, 120},
      {"mode 1 voice 1", 1, {true, false, false}, false, 80, 112},
      // -24 - 48 - 16 - 48 = -136 wraps to 248 on the left.
      {"mode 1 all four", 1, {true, true, true}, true, 248, 40},
      {"mode 3 all four",
       3,
       {true, true, true},
       true,
       128 - 24 - 24 - 8 - 24,
       128 - 8 - 8 - 24 - 8},
  };
  // Voices play a pulse of width 0 (constant -128) at full level; the fourth
  // voice plays bytes $00 (-32).
  for (const WeightCase& c : cases) {
    SynthRig rig(22050, c.mode);
    for (int v = 0; v < 3; ++v) {
      if (c.voices[v]) rig.set_voice(v, 7493, 0, 0x41, 0x00, 0xF0);
    }
    if (c.fourth) play_sample_of_zeros(rig);
    rig.render(100);
    const std::vector<uint8_t> out = rig.render(50, false);
    const int width = c.mode == 0 ? 1 : 2;
    for (int f = 0; f < 50; ++f) {
      ASSERT_EQ(out[f * width], c.left) << c.name;
      if (width == 2) {
        ASSERT_EQ(out[f * width + 1], c.right) << c.name;
      }
    }
  }
}

TEST(Renderer, ShortAndEmptyChunksStillDecodeAndReadBack) {
  SynthRig rig;
  rig.set_voice(2, 40017, 0, 0x81, 0x00, 0xF0);  // noise, one table byte per sample
  const auto& noise = rig.synth->tables.noise_table;
  for (uint32_t n = 1; n <= 60; ++n) {
    rig.render(1);
    ASSERT_EQ(rig.io(0xD41B), noise[n]) << n;
    ASSERT_EQ(rig.io(0xD41C), rig.voice(2).env_level);
  }
  EXPECT_EQ(rig.io(0xD41C), 255);
  // A chunk of no frames writes nothing but decodes, takes the fourth
  // voice's command and stores the read-backs.
  rig.set_voice(2, 40017, 0, 0x20, 0x00, 0xF0);
  play_sample_of_zeros(rig);
  rig.buffer[0] = 0x55;
  rig.io(0xD41B) = 0;
  rig.render(0);
  EXPECT_EQ(rig.buffer[0], 0x55);
  EXPECT_EQ(rig.synth->write_position, 0u);
  EXPECT_EQ(rig.voice(2).control, 0x20);
  EXPECT_EQ(rig.voice(2).env_state, kEnvReleaseStart);
  EXPECT_EQ(rig.synth->fourth_voice.fourth_voice_sample, &fourth_voice_sample_playback);
  EXPECT_EQ(rig.io(0xD41B), noise[60]);
  EXPECT_EQ(rig.io(0xD41C), 255);
}

TEST(Renderer, SyncFromVoice1ActsInTheSameFrameAndFromVoice3InTheNext) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x23, 0x00, 0xF0);  // synced by voice 3
  rig.set_voice(1, 9000, 0, 0x23, 0x00, 0xF0);  // synced by voice 1
  rig.set_voice(2, 2000, 0, 0x21, 0x00, 0xF0);
  rig.render(1);
  int voice1_syncs = 0;
  int voice3_syncs = 0;
  for (int f = 0; f < 3000; ++f) {
    const bool voice1_starts = rig.voice(0).main.samples_left == 0;
    const bool voice3_starts = rig.voice(2).main.samples_left == 0;
    rig.render(1, false);
    if (voice1_starts) {
      ++voice1_syncs;
      ASSERT_EQ(rig.voice(1).wave_out, -128) << f;  // stepped from phase 0
      ASSERT_NE(rig.voice(1).main.samples_left, 0u);
    }
    if (voice3_starts) {
      ++voice3_syncs;
      // Voice 1 has already been stepped in this frame: it waits reset.
      ASSERT_EQ(rig.voice(0).main.samples_left, 0u) << f;
      ASSERT_EQ(rig.voice(0).main.phase >> 16, 0u);
    }
  }
  EXPECT_GT(voice1_syncs, 20);
  EXPECT_GT(voice3_syncs, 10);
}

/// Power of the signal at frequency f (Goertzel).
double power_at(const std::vector<double>& x, double f, double rate) {
  const double w = 2.0 * std::numbers::pi * f / rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0;
  double s2 = 0;
  for (double v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(Renderer, SawtoothAt7493SoundsAt440Hz) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x00, 0xF0);
  rig.render(100);
  const std::vector<uint8_t> out = rig.render(22050, false);
  double mean = 0;
  for (uint8_t b : out) mean += b;
  mean /= static_cast<double>(out.size());
  std::vector<double> x;
  for (uint8_t b : out) x.push_back(b - mean);

  double best = 0;
  double best_power = -1;
  for (double f = 50; f <= 3000; f += 1.0) {
    const double p = power_at(x, f, 22050);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  const double coarse = best;
  for (double f = coarse - 2; f <= coarse + 2; f += 0.01) {
    const double p = power_at(x, f, 22050);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  EXPECT_NEAR(best, 440.0, 1.0);
}

}  // namespace
