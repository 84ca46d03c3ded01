// Tests of the precise engine through its interface: read-back registers
// to the cycle, sync, the start and the clicks of the output, levels and
// stereo placement, the fourth voice, the sample formats and the limiter.
// Most tests use a clock of 1,000,000 Hz at 100,000 frames per second, so
// that every frame is exactly 10 cycles and expected values can be worked
// out by hand.
#include "sid/precise/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/voice_registers.h"

namespace sid::precise {
namespace {

constexpr uint32_t kTenCycleClock = 1000000;
constexpr uint32_t kTenCycleRate = 100000;

/// An engine with a register image per chip, rendered chunk by chunk.
struct Rig {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  std::array<std::array<uint8_t, kRegisterCount>, kMaxChips> registers{};
  std::array<std::array<bool, 3>, kMaxChips> gate_off_seen{};
  uint32_t lanes = 1;

  explicit Rig(const EngineConfig& config) {
    EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
    lanes = config.stereo ? 2 : 1;
    for (auto& r : registers) r[kModeVolumeRegister] = 0x0F;
  }
  static EngineConfig ten_cycles(ChipModel model = ChipModel::kMos8580) {
    EngineConfig c;
    c.clock_hz = kTenCycleClock;
    c.output_rate = kTenCycleRate;
    c.models = {model, model, model};
    return c;
  }
  void voice(int v, uint16_t frequency, uint8_t control, uint8_t ad = 0x00, uint8_t sr = 0xF0,
             uint16_t pulse = 0x800, size_t chip = 0) {
    test_support::put_voice(registers[chip], v, frequency, pulse, control, ad, sr);
  }
  ChunkInput input(std::vector<ChipInput>& chips) {
    chips.clear();
    for (size_t k = 0; k < engine->config.chip_count; ++k) {
      chips.push_back({registers[k], gate_off_seen[k]});
      gate_off_seen[k] = {};
    }
    ChunkInput in;
    in.chips = chips;
    return in;
  }
  ReadBacks render(size_t frames, std::vector<int16_t>* out = nullptr) {
    std::vector<ChipInput> chips;
    const ChunkInput in = input(chips);
    std::vector<int16_t> samples(frames * lanes);
    const ReadBacks rb = render_chunk(*engine, in, samples);
    if (out != nullptr) out->insert(out->end(), samples.begin(), samples.end());
    return rb;
  }
  /// Renders `frames` in chunks of `chunk` frames.
  std::vector<int16_t> render_all(size_t frames, size_t chunk) {
    std::vector<int16_t> out;
    for (size_t done = 0; done < frames; done += chunk)
      render(std::min(chunk, frames - done), &out);
    return out;
  }
};

double rms(const std::vector<int16_t>& s, size_t from, size_t to, size_t stride = 1,
           size_t offset = 0) {
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = from * stride + offset; i < to * stride; i += stride) {
    sum += static_cast<double>(s[i]) * s[i];
    ++count;
  }
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(count, 1)));
}

int peak(const std::vector<int16_t>& s, size_t from = 0) {
  int p = 0;
  for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
  return p;
}

TEST(PreciseEngineConfig, RefusesValuesOutOfRange) {
  struct Case {
    uint32_t clock;
    uint32_t rate;
    uint8_t chips;
    double curve;
    ConfigError expected;
  };
  const Case cases[] = {
      {kPalClock, 48000, 1, 0.5, ConfigError::kNone},
      {kNtscClock, 8000, 3, 0.0, ConfigError::kNone},
      {kPalClock, 192000, 2, 1.0, ConfigError::kNone},
      {kPalClock, 7999, 1, 0.5, ConfigError::kRateOutOfRange},
      {kPalClock, 192001, 1, 0.5, ConfigError::kRateOutOfRange},
      {99999, 48000, 1, 0.5, ConfigError::kClockOutOfRange},
      {4000001, 48000, 1, 0.5, ConfigError::kClockOutOfRange},
      {kPalClock, 48000, 0, 0.5, ConfigError::kChipCountOutOfRange},
      {kPalClock, 48000, 4, 0.5, ConfigError::kChipCountOutOfRange},
      {kPalClock, 48000, 1, -0.01, ConfigError::kFilterCurveOutOfRange},
      {kPalClock, 48000, 1, 1.01, ConfigError::kFilterCurveOutOfRange},
      {kPalClock, 48000, 1, std::nan(""), ConfigError::kFilterCurveOutOfRange},
  };
  for (const Case& c : cases) {
    auto engine = std::make_unique<Engine>();
    EngineConfig config;
    config.clock_hz = c.clock;
    config.output_rate = c.rate;
    config.chip_count = c.chips;
    config.filter_curve = c.curve;
    EXPECT_EQ(configure(*engine, config), c.expected) << c.clock << " " << c.rate;
    EXPECT_NE(std::string(config_error_text(c.expected)), "");
  }
}

TEST(PreciseEngine, Env3FollowsTheAttackToTheCycle) {
  // Attack 0 (period 9) from level 0 with the counter at 0: after n frames
  // (10 n cycles) the level is floor(10 n / 9), up to 255 at 2295 cycles,
  // which the frame boundary at 2300 passes.
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x1000, kSawtoothBit | kGateBit, 0x00, 0xF0);
  const struct {
    size_t frames;
    uint8_t level;
  } steps[] = {{1, 1}, {8, 10}, {27, 40}, {100, 151}, {93, 254}, {1, 255}, {50, 255}};
  for (const auto& s : steps) EXPECT_EQ(rig.render(s.frames)[0].env3, s.level);
}

TEST(PreciseEngine, Osc3ReadsTheAccumulatorsAndTheNoiseRegister) {
  // Voice 3 at $1000: after 100 frames (1000 cycles) the accumulator is
  // $3E8000, sawtooth $3E8 -> OSC3 $3E; triangle $7D0 -> $7D; pulse with
  // width $300: $3E8 >= $300 -> $FF.
  struct Case {
    uint8_t control;
    uint8_t osc3;
  };
  const Case cases[] = {
      {kSawtoothBit, 0x3E}, {kTriangleBit, 0x7D}, {kPulseBit, 0xFF}, {kSawtoothBit | kTestBit, 0}};
  for (const Case& c : cases) {
    Rig rig(Rig::ten_cycles());
    rig.voice(2, 0x1000, c.control, 0x00, 0xF0, 0x300);
    rig.render(40);
    EXPECT_EQ(rig.render(60)[0].osc3, c.osc3) << int{c.control};
  }
  // Noise at $8000: bit 19 rises every 32 cycles from cycle 16, so 31 times
  // in the first 1000 cycles; OSC3 is the output after 31 shifts (worked out
  // here with a shift register of its own).
  uint32_t noise = 0x7FFFF8;
  for (int i = 0; i < 31; ++i)
    noise = ((noise << 1) | (((noise >> 22) ^ (noise >> 17)) & 1)) & 0x7FFFFF;
  uint32_t expected = 0;
  for (uint32_t b : {20u, 18u, 14u, 11u, 9u, 5u, 2u, 0u})
    expected = (expected << 1) | ((noise >> b) & 1);
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x8000, kNoiseBit);
  EXPECT_EQ(rig.render(100)[0].osc3, expected);
}

TEST(PreciseEngine, Osc3ReadsCombinationsPulledByTheModel) {
  // The same accumulator, $3E8000 (sawtooth $3E8, triangle $7D0, pulse
  // with width $300 high), with two or three waveforms: OSC3 shows the AND
  // after the pull of its 0s (s = 3/4 on the 6581, 1/2 on the 8580, halving
  // per bit of distance; a 1 stays while the pull is below 1).
  //  - $30, $70: $7D0 & $3E8 = $3C0, which pulls to $100 and $380 (worked
  //    out in the rule's own test).
  //  - $50: $7D0 (bits 4, 6-10): bit 4 has 0s at distance 1 (bit 5), 1-4
  //    (bits 3-0) and 7 (bit 11): 2.89 s, gone on both; bit 6 has them at 1,
  //    3-6 and 5: 49/32 s, 1.15 and 0.77; bits 7-10 less: $780 and $7C0.
  //  - $60: $3E8 (bits 3, 5-9): bit 3 has 0s at 1 (bit 4), 1-3 and 7-8:
  //    gone; bit 5 at 1, 3-5 and 5-6: 49/32 s again; bit 9 at 1-2 (bits 10,
  //    11), 5 and 7-9: 1.59 s, 1.19 and 0.80: $1C0 and $3E0.
  struct Case {
    uint8_t control;
    uint8_t mos6581;
    uint8_t mos8580;
  };
  const Case cases[] = {
      {kTriangleBit | kSawtoothBit, 0x10, 0x38},
      {kTriangleBit | kSawtoothBit | kPulseBit, 0x10, 0x38},
      {kTriangleBit | kPulseBit, 0x78, 0x7C},
      {kSawtoothBit | kPulseBit, 0x1C, 0x3E},
  };
  for (const Case& c : cases) {
    for (const ChipModel model : {ChipModel::kMos6581, ChipModel::kMos8580}) {
      Rig rig(Rig::ten_cycles(model));
      rig.voice(2, 0x1000, c.control | kGateBit, 0x00, 0xF0, 0x300);
      rig.render(40);
      EXPECT_EQ(rig.render(60)[0].osc3, model == ChipModel::kMos8580 ? c.mos8580 : c.mos6581)
          << int{c.control} << (model == ChipModel::kMos8580 ? " 8580" : " 6581");
    }
  }
}

TEST(PreciseEngine, TheTestBitRestartsTheNoiseSequence) {
  // Voice 3 noise at $8000 runs for 1000 cycles (31 shifts), then the test
  // bit is set for a chunk and cleared. From accumulator 0, bit 19 rises at
  // cycles 16, 48, 80, ...: five shifts in each chunk of 16 frames (160
  // cycles). The register from $7FFFF8 by hand (new bit 0 = bit 22 XOR
  // bit 17; output bits 20, 18, 14, 11, 9, 5, 2, 0):
  //   0 shifts $7FFFF8 -> $FC, 5: $7FFF00 -> $F8, 10: $7FE000 -> $E0,
  //   15: $7C0000 -> $C0, 20: $00001F -> $03, 25: $0003E0 -> $0C,
  //   30: $007C00 -> $30.
  const uint8_t expected[] = {0xF8, 0xE0, 0xC0, 0x03, 0x0C, 0x30};
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x8000, kNoiseBit | kGateBit);
  rig.render(100);
  rig.voice(2, 0x8000, kNoiseBit | kGateBit | kTestBit);
  EXPECT_EQ(rig.render(16)[0].osc3, 0xFC) << "while the test bit is set";
  rig.voice(2, 0x8000, kNoiseBit | kGateBit);
  for (size_t k = 0; k < std::size(expected); ++k)
    EXPECT_EQ(rig.render(16)[0].osc3, expected[k]) << "after " << 5 * (k + 1) << " shifts";
}

TEST(PreciseEngine, GateOffSeenRestartsTheAttackOnce) {
  // Sustain 10 (170) with attack 0 / decay 0: level 170 after (255 + 85) x 9
  // = 3060 cycles, the counter at 0 then; ticks in sustain change nothing.
  // After 320 frames (3200 cycles) the counter is at 140 mod 9 = 5. A chunk
  // with the gate still on and the flag set restarts the attack: the next
  // tick comes 4 cycles into the chunk, so after 1 frame (10 cycles) the
  // level is 171 and 10 frames later (ticks at 4, 13, ..., 103) 182.
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x1000, kPulseBit | kGateBit, 0x00, 0xA0);
  EXPECT_EQ(rig.render(310)[0].env3, 170);
  EXPECT_EQ(rig.render(10)[0].env3, 170);
  rig.gate_off_seen[0][2] = true;
  EXPECT_EQ(rig.render(1)[0].env3, 171);
  EXPECT_EQ(rig.render(10)[0].env3, 182);
}

TEST(PreciseEngine, LoweringTheAttackRateWaitsForTheCounterToRunRound) {
  // Attack 15 (31251) for 20000 cycles (2000 frames), then attack 0: the
  // counter must go round to 2^15 and on to 9: 12777 cycles, so the level
  // is still 0 after 1277 frames (12770 cycles) and 1 after 1278.
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x1000, kPulseBit | kGateBit, 0xF0, 0xF0);
  EXPECT_EQ(rig.render(2000)[0].env3, 0);
  rig.voice(2, 0x1000, kPulseBit | kGateBit, 0x00, 0xF0);
  EXPECT_EQ(rig.render(1277)[0].env3, 0);
  EXPECT_EQ(rig.render(1)[0].env3, 1);
}

TEST(PreciseEngine, HardSyncResetsOnTheModulatorsBit23Rise) {
  // Voice 1 at $1000 reaches $800000 on cycle 2048; voice 2 ($300, synced)
  // is 0 there, so on cycle 2050 (205 frames) it holds 2 x $300 = $600
  // (free it would hold 2050 x $300 mod 2^24 = $180600). Voice 3 is not
  // synced and keeps its own count.
  Rig rig(Rig::ten_cycles());
  rig.voice(0, 0x1000, kSawtoothBit | kGateBit);
  rig.voice(1, 0x0300, kSawtoothBit | kSyncBit | kGateBit);
  rig.voice(2, 0x0300, kSawtoothBit | kGateBit);
  rig.render(205);
  const ChipState& chip = rig.engine->chips[0];
  EXPECT_EQ(chip.voices[0].oscillator.accumulator, 0x802000u);
  EXPECT_EQ(chip.voices[1].oscillator.accumulator, 0x000600u);
  EXPECT_EQ(chip.voices[2].oscillator.accumulator, 0x180600u);
  // The next reset: cycle 2048 + 4096 = 6144; on cycle 6150 voice 2 holds
  // 6 x $300 = $1200.
  rig.render(410);
  EXPECT_EQ(rig.engine->chips[0].voices[1].oscillator.accumulator, 0x001200u);
}

TEST(PreciseEngine, SyncChainsInTimeOrder) {
  // All three synced. Voice 1 ($4000) rises on cycles 512, 1536, ... and
  // resets voice 2 there. Voice 2 ($2000), reset on 512, reaches bit 23
  // again on 1536, the cycle of its next reset: the rise comes from that
  // cycle's addition and still resets voice 3. Voice 3 ($1000) would have
  // risen on 2048; from 1536 it needs 2048 cycles more, so voice 1 is not
  // reset before cycle 2050 (205 frames). Then: voice 1 holds
  // 2050 x $4000 mod 2^24 = $8000; voice 2 514 x $2000 = $404000; voice 3
  // 514 x $1000 = $202000.
  Rig rig(Rig::ten_cycles());
  rig.voice(0, 0x4000, kSawtoothBit | kSyncBit | kGateBit);
  rig.voice(1, 0x2000, kSawtoothBit | kSyncBit | kGateBit);
  rig.voice(2, 0x1000, kSawtoothBit | kSyncBit | kGateBit);
  rig.render(205);
  const ChipState& chip = rig.engine->chips[0];
  EXPECT_EQ(chip.voices[0].oscillator.accumulator, 0x008000u);
  EXPECT_EQ(chip.voices[1].oscillator.accumulator, 0x404000u);
  EXPECT_EQ(chip.voices[2].oscillator.accumulator, 0x202000u);
}

TEST(PreciseEngine, TheSyncPathDrawsUnsyncedVoicesAsTheFreePathDoes) {
  // A sync bit whose modulator never reaches bit 23 (frequency 0) changes
  // nothing but the way the block is computed: the output must be the same.
  for (uint8_t wave : {kSawtoothBit, kTriangleBit, kPulseBit, kNoiseBit}) {
    EngineConfig config;
    config.filter = false;
    Rig free_rig(config), synced_rig(config);
    free_rig.voice(0, 0x2345, static_cast<uint8_t>(wave | kGateBit));
    free_rig.voice(1, 0x0F00, kPulseBit | kGateBit, 0x00, 0xF0, 0x300);
    synced_rig.voice(0, 0x2345, static_cast<uint8_t>(wave | kGateBit | kSyncBit));
    synced_rig.voice(1, 0x0F00, kPulseBit | kGateBit, 0x00, 0xF0, 0x300);
    const std::vector<int16_t> a = free_rig.render_all(20000, 960);
    const std::vector<int16_t> b = synced_rig.render_all(20000, 960);
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 1) << int{wave};
  }
}

TEST(PreciseEngine, RingModulationByASilentModulatorIsAPlainTriangle) {
  // The modulator (voice 3, frequency 0) keeps bit 23 clear: the ring bit
  // inverts nothing, but every turn of the triangle goes through the
  // general event path, which must draw it as the plain path does.
  EngineConfig config;
  config.filter = false;
  Rig plain(config), ring(config);
  plain.voice(0, 0x3456, kTriangleBit | kGateBit);
  ring.voice(0, 0x3456, kTriangleBit | kRingBit | kGateBit);
  const std::vector<int16_t> a = plain.render_all(20000, 960);
  const std::vector<int16_t> b = ring.render_all(20000, 960);
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, 1);
}

TEST(PreciseEngine, ChunkBoundariesWithoutRegisterChangesChangeNothing) {
  EngineConfig config;
  config.models = {ChipModel::kMos8580, ChipModel::kMos8580, ChipModel::kMos8580};
  auto make = [&] {
    auto rig = std::make_unique<Rig>(config);
    rig->voice(0, 0x1CD6, kSawtoothBit | kGateBit, 0x22, 0xA4);
    rig->voice(1, 0x0A00, kTriangleBit | kRingBit | kGateBit, 0x05, 0x80);
    rig->voice(2, 0x3100, kNoiseBit | kGateBit, 0x00, 0x50);
    rig->registers[0][kCutoffHighRegister] = 0x40;
    rig->registers[0][kResonanceRoutingRegister] = 0x83;
    rig->registers[0][kModeVolumeRegister] = 0x1F;
    return rig;
  };
  const std::vector<int16_t> one = make()->render_all(30000, 30000);
  const std::vector<int16_t> many = make()->render_all(30000, 137);
  ASSERT_EQ(one.size(), many.size());
  int worst = 0;
  for (size_t i = 0; i < one.size(); ++i) worst = std::max(worst, std::abs(one[i] - many[i]));
  EXPECT_LE(worst, 1);
}

/// A full voice's amplitude by the gain staging: three of them, raised by
/// the model's headroom (6581: 3 dB, 8580: 9 dB), reach 32,768.
double full_voice(ChipModel model) {
  const double headroom_db = model == ChipModel::kMos8580 ? 9.0 : 3.0;
  return 32768.0 / (3.0 * std::pow(10.0, headroom_db / 20.0));  // 7,733 and 3,876
}

TEST(PreciseEngine, StartsSettledAndVolumeWritesClickOnThe6581) {
  // Volume 15 from the first chunk on, no voice sounding: the DC offset was
  // always there, so the output starts at 0. Then volume 0: the 6581's
  // offset (a full voice, 7,733) drops and the high-pass lets the step
  // through; the 8580's is a twentieth of its full voice (194).
  int click[2] = {0, 0};
  for (const ChipModel model : {ChipModel::kMos6581, ChipModel::kMos8580}) {
    EngineConfig config;
    config.models = {model, model, model};
    Rig rig(config);
    std::vector<int16_t> out;
    rig.render(48000, &out);
    EXPECT_LE(peak(out), 1);
    rig.registers[0][kModeVolumeRegister] = 0x00;
    out.clear();
    rig.render(4800, &out);
    click[model == ChipModel::kMos8580] = peak(out);
  }
  const double offset_6581 = full_voice(ChipModel::kMos6581);
  EXPECT_GT(click[0], 0.9 * offset_6581);
  EXPECT_LT(click[0], 1.1 * offset_6581);
  EXPECT_NEAR(static_cast<double>(click[0]) / click[1],
              20.0 * offset_6581 / full_voice(ChipModel::kMos8580), 2.0);
}

TEST(PreciseEngine, AFullVolumeVoiceSitsAtItsModelsStaging) {
  // A square wave (pulse width $800) of a full voice's amplitude at volume
  // 15; at volume 5 a third of it; at level 136 (sustain 8) 136/255 of it.
  struct Case {
    ChipModel model;
    uint8_t volume;
    uint8_t sustain;
    double fraction;
  };
  const Case cases[] = {{ChipModel::kMos8580, 15, 0xF0, 1.0},
                        {ChipModel::kMos8580, 5, 0xF0, 1.0 / 3},
                        {ChipModel::kMos8580, 15, 0x80, 136.0 / 255},
                        {ChipModel::kMos6581, 15, 0xF0, 1.0},
                        {ChipModel::kMos6581, 5, 0x80, 136.0 / 255 / 3}};
  for (const Case& c : cases) {
    EngineConfig config;
    config.models = {c.model, c.model, c.model};
    Rig rig(config);
    rig.voice(0, 0x1000, kPulseBit | kGateBit, 0x00, c.sustain);
    rig.registers[0][kModeVolumeRegister] = c.volume;
    std::vector<int16_t> out;
    rig.render(96000, &out);
    // The mean absolute value of a band-limited square (240 Hz) is within
    // 1 % of its amplitude.
    double sum = 0.0;
    for (size_t i = 48000; i < out.size(); ++i) sum += std::abs(out[i]);
    const double expected = c.fraction * full_voice(c.model);
    EXPECT_NEAR(sum / 48000.0, expected, 0.015 * expected) << int{c.volume};
  }
}

TEST(PreciseEngine, StereoPlacesVoicesChipsAndTheFourthVoice) {
  struct Case {
    int chip_count;
    size_t chip;
    int voice;  // 3: the fourth voice
    double left_over_right;
  };
  const Case cases[] = {{1, 0, 0, 3.0}, {1, 0, 1, 1.0 / 3}, {1, 0, 2, 3.0},
                        {1, 0, 3, 3.0}, {3, 1, 0, 1.0 / 3}, {3, 2, 1, 3.0}};
  for (const Case& c : cases) {
    EngineConfig config;
    config.stereo = true;
    config.chip_count = static_cast<uint8_t>(c.chip_count);
    config.models = {ChipModel::kMos8580, ChipModel::kMos8580, ChipModel::kMos8580};
    Rig rig(config);
    std::vector<int16_t> out;
    if (c.voice < 3) {
      rig.voice(c.voice, 0x1000, kPulseBit | kGateBit, 0x00, 0xF0, 0x800, c.chip);
      rig.render(48000, &out);
    } else {
      // A 100 Hz square of +-16 designed units.
      std::vector<FourthVoiceStep> steps;
      for (uint32_t i = 0; i < 48000; i += 240) {
        steps.push_back({i, 0, static_cast<int16_t>((i / 240) % 2 != 0 ? 16 : -16)});
      }
      std::vector<ChipInput> chips;
      ChunkInput in = rig.input(chips);
      in.fourth_voice_steps = steps;
      out.resize(96000);
      render_chunk(*rig.engine, in, out);
    }
    const double left = rms(out, 24000, 48000, 2, 0);
    const double right = rms(out, 24000, 48000, 2, 1);
    EXPECT_NEAR(left / right, c.left_over_right, 0.02 * c.left_over_right)
        << c.chip << " " << c.voice;
  }
}

TEST(PreciseEngine, TheFourthVoiceMixesAtTheDesignedLevel) {
  // +-16 designed units = half a full voice of the first chip (a 6581): a
  // square of amplitude 3,866, as steps every 240 frames; muting voice 4
  // silences it.
  EngineConfig config;
  std::vector<int16_t> by_steps(48000), muted(48000);
  std::vector<FourthVoiceStep> steps;
  for (uint32_t i = 0; i < 48000; i += 240) {
    steps.push_back({i, 0, static_cast<int16_t>((i / 240) % 2 != 0 ? 16 : -16)});
  }
  {
    Rig rig(config);
    std::vector<ChipInput> chips;
    ChunkInput in = rig.input(chips);
    in.fourth_voice_steps = steps;
    render_chunk(*rig.engine, in, by_steps);
  }
  {
    config.mute_mask = 0x08;
    Rig rig(config);
    std::vector<ChipInput> chips;
    ChunkInput in = rig.input(chips);
    in.fourth_voice_steps = steps;
    render_chunk(*rig.engine, in, muted);
  }
  double sum = 0.0;
  for (size_t i = 24000; i < 48000; ++i) sum += std::abs(by_steps[i]);
  const double half_voice = full_voice(ChipModel::kMos6581) / 2;
  EXPECT_NEAR(sum / 24000.0, half_voice, 0.03 * half_voice);
  EXPECT_EQ(peak(muted), 0);
}

TEST(PreciseEngine, MutedVoicesAreSilentButKeepRunning) {
  EngineConfig config = Rig::ten_cycles();
  config.mute_mask = 0x07;
  Rig rig(config);
  rig.voice(0, 0x1000, kSawtoothBit | kGateBit);
  rig.voice(2, 0x1000, kSawtoothBit | kGateBit);
  std::vector<int16_t> out;
  const ReadBacks rb = rig.render(100, &out);
  EXPECT_EQ(peak(out), 0);
  EXPECT_EQ(rb[0].osc3, 0x3E);  // as unmuted: $3E8000 after 1000 cycles
  EXPECT_EQ(rb[0].env3, 111);   // 1000 / 9
}

TEST(PreciseEngine, SampleFormatsComeFromTheSameMix) {
  auto make = [] {
    EngineConfig config;
    config.stereo = true;
    auto rig = std::make_unique<Rig>(config);
    rig->voice(0, 0x1CD6, kSawtoothBit | kGateBit);
    rig->voice(1, 0x0800, kPulseBit | kGateBit, 0x00, 0xF0, 0x400);
    return rig;
  };
  std::vector<int16_t> s16(size_t{2} * 9600);
  std::vector<float> unrounded(size_t{2} * 9600);
  std::vector<uint8_t> u8(size_t{2} * 9600);
  std::vector<ChipInput> chips;
  {
    auto rig = make();
    render_chunk(*rig->engine, rig->input(chips), s16);
  }
  {
    auto rig = make();
    render_chunk(*rig->engine, rig->input(chips), std::span<float>(unrounded));
  }
  {
    auto rig = make();
    render_chunk(*rig->engine, rig->input(chips), u8);
  }
  for (size_t i = 0; i < s16.size(); ++i) {
    ASSERT_NEAR(unrounded[i], s16[i], 0.51) << i;
    // Dithered: the triangular dither spans +-1 step before the rounding.
    ASSERT_NEAR(static_cast<double>(u8[i]), unrounded[i] / 256.0 + 128.0, 1.5) << i;
  }
}

TEST(PreciseEngine, TheSaturationShapesOnlyWhatPassesTheKnee) {
  // Three chips, all voices full-volume pulses in phase: far beyond full
  // scale in mono. Rendered as floats with and without the saturation:
  // every sample within the knee (26,214) is the same; every other follows
  // the curve knee + r u / (1 + u), u = (|x| - knee) / r, r = 32,767 - knee
  // (written out here), and stays below 32,767; the result is still loud.
  auto render = [](bool saturation) {
    EngineConfig config;
    config.chip_count = 3;
    config.models = {ChipModel::kMos8580, ChipModel::kMos8580, ChipModel::kMos8580};
    config.saturation = saturation;
    Rig rig(config);
    for (size_t k = 0; k < 3; ++k) {
      for (int v = 0; v < 3; ++v) rig.voice(v, 0x0800, kPulseBit | kGateBit, 0x00, 0xF0, 0x800, k);
    }
    std::vector<float> out;
    std::vector<float> chunk(960);
    for (int c = 0; c < 100; ++c) {
      std::vector<ChipInput> chips;
      render_chunk(*rig.engine, rig.input(chips), chunk);
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
  };
  const std::vector<float> shaped = render(true);
  const std::vector<float> raw = render(false);
  ASSERT_EQ(shaped.size(), raw.size());
  size_t beyond = 0;
  double sum = 0.0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const double x = raw[i];
    sum += static_cast<double>(shaped[i]) * shaped[i];
    if (std::abs(x) <= 26214.0) {
      ASSERT_EQ(shaped[i], raw[i]) << i;
      continue;
    }
    ++beyond;
    const double r = 32767.0 - 26214.0;
    const double u = (std::abs(x) - 26214.0) / r;
    const double expected = std::copysign(26214.0 + r * u / (1.0 + u), x);
    ASSERT_NEAR(shaped[i], expected, 0.01) << i;
    ASSERT_LT(std::abs(shaped[i]), 32767.0f);
  }
  EXPECT_GT(beyond, raw.size() / 4);
  EXPECT_GT(std::sqrt(sum / static_cast<double>(raw.size())), 25000.0);
}

TEST(PreciseEngine, ResonantBurstsLeaveASteadyVoiceAlone) {
  // Voice 1: a steady unfiltered 440 Hz triangle at full level. Voice 2: a
  // full-level sawtooth at 220 Hz through the 8580 low-pass at resonance 15
  // with its cutoff on the second harmonic, gated for 100 ms of every
  // 200 ms. The steady voice's part of the mix (the mix less the render
  // with voice 1 muted) keeps, in every 10 ms window, the RMS it has alone
  // (voice 2 muted) within 0.1 dB: the staging leaves the bursts room, and
  // nothing moves the gain of the whole mix.
  auto render = [](uint8_t mute_mask) {
    EngineConfig config;
    config.models = {ChipModel::kMos8580, ChipModel::kMos8580, ChipModel::kMos8580};
    config.mute_mask = mute_mask;
    Rig rig(config);
    rig.voice(0, 0x1D45, kTriangleBit | kGateBit);  // 440 Hz on PAL
    rig.registers[0][kCutoffLowRegister] = 0;
    rig.registers[0][kCutoffHighRegister] = 0x0F;  // register 120: 732 Hz
    rig.registers[0][kResonanceRoutingRegister] = 0xF2;
    rig.registers[0][kModeVolumeRegister] = 0x1F;
    std::vector<float> out;
    std::vector<float> chunk(960);
    for (int c = 0; c < 100; ++c) {
      const bool burst = (c / 5) % 2 == 1;
      rig.voice(1, 0x0EA2, static_cast<uint8_t>(kSawtoothBit | (burst ? kGateBit : 0)), 0x00, 0xF0);
      std::vector<ChipInput> chips;
      render_chunk(*rig.engine, rig.input(chips), chunk);
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
  };
  const std::vector<float> mix = render(0);
  const std::vector<float> bursts = render(0x01);
  const std::vector<float> steady = render(0x02);
  float burst_peak = 0.0f;
  for (const float x : bursts) burst_peak = std::max(burst_peak, std::abs(x));
  EXPECT_GT(burst_peak, 2.0f * full_voice(ChipModel::kMos8580)) << "the bursts resonate";
  double worst = 0.0;
  for (size_t start = 9600; start + 480 <= mix.size(); start += 480) {
    double part = 0.0, alone = 0.0;
    for (size_t i = start; i < start + 480; ++i) {
      const double d = static_cast<double>(mix[i]) - bursts[i];
      part += d * d;
      alone += static_cast<double>(steady[i]) * steady[i];
    }
    worst = std::max(worst, std::abs(10.0 * std::log10(part / alone)));
  }
  EXPECT_LT(worst, 0.1);
}

TEST(PreciseEngine, AnEmptyChunkTakesItsRegisters) {
  Rig rig(Rig::ten_cycles());
  rig.voice(2, 0x1000, kSawtoothBit | kGateBit);
  EXPECT_EQ(rig.render(0)[0].env3, 0);
  EXPECT_EQ(rig.engine->chips[0].voices[2].envelope.phase, EnvelopePhase::kAttack);
  EXPECT_EQ(rig.render(9)[0].env3, 10);
}

}  // namespace
}  // namespace sid::precise
