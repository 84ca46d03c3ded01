// The renderers: frame layout and write position, the mono and stereo
// weights, 8-bit wrap-around, muting, the order of the voices within a
// frame, the read-backs, a check by ear (the spectrum of a rendered tone),
// and the stems of one pass against runs with three voices muted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "sid/fourth_voice.h"
#include "synth_fixture.h"

namespace sid {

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

TEST(Renderer, SilenceIsAllBytes128AndOnlyTheChunkIsWritten) {
  for (StereoMode mode : {StereoMode::kMono, StereoMode::kSingleChannel, StereoMode::kQuality}) {
    SynthRig rig(22050, mode);
    const int width = mode == StereoMode::kMono ? 1 : 2;
    render_chunk(*rig.synth, *rig.machine, rig.frames_at(100, 500), true);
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
  for (StereoMode mode : {StereoMode::kMono, StereoMode::kQuality}) {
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
  StereoMode mode;
  bool voices[3];
  bool fourth;
  int left;
  int right;
};

TEST(Renderer, ChannelWeightsAndWrapAround) {
  const WeightCase cases[] = {
      {"mono voice 2", StereoMode::kMono, {false, true, false}, false, 96, -1},
      {"mono all four", StereoMode::kMono, {true, true, true}, true, 0, -1},
      {"mode 3 voice 2", StereoMode::kQuality, {false, true, false}, false, 120, 104},
      {"mode 3 voice 1", StereoMode::kQuality, {true, false, false}, false, 104, 120},
      {"mode 3 fourth voice", StereoMode::kQuality, {false, false, false}, true, 104, 120},
      {"mode 1 fourth voice", StereoMode::kSingleChannel, {false, false, false}, true, 104, 120},
      {"mode 1 voice 1", StereoMode::kSingleChannel, {true, false, false}, false, 80, 112},
      // -24 - 48 - 16 - 48 = -136 wraps to 248 on the left.
      {"mode 1 all four", StereoMode::kSingleChannel, {true, true, true}, true, 248, 40},
      {"mode 3 all four",
       StereoMode::kQuality,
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
    const size_t width = c.mode == StereoMode::kMono ? 1 : 2;
    for (size_t f = 0; f < 50; ++f) {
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
  EXPECT_EQ(rig.voice(2).control, 0x20);
  EXPECT_EQ(rig.voice(2).env_state, EnvelopeOffset::kReleaseStart);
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
  x.reserve(out.size());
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

namespace {

/// A chunk the plain way: every frame through the per-sample routine
/// references, voices 1, 2, 3 in turn, in the order the renderer documents.
std::vector<uint8_t> reference_chunk(SynthRig& rig, uint16_t frames, bool play_call) {
  SynthState& s = *rig.synth;
  const SynthTables& t = s.tables;
  const bool stereo = s.stereo_mode != StereoMode::kMono;
  s.master_volume = rig.io(0xD418) & 0x0F;
  fourth_voice_control(s, *rig.machine, play_call);
  std::vector<uint8_t> out(size_t{frames} * (stereo ? 2 : 1));
  const auto weighted = [&](int voice, int channel, int8_t value) {
    return static_cast<uint8_t>(
        t.weight_table[s.voice_weights[voice][channel]][static_cast<uint8_t>(value)]);
  };
  for (size_t f = 0; f < frames; ++f) {
    const int8_t value = s.fourth_voice.fourth_voice_sample(s, *rig.machine);
    if (stereo) {
      out[2 * f] = static_cast<uint8_t>(128 + weighted(3, 1, value));
      out[2 * f + 1] = static_cast<uint8_t>(128 + weighted(3, 0, value));
    } else {
      out[f] = static_cast<uint8_t>(128 + weighted(3, 0, value));
    }
  }
  for (int v = 0; v < 3; ++v) decode_voice_registers(s, *rig.machine, v);
  for (SidVoice& v : s.voices) prepare_oscillators(s, v);
  for (size_t f = 0; f < frames; ++f) {
    for (int v = 0; v < 3; ++v) {
      rig.step_wave(v);
      const uint8_t e = rig.step_envelope(v);
      const int8_t a = t.voice_amplitude[e][static_cast<uint8_t>(rig.voice(v).wave_out)];
      if (stereo) {
        out[2 * f] = static_cast<uint8_t>(out[2 * f] + weighted(v, 0, a));
        out[2 * f + 1] = static_cast<uint8_t>(out[2 * f + 1] + weighted(v, 1, a));
      } else {
        out[f] = static_cast<uint8_t>(out[f] + weighted(v, 0, a));
      }
    }
  }
  const SidVoice& v3 = rig.voice(2);
  rig.io(0xD41B) = t.noise_table[(v3.noise_position >> 16) & 0x3FFF];
  rig.io(0xD41C) = v3.env_level;
  return out;
}

/// A voice without its links to the other voices, which point into its own
/// rig.
SidVoice unlinked(const SidVoice& voice) {
  SidVoice copy = voice;
  copy.sync_target = nullptr;
  copy.ring_source = nullptr;
  return copy;
}

/// Every field of two rigs' voices and fourth voices; the links between the
/// voices are compared as voice numbers.
void expect_same_synth_state(SynthRig& a, SynthRig& b, int chunk) {
  for (int v = 0; v < 3; ++v) {
    const SidVoice& x = a.voice(v);
    const SidVoice& y = b.voice(v);
    EXPECT_EQ(x.sync_target - &a.voice(0), y.sync_target - &b.voice(0)) << v;
    EXPECT_EQ(x.ring_source - &a.voice(0), y.ring_source - &b.voice(0)) << v;
    EXPECT_EQ(unlinked(x), unlinked(y)) << "voice " << v << " chunk " << chunk;
  }
  EXPECT_EQ(a.synth->fourth_voice, b.synth->fourth_voice) << "chunk " << chunk;
  EXPECT_EQ(a.synth->master_volume, b.synth->master_volume) << "chunk " << chunk;
  EXPECT_EQ(a.machine->gate_off_seen, b.machine->gate_off_seen) << "chunk " << chunk;
}

/// A xorshift generator for the register streams of the tests below.
struct Xorshift {
  uint32_t x;
  uint32_t operator()() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

/// What one chunk of a random register stream does: the writes of the play
/// call before it, whether a gate went off during that call (for `voice`),
/// whether there was one at all, and the chunk's frames.
struct RandomChunk {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  int voice = 0;
  bool gate_off = false;
  bool play_call = false;
  uint16_t frames = 0;
};

/// The next chunk of a register stream that touches every control bit
/// (sync, ring, test, every waveform), the envelope, the volume and the
/// fourth voice's registers.
RandomChunk random_chunk(Xorshift& next) {
  static constexpr uint8_t kControls[] = {0x11, 0x21, 0x41, 0x81, 0x15, 0x55, 0x51,
                                          0x09, 0x20, 0x40, 0x14, 0x75, 0x31, 0x61,
                                          0x00, 0x23, 0x43, 0x1D, 0xA1, 0x57};
  static constexpr uint8_t kFourthCommands[] = {0x00, 0xFF, 0xFE, 0xFC, 0xFD, 0x02, 0x00, 0x00};
  static constexpr uint16_t kLengths[] = {441, 1, 0, 882, 37, 1200, 367, 5};
  RandomChunk chunk;
  const uint32_t r = next();
  auto& writes = chunk.writes;
  chunk.voice = static_cast<int>(r % 3);
  const auto base = static_cast<uint16_t>(0xD400 + 7 * chunk.voice);
  if (r & 0x10) writes.push_back({base + 4, kControls[(r >> 8) % std::size(kControls)]});
  if (r & 0x20) writes.push_back({base + 1, static_cast<uint8_t>(r >> 16)});
  if (r & 0x40) writes.push_back({base + 2, static_cast<uint8_t>(r >> 20)});
  if (r & 0x80)
    writes.push_back(
        {static_cast<uint16_t>(base + 5 + ((r >> 4) & 1)), static_cast<uint8_t>(r >> 12)});
  if ((r & 0x700) == 0x100) writes.push_back({0xD418, static_cast<uint8_t>(r >> 24)});
  if ((r & 0x3000) == 0x1000) {
    const uint32_t q = next();
    writes.push_back({0xD41D, kFourthCommands[q % std::size(kFourthCommands)]});
    writes.push_back({0xD41E, static_cast<uint8_t>(q >> 8)});
    writes.push_back({0xD41F, static_cast<uint8_t>(q >> 16)});
    writes.push_back({0xD43D, static_cast<uint8_t>(q >> 4)});
    writes.push_back({0xD43E, static_cast<uint8_t>((q >> 24) | 0x80)});
    writes.push_back({0xD43F, static_cast<uint8_t>(q >> 12)});
    writes.push_back({0xD45D, static_cast<uint8_t>(q >> 20)});
    writes.push_back({0xD45F, static_cast<uint8_t>(q & 3)});
    writes.push_back({0xD47D, static_cast<uint8_t>(q & 0x40)});
    writes.push_back({0xD47F, static_cast<uint8_t>(q >> 18)});
  }
  chunk.gate_off = (r & 0xC000) == 0xC000;
  chunk.play_call = (r & 0x30000) != 0;
  chunk.frames = kLengths[(r >> 18) % std::size(kLengths)];
  return chunk;
}

/// The same random bytes in every rig's C64 memory (the fourth voice plays
/// samples from it).
void fill_memories(const std::vector<SynthRig*>& rigs, Xorshift& next) {
  for (uint32_t a = 0; a < 65536; ++a) {
    const auto byte = static_cast<uint8_t>(next() >> 24);
    for (SynthRig* rig : rigs) (*rig->memory)[a] = byte;
  }
}

/// Applies a chunk's play call to a rig.
void apply(SynthRig& rig, const RandomChunk& chunk) {
  for (const auto& [address, value] : chunk.writes) rig.io(address) = value;
  if (chunk.gate_off) rig.machine->gate_off_seen[0][static_cast<size_t>(chunk.voice)] = true;
}

TEST(Renderer, MatchesFrameByFrameSteppingUnderChangingRegisters) {
  for (StereoMode mode : {StereoMode::kMono, StereoMode::kSingleChannel, StereoMode::kQuality}) {
    SynthRig plain(22050, mode);
    SynthRig rendered(22050, mode);
    toggle_voice_mute(*plain.synth, mode == StereoMode::kQuality ? 2 : 1);
    toggle_voice_mute(*rendered.synth, mode == StereoMode::kQuality ? 2 : 1);
    Xorshift next{0x1234567u + static_cast<uint32_t>(mode)};
    fill_memories({&plain, &rendered}, next);
    for (int chunk_number = 0; chunk_number < 400; ++chunk_number) {
      const RandomChunk chunk = random_chunk(next);
      for (SynthRig* rig : {&plain, &rendered}) apply(*rig, chunk);
      const std::vector<uint8_t> expected = reference_chunk(plain, chunk.frames, chunk.play_call);
      const std::vector<uint8_t> got = rendered.render(chunk.frames, chunk.play_call);
      ASSERT_EQ(got, expected) << "mode " << static_cast<int>(mode) << " chunk " << chunk_number;
      ASSERT_EQ(rendered.machine->io, plain.machine->io) << "chunk " << chunk_number;
      expect_same_synth_state(rendered, plain, chunk_number);
      ASSERT_FALSE(::testing::Test::HasFailure())
          << "mode " << static_cast<int>(mode) << " chunk " << chunk_number;
    }
  }
}

TEST(Renderer, StemsAreTheChunksOfRunsWithTheOtherThreeVoicesMuted) {
  for (StereoMode mode : {StereoMode::kMono, StereoMode::kSingleChannel, StereoMode::kQuality}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // One rig renders the stems; rig v renders the mix with every voice
    // but v muted, as a run with -m would.
    SynthRig stems(22050, mode);
    std::vector<std::unique_ptr<SynthRig>> solo;
    for (int v = 0; v < 4; ++v) {
      solo.push_back(std::make_unique<SynthRig>(22050, mode));
      for (int other = 0; other < 4; ++other) {
        if (other != v) toggle_voice_mute(*solo.back()->synth, other);
      }
    }
    std::vector<SynthRig*> rigs = {&stems};
    for (auto& rig : solo) rigs.push_back(rig.get());
    Xorshift next{0xBADC0DEu + static_cast<uint32_t>(mode)};
    fill_memories(rigs, next);
    std::array<std::vector<uint8_t>, 4> stem_buffers;
    for (int chunk_number = 0; chunk_number < 400; ++chunk_number) {
      const RandomChunk chunk = random_chunk(next);
      for (SynthRig* rig : rigs) apply(*rig, chunk);
      StemFrames frames;
      for (size_t v = 0; v < 4; ++v) {
        stem_buffers[v].assign(size_t{chunk.frames} * stems.frame_bytes(), 0xAA);
        frames[v] = stem_buffers[v];
      }
      ASSERT_TRUE(render_stem_chunk(*stems.synth, *stems.machine, frames, chunk.play_call));
      for (size_t v = 0; v < 4; ++v) {
        ASSERT_EQ(stem_buffers[v], solo[v]->render(chunk.frames, chunk.play_call))
            << "voice " << v + 1 << " chunk " << chunk_number;
        ASSERT_EQ(stems.machine->io, solo[v]->machine->io) << "chunk " << chunk_number;
      }
    }
  }
  // Stems of different sizes are refused, with nothing written.
  SynthRig rig;
  std::vector<uint8_t> a(10, 0xAA);
  std::vector<uint8_t> b(10, 0xAA);
  std::vector<uint8_t> c(10, 0xAA);
  std::vector<uint8_t> d(9, 0xAA);
  EXPECT_FALSE(render_stem_chunk(*rig.synth, *rig.machine, {a, b, c, d}, true));
  EXPECT_EQ(a, std::vector<uint8_t>(10, 0xAA));
}

}  // namespace

}  // namespace sid
