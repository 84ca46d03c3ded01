// Tests of the choice of the run's machine and renderer: which pair the
// settings choose, the width and length of the samples each renderer leaves
// for a file (the designed renderer 8-bit; the precise one 16-bit, 8-bit
// with --bits=8, 16-bit for --loudness whose gain comes first), the stems
// and the mix beside them, and what each renderer says of a tune.
#include "converter/song_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "converter/run_settings.h"
#include "platform/memory.h"
#include "tests/converter/tune_fixtures.h"
#include "tunes/tune_info.h"

namespace converter {

namespace {

/// Voice 1's sawtooth from the init routine on, play does nothing.
struct SoundingTune {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  tunes::TuneInfo tune;

  SoundingTune() {
    memory->fill(0);
    const std::vector<uint8_t> code = fixtures::sound_on();
    std::copy(code.begin(), code.end(), memory->begin() + 0x1000);
    (*memory)[0x1000 + code.size()] = fixtures::kRts;
    (*memory)[0x1100] = fixtures::kRts;
    tune.load_address = 0x1000;
    tune.init_address = 0x1000;
    tune.play_address = 0x1100;
    tune.song_count = 1;
    tune.data_length = 0x101;  // as a loader places $1000-$1100
  }
};

struct Case {
  const char* name;
  bool precise = false;
  bool stereo = false;
  uint8_t bits = 8;
  bool loudness = false;
  bool stems = false;
  uint8_t mute_mask = 0;
  /// What a buffer holds: frames and the samples' width.
  uint32_t frames = 0;
  bool sixteen_bit = false;
};

CommandLine command_line(const Case& c) {
  CommandLine line;
  RunSettings& settings = line.settings;
  settings.output_frequency = 22050;
  settings.stereo_mode = c.stereo ? sid::StereoMode::kQuality : sid::StereoMode::kMono;
  settings.mute_mask = c.mute_mask;
  settings.precise = c.precise;
  settings.precise_options.output_rate = 48000;
  settings.precise_options.stereo = c.stereo;
  settings.precise_options.mute_mask = c.mute_mask;
  settings.sample_bits = c.bits;
  if (c.loudness) settings.loudness_lufs = -16.0;
  line.stems = c.stems;
  return line;
}

// Each renderer fills a buffer of the rule's frames (designed: the run's
// frequency in mono, half of it in stereo; precise: one second), one per
// stem that is not muted, in its width; the sawtooth is heard in the mix
// and in voice 1's stem.
TEST(SongSound, EachRendererLeavesItsSamplesForTheFiles) {
  const Case cases[] = {
      {"designed mono", false, false, 8, false, false, 0, 22050, false},
      {"designed stereo", false, true, 8, false, false, 0, 11025, false},
      {"designed stems", false, false, 8, false, true, 0x02, 22050, false},
      {"precise 16-bit", true, false, 16, false, false, 0, 48000, true},
      {"precise 8-bit stereo", true, true, 8, false, false, 0, 48000, false},
      {"precise 8-bit, loudness", true, false, 8, true, false, 0, 48000, true},
      {"precise stems, loudness", true, false, 16, true, true, 0x04, 48000, true},
  };
  const SoundingTune loaded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = command_line(c);
    ASSERT_EQ(frames_per_buffer(line.settings), c.frames);
    platform::MemoryService memory;
    SongSound sound;
    choose_sound(sound, line.settings);
    EXPECT_EQ(std::holds_alternative<CompleteSound>(sound), c.precise);
    ASSERT_TRUE(prepare_sound(sound, line, memory));
    ASSERT_TRUE(plan_sound(sound, line, loaded.tune));
    SongStart started;
    SongFailure failure;
    ASSERT_EQ(
        start_sound_song(sound, line, memory, *loaded.memory, loaded.tune, 0, {}, started, failure),
        SoundStart::kStarted);
    ASSERT_TRUE(bind_sound(sound, line, memory));
    ASSERT_EQ(fill_sound_buffer(sound, c.frames), std::nullopt);

    const uint32_t channels = c.stereo ? 2 : 1;
    for (size_t index = 0; index < (c.stems ? 4u : 1u); ++index) {
      if (((c.mute_mask >> index) & 1) != 0) continue;
      SCOPED_TRACE(index);
      const PcmSamples samples = sound_samples(sound, index, c.frames, channels);
      const size_t count = size_t{c.frames} * channels;
      EXPECT_EQ(samples.samples16.size(), c.sixteen_bit ? count : 0u);
      EXPECT_EQ(samples.samples8.size(), c.sixteen_bit ? 0u : count);
      const bool sounds = c.sixteen_bit
                              ? std::any_of(samples.samples16.begin(), samples.samples16.end(),
                                            [](int16_t v) { return v > 1000; })
                              : std::any_of(samples.samples8.begin(), samples.samples8.end(),
                                            [](uint8_t v) { return v > 140; });
      EXPECT_EQ(sounds, index == 0) << "voice 1's sawtooth, only in the mix or its own stem";
    }
    const bool mix_beside = c.stems && c.loudness;
    EXPECT_EQ(sound_mix_beside_stems(sound, c.frames, channels).size(),
              mix_beside ? size_t{c.frames} * channels : 0u);
  }
}

// The designed renderer notes what it leaves out (the further chips, the
// NTSC speed without -n); the precise renderer names its chips and clock,
// then the machine, in report lines and leaves nothing out.
TEST(SongSound, WhatEachRendererSaysOfATune) {
  SoundingTune loaded;
  loaded.tune.hardware.clock = c64::TuneClock::kNtsc;
  loaded.tune.hardware.sid_models = {c64::TuneSidModel::k8580, c64::TuneSidModel::kUnknown,
                                     c64::TuneSidModel::kUnknown};
  loaded.tune.hardware.extra_sid_addresses = {0xD420, 0};
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise ? "precise" : "designed");
    Case c;
    c.precise = precise;
    c.bits = precise ? 16 : 8;
    const CommandLine line = command_line(c);
    platform::MemoryService memory;
    SongSound sound;
    choose_sound(sound, line.settings);
    ASSERT_TRUE(prepare_sound(sound, line, memory));
    ASSERT_TRUE(plan_sound(sound, line, loaded.tune));
    const RendererNotes notes = sound_notes(sound, line, loaded.tune);
    if (precise) {
      const size_t chips =
          notes.report_lines.find(" SID chips    : 8580 at $D400, 8580 at $D420, NTSC clock\n");
      const size_t machine =
          notes.report_lines.find(" Machine      : complete C64, NTSC (6567R8 video, 6526 CIAs)\n");
      EXPECT_NE(chips, std::string::npos) << notes.report_lines;
      EXPECT_NE(machine, std::string::npos) << notes.report_lines;
      EXPECT_LT(chips, machine);
      EXPECT_TRUE(notes.tune_notes.empty());
    } else {
      EXPECT_EQ(notes.report_lines, "");
      ASSERT_EQ(notes.tune_notes.size(), 2u);
      EXPECT_NE(notes.tune_notes[0].find("2 SID chips"), std::string::npos) << notes.tune_notes[0];
      EXPECT_NE(notes.tune_notes[1].find("an NTSC tune"), std::string::npos);
    }
  }
}

}  // namespace

}  // namespace converter
