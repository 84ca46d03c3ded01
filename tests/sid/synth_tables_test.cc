// Tables built by setup_synth, the mute toggle and the SID reset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "synth_fixture.h"
#include "tests/support/fault_injecting_files.h"

namespace sid {

namespace {

// Entry n holds 268369920 / n rounded down, and entry 0 holds 0 in place of a division by zero. A
// period of whole length p gets two steps, one for p samples and one for p + 1.
TEST(SynthTables, DivisionTableAndPeriodSteps) {
  SynthRig rig;
  struct Case {
    uint32_t index;
    uint32_t value;
  };
  // 268369920 is 4095 × 65536, so entry 4095 comes out as exactly 65536. Entry 50 shows the
  // rounding: 5367398.4 becomes 5367398.
  const Case cases[] = {{0, 0},        {1, 268369920}, {50, 5367398}, {51, 5262155},
                        {4095, 65536}, {46935, 5717},  {49999, 5367}};
  for (const Case& c : cases) EXPECT_EQ(division_table(*rig.synth)[c.index], c.value) << c.index;

  struct StepCase {
    uint32_t period_whole;
    uint32_t short_step;
    uint32_t long_step;
  };
  // The table has 50,000 entries, so p = 49998 is the last case with both steps inside it. At
  // 49999 the long step already lies past the end, and from 50000 on both do. The results must
  // continue the same rounded-down quotients without a jump at that border.
  const StepCase steps[] = {
      {0, 0, 268369920},   {50, 5367398, 5262155},
      {49998, 5367, 5367},                        // 268369920 / 49999 = 5367.5
      {49999, 5367, 5367},                        // the entry past the end: 268369920 / 50000
      {50000, 5367, 5367}, {131070, 2047, 2047},  // 268369920 / 131070 = 2047.5
      {750952, 357, 357},
  };
  for (const StepCase& c : steps) {
    const PeriodSteps got = period_steps(division_table(*rig.synth), c.period_whole);
    EXPECT_EQ(got.short_step, c.short_step) << c.period_whole;
    EXPECT_EQ(got.long_step, c.long_step) << c.period_whole;
  }
}

// A step is a 16.16 fixed-point advance along a curve of 2400 positions: 2400 × 65536 divided by
// the length of the phase in samples, rounded down.
TEST(SynthTables, EnvelopeStepsFollowTheOutputFrequency) {
  struct Case {
    uint16_t frequency;
    bool attack;
    int nibble;
    uint32_t step;
  };
  // At 22050 Hz the fastest attack takes 44 samples, and 157286400 / 44 = 3574690.9 gives 3574690.
  // The slowest release at 44100 Hz advances just 148 / 65536 of a position per sample, so the
  // fraction bits are what keep it moving at all.
  const Case cases[] = {
      {4000, true, 0, 0x12C0000},  // 8 samples: 300 positions per sample
      {22050, true, 0, 3574690},   // 44 samples
      {44100, false, 15, 148},     // 1058400 samples
      {44100, false, 0, 446836},   // 352 samples
      {22050, true, 15, 891},      // 176400 samples
  };
  for (const Case& c : cases) {
    SynthRig rig(c.frequency);
    const auto& table = c.attack ? rig.synth->tables.attack_steps : rig.synth->tables.release_steps;
    EXPECT_EQ(table[c.nibble], c.step) << c.frequency << " " << c.nibble;
  }
}

// Checks the two envelope curves in three ways (picked entries, hand-worked points, the formula
// over the whole range), then the tables that lead from a level back to a position.
TEST(SynthTables, CurvesAndTheirPositions) {
  SynthRig rig;
  const SynthTables& t = rig.synth->tables;
  struct Case {
    int index;
    int attack;
    int decay;
  };
  // The attack stays at 254 from position 1330 to 2398 and reaches 255 only in the last entry. The
  // decay has fallen to 0 by position 2219.
  const Case cases[] = {{0, 0, 255},    {1, 1, 255},    {54, 51, 223},
                        {1329, 253, 9}, {1330, 254, 9}, {2218, 254, 1},
                        {2219, 254, 0}, {2398, 254, 0}, {2399, 255, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.attack_curve[c.index], c.attack) << c.index;
    EXPECT_EQ(t.decay_curve[c.index], c.decay) << c.index;
  }
  // Where the exponent is a whole number, worked out by hand with
  // e^-1 = 0.367879, e^-2 = 0.135335, e^-3 = 0.049787, e^-4 = 0.018316 and
  // e^-5 = 0.006738: the attack reaches 255 (1 - e^-k) at i = 240 k, the
  // decay 256 e^-k at i = 400 k.
  struct Point {
    int index;
    int level;
  };
  const Point attack_points[] = {{240, 161}, {480, 220}, {720, 242}, {960, 250}};
  const Point decay_points[] = {{400, 94}, {800, 34}, {1200, 12}, {1600, 4}, {2000, 1}};
  for (const Point& p : attack_points) EXPECT_EQ(t.attack_curve[p.index], p.level) << p.index;
  for (const Point& p : decay_points) EXPECT_EQ(t.decay_curve[p.index], p.level) << p.index;
  // Independent evaluation of both curves over every position.
  for (int i = 0; i < 2399; ++i) {
    // The loop stops before entry 2399 because the formula gives 254.99 there, which truncates to
    // 254, while the table must end on 255.
    const int attack = static_cast<int>(255.0 * (1.0 - std::exp(-10.0 * i / 2400.0)));
    ASSERT_EQ(t.attack_curve[i], attack) << i;
  }
  for (int i = 0; i < 2400; ++i) {
    // At i = 0 the formula gives 256, which does not fit a byte; the minimum brings it down to
    // 255.
    const int decay = std::min(255, static_cast<int>(256.0 * std::exp(-6.0 * i / 2400.0)));
    ASSERT_EQ(t.decay_curve[i], decay) << i;
  }

  EXPECT_EQ(t.attack_position[0], 0);
  EXPECT_EQ(t.attack_position[254], 1330);
  // Level 255 is found only at the last position, so this entry depends on the curve's final value
  // being set to 255 apart from the formula.
  EXPECT_EQ(t.attack_position[255], 2399);
  EXPECT_EQ(t.decay_position[255], 0);
  EXPECT_EQ(t.decay_position[0], 2219);
  EXPECT_EQ(t.decay_position[1], 1941);
  // Every level occurs on both curves; the position is its first occurrence.
  for (int level = 0; level < 256; ++level) {
    for (const auto* pair : {&t.attack_curve, &t.decay_curve}) {
      const auto& curve = *pair;
      // The position tables are the inverse of the curves. Comparing the pointer picks the inverse
      // that belongs to the curve under test.
      const int pos = pair == &t.attack_curve ? t.attack_position[level] : t.decay_position[level];
      ASSERT_EQ(curve[pos], level);
      for (int i = 0; i < pos; ++i) ASSERT_NE(curve[i], level) << level;
    }
  }
}

TEST(SynthTables, VolumeAmplitudeWeightAndClipTables) {
  SynthRig mono(22050, StereoMode::kMono);
  SynthRig single(22050, StereoMode::kSingleChannel);
  SynthRig quality(22050, StereoMode::kQuality);
  const SynthTables& m = mono.synth->tables;
  // Volume 15 leaves a level unchanged. The scale below it is not linear: volume 8 takes 255 to
  // 155, where 8/15 would give 136.
  EXPECT_EQ(m.volume_table[15][200], 200);
  EXPECT_EQ(m.volume_table[8][255], 155);
  EXPECT_EQ(m.volume_table[8][100], 60);  // 100 × 155 / 255 = 60.8
  EXPECT_EQ(m.volume_table[0][255], 0);
  EXPECT_EQ(m.volume_table[1][254], 22);  // 254 × 23 / 255 = 22.9

  struct AmplitudeCase {
    int e;
    int s;
    int mono;
    int single;
  };
  // Two roundings follow each other: sample × level / 255 is cut toward zero, then the quarter
  // (mono) or half (single channel) is rounded down. For level 100 and sample -50, -19.6 becomes
  // -19, then -4.75 becomes -5 and -9.5 becomes -10.
  const AmplitudeCase amplitudes[] = {
      {255, -128, -32, -64}, {255, 127, 31, 63},    {0, -128, 0, 0},
      {0, 77, 0, 0},         {128, -128, -16, -32},  // -128 × 128 / 255 = -64.25, truncated to -64
      {255, -1, -1, -1},     {200, 3, 0, 1},        {100, -50, -5, -10},
  };
  for (const AmplitudeCase& c : amplitudes) {
    // The tables are indexed by the sample's bit pattern, so -128 selects column 128 and -1 column
    // 255.
    const uint8_t s = static_cast<uint8_t>(c.s);
    EXPECT_EQ(m.voice_amplitude[c.e][s], c.mono) << c.e << " " << c.s;
    // Quality mode shares mono's quarter scale; only single-channel mode uses halves.
    EXPECT_EQ(quality.synth->tables.voice_amplitude[c.e][s], c.mono) << c.e << " " << c.s;
    EXPECT_EQ(single.synth->tables.voice_amplitude[c.e][s], c.single) << c.e << " " << c.s;
  }

  struct WeightCase {
    int w;
    int s;
    int value;
  };
  // A weight w scales by w / 16 and cuts toward zero, unlike the last step of the amplitude table:
  // 12 × -1 / 16 = -0.75 gives 0, not -1.
  const WeightCase weights[] = {{16, -128, -128}, {16, 127, 127}, {0, -128, 0}, {12, -32, -24},
                                {4, -32, -8},     {12, -64, -48}, {4, 31, 7},   {12, -1, 0},
                                {4, -64, -16},    {12, 31, 23}};
  for (const WeightCase& c : weights) {
    EXPECT_EQ(m.weight_table[c.w][static_cast<uint8_t>(c.s)], c.value) << c.w << " " << c.s;
  }

  struct ClipCase {
    int x;
    int value;
  };
  // The table covers sums from -256 to 255, stored with an offset of 256, and holds them at the
  // limits of a signed byte.
  const ClipCase clips[] = {{-256, -128}, {-129, -128}, {-128, -128}, {0, 0},
                            {127, 127},   {128, 127},   {255, 127},   {-57, -57}};
  for (const ClipCase& c : clips) EXPECT_EQ(m.clip_table[c.x + 256], c.value) << c.x;
}

TEST(SynthTables, WaveformsAndToneRows) {
  struct Case {
    int phase;
    int triangle;
    int sawtooth;
  };
  // The sawtooth rises by one every 16 phases, the triangle every 8, turning at 2048. At phase
  // 3000 the triangle is (4095 - 3000) / 8 - 128 = 8 and the sawtooth 3000 / 16 - 128 = 59.
  const Case cases[] = {{0, -128, -128}, {8, -127, -128}, {2047, 127, -1},  {2048, 127, 0},
                        {3000, 8, 59},   {3500, -54, 90}, {4095, -128, 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(kTriangleWave[c.phase], c.triangle) << c.phase;
    EXPECT_EQ(kSawtoothWave[c.phase], c.sawtooth) << c.phase;
  }

  SynthRig rig;
  // Row r, column j takes ramp entry r × j AND 15, and each ramp entry is worth 17 above -128, so
  // 0 to 15 span -128 to 127.
  const auto& rows = rig.synth->tables.tone_rows;
  for (int j = 0; j < 64; ++j) EXPECT_EQ(rows[0][j], -128);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(rows[1][j], -128 + 17 * j);
  EXPECT_EQ(rows[3][6], -94);   // ramp entry 18 AND 15 = 2
  EXPECT_EQ(rows[15][1], 127);  // ramp entry 15
  EXPECT_EQ(rows[2][8], -128);  // ramp entry 16 AND 15 = 0
}

TEST(SynthTables, NoiseTableIsFixedAndUniform) {
  SynthRig rig;
  const auto& noise = rig.synth->tables.noise_table;
  // Pinning the first bytes makes a change of the generator or its start value show up, even if
  // the new bytes were just as evenly spread.
  const std::array<uint8_t, 8> first = {0x51, 0xF0, 0x28, 0xC6, 0x21, 0x98, 0x78, 0x99};
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(noise[i], first[i]) << i;
  std::array<int, 256> counts{};
  for (uint8_t byte : noise) ++counts[byte];
  for (int value = 0; value < 256; ++value) {
    // The renderer test indexes this table with the mask 0x3FFF, that is 16384 entries or 64 per
    // byte value on average; the limits bracket that mean.
    EXPECT_GE(counts[value], 45) << value;
    EXPECT_LE(counts[value], 91) << value;
  }
}

TEST(SynthSetup, RateRatioFromTheOutputFrequency) {
  struct Case {
    uint16_t frequency;
    uint32_t rate_ratio;  // floor(frequency * 1115974 / 65536), worked out by hand
  };
  // The product needs more than 32 bits even at the lowest rate here: 4000 × 1115974 = 4463896000,
  // and divided by 65536 that is 68113.6.
  const Case cases[] = {
      {4000, 68113}, {4012, 68317}, {22050, 375476}, {34464, 586867}, {44100, 750952},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rate_ratio_for(c.frequency), c.rate_ratio) << c.frequency;
    SynthRig rig(c.frequency);
    EXPECT_EQ(rig.synth->rate_ratio, c.rate_ratio) << c.frequency;
    EXPECT_EQ(rig.synth->output_frequency, c.frequency);
  }
}

TEST(SynthSetup, MuteMaskMutesTheVoicesOfItsBits) {
  platform::MemoryService memory;
  SynthState synth;
  // Bit v of the mask stands for voice index v, so 0b1010 mutes indices 1 and 3.
  ASSERT_TRUE(setup_synth(synth, 22050, StereoMode::kQuality, 0b1010, memory));
  EXPECT_EQ(synth.voice_weights[0], (WeightPair{12, 4}));
  EXPECT_EQ(synth.voice_weights[1], (WeightPair{0, 0}));
  EXPECT_EQ(synth.voice_weights[2], (WeightPair{12, 4}));
  EXPECT_EQ(synth.voice_weights[3], (WeightPair{0, 0}));
  // A muted voice comes back with its own weights.
  toggle_voice_mute(synth, 3);
  EXPECT_EQ(synth.voice_weights[3], (WeightPair{4, 12}));
}

TEST(SynthSetup, TheDivisionTableComesFromTheMemoryService) {
  using test_support::FileOperation;
  test_support::FaultInjectingFiles memory;
  {
    // The inner scope ends the state's life before the count of held blocks is checked. The memory
    // service is declared outside it because the state returns its block on destruction.
    SynthState synth;
    ASSERT_TRUE(setup_synth(synth, 22050, StereoMode::kMono, 0, memory));
    ASSERT_EQ(memory.count(FileOperation::kAllocate), 1);
    EXPECT_EQ(memory.calls().back().size, 200'000u);  // 50,000 entries of 4 bytes
    EXPECT_EQ(memory.blocks_held(), 1);
    EXPECT_EQ(division_table(synth).size(), 50'000u);
  }
  EXPECT_EQ(memory.blocks_held(), 0);  // given back with the state
  memory.add_fault({.operation = FileOperation::kAllocate, .times = test_support::kEveryCall});
  SynthState refused;
  EXPECT_FALSE(setup_synth(refused, 22050, StereoMode::kMono, 0, memory));
  // The refused attempt is counted as a call too, yet leaves no block behind.
  EXPECT_EQ(memory.count(FileOperation::kAllocate), 2);
  EXPECT_EQ(memory.blocks_held(), 0);
}

TEST(SynthSetup, RendererAndWeightsByStereoMode) {
  SynthRig mono(22050, StereoMode::kMono);
  EXPECT_EQ(mono.synth->chunk_renderer, &render_mono);
  // Mono uses only the first weight of a pair; 16 is full scale.
  for (const WeightPair& pair : mono.synth->voice_weights) EXPECT_EQ(pair, (WeightPair{16, 0}));
  for (StereoMode mode : {StereoMode::kSingleChannel, StereoMode::kQuality}) {
    SynthRig stereo(22050, mode);
    EXPECT_EQ(stereo.synth->chunk_renderer, &render_stereo);
    // Each pair sums to 16, so panning only divides a voice between the channels. The fourth
    // voice's pair is applied crosswise in the renderer test: its 12 goes to the left, where a
    // sample of -32 gives 128 - 24 = 104.
    const std::array<WeightPair, 4> expected = {{{12, 4}, {4, 12}, {12, 4}, {4, 12}}};
    EXPECT_EQ(stereo.synth->voice_weights, expected);
  }
}

TEST(SynthSetup, ToggleVoiceMuteTwiceRestores) {
  SynthRig rig(22050, StereoMode::kQuality);
  SynthState& s = *rig.synth;
  toggle_voice_mute(s, 1);
  EXPECT_EQ(s.voice_weights[1], (WeightPair{0, 0}));
  EXPECT_EQ(s.voice_weights[0], (WeightPair{12, 4}));
  toggle_voice_mute(s, 3);
  EXPECT_EQ(s.voice_weights[3], (WeightPair{0, 0}));
  // Voice 1 is restored while voice 3 is still muted, which shows that each voice is toggled
  // independently of the others.
  toggle_voice_mute(s, 1);
  EXPECT_EQ(s.voice_weights[1], (WeightPair{4, 12}));
  toggle_voice_mute(s, 3);
  EXPECT_EQ(s.voice_weights[3], (WeightPair{4, 12}));
  toggle_voice_mute(s, 7);  // no such voice: nothing changes
  toggle_voice_mute(s, -1);
  EXPECT_EQ(s.voice_weights[2], (WeightPair{12, 4}));
}

// The voices' reset (the register window's start state is the machine's:
// c64::reset_sid_window, tested with the memory map).
TEST(SynthSetup, ResetSidSilencesEveryVoice) {
  SynthRig rig;
  // The rig's constructor has already reset the voices, so these fields are dirtied first;
  // otherwise the checks would pass without the second reset doing anything.
  rig.voice(1).main.phase = 1234;
  rig.voice(1).env_level = 99;
  rig.synth->fourth_voice.tones_left = 4;
  reset_sid(*rig.synth);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(rig.voice(v).env_state, EnvelopeOffset::kIdle);
    EXPECT_EQ(rig.voice(v).env_level, 0);
    EXPECT_EQ(rig.voice(v).main.phase, 0u);
    // Both links run in a ring: voice index 0 syncs 1, 1 syncs 2 and 2 syncs 0, while each voice
    // takes its ring source from the one that syncs it.
    EXPECT_EQ(rig.voice(v).sync_target, &rig.voice((v + 1) % 3));
    EXPECT_EQ(rig.voice(v).ring_source, &rig.voice((v + 2) % 3));
  }
  EXPECT_EQ(rig.synth->fourth_voice.tones_left, 0);
}

}  // namespace

}  // namespace sid
