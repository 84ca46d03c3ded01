// Tests of the precise engine with every write at its cycle: the frame
// rule, the agreement with the chunk-start render where the two must
// agree, the gate and envelope to the cycle (a gate-on write, a hard
// restart, a rate lowered below the rate counter), OSC3 and ENV3 read
// between renders, digis of the volume register, the pulse width and the
// waveform at their write rate, and the read probe against the render.
// Expected values come from the chip's published rules, worked out by hand
// or by the small reference models below (a cycle-by-cycle envelope and
// noise register written from the rules, not from the engine).
#include "sid/precise/timed_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "c64/sid_registers.h"
#include "tests/sid/precise/spectrum.h"
#include "tests/support/voice_registers.h"

namespace sid::precise {
namespace {

namespace reg = c64::sid_register;

/// 1,000,000 Hz at 100,000 frames a second: every sample lies on a whole
/// cycle, 10 cycles apart (frame n at cycle 10 (n + 1)).
constexpr uint32_t kTenCycleClock = 1000000;
constexpr uint32_t kTenCycleRate = 100000;
constexpr uint8_t kVoice3 = 2;

uint8_t slot(int voice, uint8_t voice_register) {
  return reg::voice_slot(static_cast<uint8_t>(voice), voice_register);
}

EngineConfig config_for(uint32_t clock, uint32_t rate, ChipModel model, bool filter = false) {
  EngineConfig c;
  c.clock_hz = clock;
  c.output_rate = rate;
  c.models = {model, model, model};
  c.filter = filter;
  return c;
}

/// An engine fed chunk by chunk with a write log, as a machine would feed it.
struct TimedRig {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  std::vector<TimedWrite> log;
  std::vector<float> output;

  explicit TimedRig(const EngineConfig& config) {
    EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  }
  void write(uint64_t cycle, uint8_t s, uint8_t value, uint8_t chip = 0) {
    log.push_back({cycle, chip, s, value});
  }
  void voice(uint64_t cycle, int v, uint16_t frequency, uint16_t pulse, uint8_t control, uint8_t ad,
             uint8_t sr) {
    write(cycle, slot(v, reg::kFrequencyLow), static_cast<uint8_t>(frequency));
    write(cycle, slot(v, reg::kFrequencyHigh), static_cast<uint8_t>(frequency >> 8));
    write(cycle, slot(v, reg::kPulseWidthLow), static_cast<uint8_t>(pulse));
    write(cycle, slot(v, reg::kPulseWidthHigh), static_cast<uint8_t>(pulse >> 8));
    write(cycle, slot(v, reg::kAttackDecay), ad);
    write(cycle, slot(v, reg::kSustainRelease), sr);
    write(cycle, slot(v, reg::kControl), control);
  }
  /// Renders `frames` frames in chunks of `chunk` frames, each taking the
  /// log's writes that fall in it (float output, 16-bit units).
  void render(size_t frames, size_t chunk, bool at_start = false) {
    const size_t lanes = engine->config.stereo ? 2 : 1;
    std::vector<float> samples;
    for (size_t done = 0; done < frames; done += chunk) {
      const size_t n = std::min(chunk, frames - done);
      samples.assign(n * lanes, 0.0f);
      TimedChunkInput input;
      input.writes = log;
      input.writes_at_start = at_start;
      const TimedChunkResult result = render_timed_chunk(*engine, input, samples);
      log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(result.writes_taken));
      output.insert(output.end(), samples.begin(), samples.end());
    }
  }
};

/// The chip's envelope stepped cycle by cycle from the published rules,
/// for hand-checked expectations: a 15-bit rate counter compared for
/// equality with the period, reset to 0 on a match that steps the level;
/// attack +1 to 255, then decay; decay and release -1 every k-th step.
struct ReferenceEnvelope {
  static constexpr uint16_t kPeriods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                                            392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
  enum Phase { kAttack, kDecay, kRelease };
  Phase phase = kRelease;
  int level = 0;
  uint16_t counter = 0;
  int k_count = 0;
  int attack = 0, decay = 0, sustain = 0, release = 0;
  bool gate = false;

  static int exponential(int l) {
    if (l >= 94) return 1;
    if (l >= 55) return 2;
    if (l >= 27) return 4;
    if (l >= 15) return 8;
    if (l >= 7) return 16;
    return 30;
  }
  void registers(uint8_t control, uint8_t ad, uint8_t sr) {
    attack = ad >> 4;
    decay = ad & 15;
    sustain = (sr >> 4) * 17;
    release = sr & 15;
    const bool g = (control & 1) != 0;
    if (g && !gate) phase = level == 255 ? kDecay : kAttack;
    if (!g && gate) phase = kRelease;
    gate = g;
  }
  void cycle() {
    const int rate = phase == kAttack ? attack : phase == kDecay ? decay : release;
    counter = static_cast<uint16_t>((counter + 1) & 0x7FFF);
    if (counter != kPeriods[rate]) return;
    counter = 0;
    if (phase == kAttack) {
      k_count = 0;
      if (level < 255) ++level;
      if (level == 255) phase = kDecay;
      return;
    }
    if (phase == kDecay && level <= sustain) return;
    if (phase == kRelease && level == 0) return;
    if (++k_count < exponential(level)) return;
    k_count = 0;
    --level;
  }
};

/// The noise register shifted by the published rule.
uint32_t shift_noise(uint32_t r) {
  return ((r << 1) | (((r >> 22) ^ (r >> 17)) & 1)) & 0x7FFFFF;
}
uint8_t noise_byte(uint32_t r) {
  const int bits[] = {20, 18, 14, 11, 9, 5, 2, 0};
  uint8_t out = 0;
  for (int b : bits) out = static_cast<uint8_t>((out << 1) | ((r >> b) & 1));
  return out;
}

TEST(PreciseTimedFrames, FrameStartIsFrameTimesClockOverRateWithoutDrift) {
  struct Case {
    uint32_t clock;
    uint32_t rate;
    std::vector<size_t> chunks;
  };
  const Case cases[] = {
      {kPalClock, 48000, {960, 960, 7, 1, 4096, 333}},
      {kNtscClock, 44100, {735, 1, 1, 2000, 59}},
      {kPalClock, 8000, {160, 3, 1000, 1}},
      {kTenCycleClock, kTenCycleRate, {1, 10, 999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto engine = std::make_unique<Engine>();
    ASSERT_EQ(configure(*engine, config_for(c.clock, c.rate, ChipModel::kMos6581)),
              ConfigError::kNone);
    set_cycle_origin(*engine, 5000);
    uint64_t frames = 0;
    for (size_t chunk : c.chunks) {
      const uint64_t end = chunk_end_cycle(*engine, chunk);
      std::vector<int16_t> samples(chunk);
      render_timed_chunk(*engine, {}, samples);
      frames += chunk;
      // floor(frames x clock / rate), without overflow for these counts.
      const uint64_t expected = frames * c.clock / c.rate;
      EXPECT_EQ(end, 5000 + expected);
      EXPECT_EQ(frame_start_cycle(*engine, frames), 5000 + expected);
      // The engine's own count of the cycles it has rendered is the same.
      EXPECT_EQ(engine->cycles_rendered, expected);
      EXPECT_EQ(engine->frames_rendered, frames);
    }
  }
}

TEST(PreciseTimedWrites, AWriteOnTheChunksFirstCycleIsTheChunkStartRender) {
  // On the ten-cycle clock every sample lies on a whole cycle, so a write
  // on a chunk's first cycle and the chunk-start render's registers take
  // effect at the same instant: the two outputs are the same samples.
  struct Case {
    const char* name;
    uint8_t slot;
    uint8_t value;
  };
  const Case cases[] = {
      {"frequency", slot(0, reg::kFrequencyHigh), 0x31},
      {"gate off", slot(0, reg::kControl), 0x20},
      {"waveform", slot(1, reg::kControl), 0x11},
      {"pulse width", slot(2, reg::kPulseWidthHigh), 0x02},
      {"test bit", slot(0, reg::kControl), 0x29},
      {"release rate", slot(1, reg::kSustainRelease), 0xA0},
      {"volume", reg::kModeVolume, 0x07},
      {"cutoff", reg::kCutoffHigh, 0x20},
      {"routing", reg::kResonanceRouting, 0xF2},
  };
  std::array<uint8_t, kRegisterCount> start{};
  test_support::put_voice(start, 0, 0x2000, 0x800, 0x21, 0x00, 0xF4);
  test_support::put_voice(start, 1, 0x1234, 0x800, 0x41, 0x00, 0xF4);
  test_support::put_voice(start, 2, 0x0C00, 0x300, 0x41, 0x00, 0xF4);
  start[reg::kCutoffHigh] = 0x40;
  start[reg::kResonanceRouting] = 0xF1;
  start[reg::kModeVolume] = 0x1F;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineConfig config =
        config_for(kTenCycleClock, kTenCycleRate, ChipModel::kMos6581, true);
    auto plain = std::make_unique<Engine>();
    ASSERT_EQ(configure(*plain, config), ConfigError::kNone);
    std::array<uint8_t, kRegisterCount> registers = start;
    std::vector<float> expected(500), got(500);
    ChipInput chip{registers, {}};
    ChunkInput input;
    input.chips = std::span<const ChipInput>(&chip, 1);
    render_chunk(*plain, input, std::span<float>(expected).first(250));
    registers[c.slot] = c.value;
    render_chunk(*plain, input, std::span<float>(expected).subspan(250));

    TimedRig rig(config);
    for (uint8_t s = 0; s < kRegisterCount; ++s) rig.write(0, s, start[s]);
    rig.write(2500, c.slot, c.value);  // frame 250 starts at cycle 2,500
    rig.render(250, 250);
    rig.render(250, 250);
    got = rig.output;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  }
}

TEST(PreciseTimedWrites, AWriteInsideAChunkIsHeardFromItsCycle) {
  // A gate set 300 cycles into a chunk that starts at cycle 1,000 (attack
  // rate 0, whose steps fall on the multiples of 9): at its cycle, the
  // first step comes at 1,305, heard by the sample at 1,310, frame 130; at
  // the chunk's start, at 1,008, heard by the sample at 1,010, frame 100.
  // The output shows a frame's sample 12 frames (the kernel's half-width)
  // later.
  const EngineConfig config = config_for(kTenCycleClock, kTenCycleRate, ChipModel::kMos6581);
  const auto first_sound = [](const std::vector<float>& s) {
    size_t i = 0;
    while (i < s.size() && std::abs(s[i]) < 0.5f) ++i;
    return i;
  };
  TimedRig timed(config), at_start(config);
  for (TimedRig* rig : {&timed, &at_start}) {
    // A constant voice (test bit and pulse: held high), so that only the
    // envelope's steps move the output.
    rig->voice(0, 0, 0x4000, 0x800, 0x48, 0x00, 0xF0);
    rig->write(0, reg::kModeVolume, 0x0F);
    rig->render(100, 100);
    rig->write(1000 + 300, slot(0, reg::kControl), 0x49);
    rig->render(500, 500, rig == &at_start);
  }
  EXPECT_EQ(first_sound(timed.output), 130 + kBlepHalfWidth);
  EXPECT_EQ(first_sound(at_start.output), 100 + kBlepHalfWidth);
}

TEST(PreciseTimedWrites, FilterWritesTakeEffectFromTheSampleThatHearsThem) {
  // A sawtooth through the low-pass; the cutoff (or the resonance, or the
  // mode) written at cycle w of a chunk changes the filter from the first
  // sample at or after w: on the ten-cycle clock sample m lies at cycle
  // 10 (m + 1), so m = ceil(w / 10) - 1, and the output shows sample m 12
  // frames (the kernel's half-width) later. Before it the output is the
  // one without the write, from there on it is not.
  struct Case {
    uint64_t cycle;
    uint8_t slot;
    uint8_t value;
  };
  const Case cases[] = {
      {3005, reg::kCutoffHigh, 0x10},
      {3010, reg::kCutoffHigh, 0x10},
      {6551, reg::kResonanceRouting, 0xF1},
      {12347, reg::kModeVolume, 0x4F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    const EngineConfig config =
        config_for(kTenCycleClock, kTenCycleRate, ChipModel::kMos8580, true);
    TimedRig written(config), plain(config);
    for (TimedRig* rig : {&written, &plain}) {
      rig->voice(0, 0, 0x2000, 0x800, 0x21, 0x00, 0xF0);
      rig->write(0, reg::kCutoffHigh, 0x80);
      rig->write(0, reg::kResonanceRouting, 0x01);
      rig->write(0, reg::kModeVolume, 0x1F);
    }
    written.write(c.cycle, c.slot, c.value);
    written.render(2000, 300);
    plain.render(2000, 300);
    size_t first = 0;
    while (first < written.output.size() && written.output[first] == plain.output[first]) ++first;
    const size_t m = static_cast<size_t>((c.cycle + 9) / 10 - 1);
    EXPECT_EQ(first, m + kBlepHalfWidth);
  }
}

TEST(PreciseTimedWrites, GateOnStartsTheAttackAtItsCycle) {
  // Attack rate 0 (period 9) from power on: the rate counter restarts every
  // 9 cycles, at the multiples of 9. A gate set at cycle N is followed by
  // the attack's first step at the next multiple of 9 after N (within 9
  // cycles), when the level becomes 1. The envelope's steps are sampled,
  // not band-limited: the step shows in the first sample whose last whole
  // cycle has reached it, without pre-ringing, and the output is that
  // sample's naive value 12 frames (the kernel's half-width) later. So the
  // first frame that moves is exactly known; it lies within 9 cycles plus
  // one sample of N once the latency is taken off.
  struct Case {
    uint32_t clock;
    uint32_t rate;
    uint64_t gate_cycle;
  };
  const Case cases[] = {
      {kPalClock, 48000, 40007},  {kPalClock, 48000, 40009}, {kPalClock, 48000, 52345},
      {kNtscClock, 48000, 45001}, {kPalClock, 96000, 40007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate_cycle);
    TimedRig rig(config_for(c.clock, c.rate, ChipModel::kMos6581));
    // A constant voice (test bit and pulse: the output is held high).
    rig.voice(0, 2, 0x1000, 0x800, 0x48, 0x00, 0xF0);
    rig.write(0, reg::kModeVolume, 0x0F);
    rig.write(c.gate_cycle, slot(2, reg::kControl), 0x49);
    const size_t frames = static_cast<size_t>(c.gate_cycle * c.rate / c.clock) + 200;
    rig.render(frames, c.rate / 50);
    const uint64_t tick = (c.gate_cycle / 9 + 1) * 9;
    ASSERT_LE(tick - c.gate_cycle, 9u);
    // Sample m lies at (m + 1) x clock / rate; its last whole cycle is
    // floor((m + 1) x clock / rate).
    size_t m = 0;
    while ((m + 1) * uint64_t{c.clock} / c.rate < tick) ++m;
    const size_t expected_frame = m + kBlepHalfWidth;
    size_t first = 0;
    while (first < rig.output.size() && std::abs(rig.output[first]) < 1.0f) ++first;
    EXPECT_EQ(first, expected_frame);
    const double frame_cycles = static_cast<double>(c.clock) / c.rate;
    const double heard = static_cast<double>(first - kBlepHalfWidth + 1) * frame_cycles;
    EXPECT_LE(std::abs(heard - static_cast<double>(c.gate_cycle)), 9.0 + frame_cycles);
    // One step of the level is a full voice's 7,733 units / 255; the frame
    // shows one to three of them (a step every 9 cycles), through the output
    // stage's low-pass.
    const float step = 7733.0f / 255.0f;
    EXPECT_GT(rig.output[first], 0.3f * step);
    EXPECT_LT(rig.output[first], 3.0f * step);
  }
}

TEST(PreciseTimedWrites, CutsThatChangeNothingLeaveTheSoundAsItIs) {
  // Voices at their sustain level take decay rates every few cycles (many
  // within one sample): each write cuts their passes, and the waveform's
  // edges between a cut's last sample and the write are corrected from the
  // write's instant; the level does not move, so the sound must be the one
  // rendered without the writes, up to the rounding of floats.
  struct Case {
    const char* name;
    uint32_t rate;
    bool stereo;
    std::array<uint8_t, 3> control;
  };
  const Case cases[] = {
      {"sawtooth, triangle, pulse", 48000, false, {0x21, 0x11, 0x41}},
      {"noise and combined", 48000, true, {0x81, 0x51, 0x31}},
      {"sync and ring", 48000, false, {0x23, 0x15, 0x41}},
      {"oversampled", 8000, true, {0x21, 0x41, 0x13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineConfig config = config_for(kPalClock, c.rate, ChipModel::kMos6581, true);
    config.stereo = c.stereo;
    TimedRig cut(config), plain(config);
    for (TimedRig* rig : {&cut, &plain}) {
      rig->voice(0, 0, 0x1C31, 0x380, c.control[0], 0x00, 0xF0);
      rig->voice(0, 1, 0x2F11, 0x900, c.control[1], 0x00, 0xF0);
      rig->voice(0, 2, 0x0B72, 0x540, c.control[2], 0x00, 0xF0);
      rig->write(0, reg::kCutoffHigh, 0x30);
      rig->write(0, reg::kResonanceRouting, 0x83);
      rig->write(0, reg::kModeVolume, 0x1F);
    }
    // Sustain reached (255 after 2,295 cycles); then the decay rates move.
    uint64_t cycle = 5000;
    for (int i = 0; cycle < 60000; ++i) {
      cut.write(cycle, slot(i % 3, reg::kAttackDecay), static_cast<uint8_t>(i % 16));
      cycle += 5 + (static_cast<uint64_t>(i) * 7) % 40;
    }
    const size_t frames = 60000 * c.rate / kPalClock;
    cut.render(frames, c.rate / 50);
    plain.render(frames, c.rate / 50);
    float largest = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < cut.output.size(); ++i) {
      largest = std::max(largest, std::abs(plain.output[i]));
      difference = std::max(difference, std::abs(cut.output[i] - plain.output[i]));
    }
    EXPECT_GT(largest, 1000.0f);
    EXPECT_LT(difference, 0.05f);
  }
}

TEST(PreciseTimedWrites, VolumeWritesOverSoundingVoicesSoundAsCutPasses) {
  // The volume written 16,000 times a second over three sustained voices:
  // free voices take it as gain changes inside their passes; voices tied by
  // a ring bit (which changes nothing for sawtooth, pulse and noise) are cut
  // at every write. The two must sound the same.
  struct Case {
    const char* name;
    uint32_t rate;
    std::array<uint8_t, 3> control;
  };
  const Case cases[] = {
      {"sawtooth, pulse, noise", 48000, {0x21, 0x41, 0x81}},
      {"test bit, combined", 48000, {0x49, 0x61, 0x21}},
      {"oversampled", 22050, {0x21, 0x41, 0x81}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineConfig config = config_for(kPalClock, c.rate, ChipModel::kMos6581, true);
    TimedRig free(config), tied(config);
    for (TimedRig* rig : {&free, &tied}) {
      const uint8_t ring = rig == &tied ? 0x04 : 0x00;
      rig->voice(0, 0, 0x1C31, 0x380, static_cast<uint8_t>(c.control[0] | ring), 0x00, 0xF0);
      rig->voice(0, 1, 0x2F11, 0x900, static_cast<uint8_t>(c.control[1] | ring), 0x00, 0xF0);
      rig->voice(0, 2, 0x0B72, 0x540, static_cast<uint8_t>(c.control[2] | ring), 0x00, 0xF0);
      rig->write(0, reg::kResonanceRouting, 0x82);
      rig->write(0, reg::kModeVolume, 0x1F);
      for (uint64_t k = 0; k * 61 < 60000; ++k) {
        rig->write(5000 + k * 61, reg::kModeVolume,
                   static_cast<uint8_t>(0x10 | ((k * 7 + k / 5) % 16)));
      }
    }
    const size_t frames = 70000 * c.rate / kPalClock;
    free.render(frames, c.rate / 50);
    tied.render(frames, c.rate / 50);
    float largest = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < free.output.size(); ++i) {
      largest = std::max(largest, std::abs(tied.output[i]));
      difference = std::max(difference, std::abs(free.output[i] - tied.output[i]));
    }
    EXPECT_GT(largest, 1000.0f);
    EXPECT_LT(difference, 0.05f);
  }
}

/// A read of voice 3's registers at a cycle, and what it must give.
struct Read {
  uint64_t cycle = 0;
  int osc3 = -1;  ///< -1: not checked
  int env3 = -1;
};

/// Renders the rig's log in chunks of `chunk` frames up to `frames`; before
/// each chunk, as a machine running through it would, reads voice 3's
/// registers through the probe at the reads that fall in it, with the
/// writes logged before them.
void check_reads(TimedRig& rig, const std::vector<Read>& reads, size_t frames, size_t chunk) {
  Engine& engine = *rig.engine;
  size_t next = 0;
  std::vector<float> samples;
  for (size_t done = 0; done < frames; done += chunk) {
    const uint64_t end = chunk_end_cycle(engine, chunk);
    for (; next < reads.size() && reads[next].cycle < end; ++next) {
      const Read& r = reads[next];
      std::vector<TimedWrite> logged;
      for (const TimedWrite& w : rig.log)
        if (w.cycle < r.cycle) logged.push_back(w);
      const ReadBack back = read_back_at(engine, logged, 0, r.cycle);
      if (r.osc3 >= 0) {
        EXPECT_EQ(back.osc3, r.osc3) << "cycle " << r.cycle;
      }
      if (r.env3 >= 0) {
        EXPECT_EQ(back.env3, r.env3) << "cycle " << r.cycle;
      }
    }
    rig.render(chunk, chunk);
  }
}

TEST(PreciseTimedReads, Env3FollowsAHardRestartToTheCycle) {
  // Reads at the start of a cycle see every write before it. Voice 3
  // attacks at rate 0 from cycle 0: the rate counter reaches the period 9
  // at 9, 18, ..., so the level is floor(c / 9) at cycle c, 255 from 2,295
  // on, where it sustains (sustain 15). Released at 3,000 (rate 0): 254 at
  // 3,006, then -1 every 9 cycles, 244 at 3,096. Its release rate set to 15
  // at 3,100 (the counter then holds 4) and back to 0 at 3,200, when the
  // counter holds 104: past the period 9, so it counts round its 15 bits
  // first and steps next 32,768 - 104 + 9 cycles later, at 35,873. Then a
  // hard restart: ADSR cleared at 39,000, the gate set and cleared again
  // (39,990, 39,995), and set with attack 2, sustain 10 at 40,000. The
  // levels between are those of the rules stepped cycle by cycle.
  struct Write {
    uint64_t cycle;
    uint8_t control, ad, sr;
  };
  const Write writes[] = {
      {0, 0x21, 0x00, 0xF0},     {3000, 0x20, 0x00, 0xF0},  {3100, 0x20, 0x00, 0xFF},
      {3200, 0x20, 0x00, 0xF0},  {39000, 0x20, 0x00, 0x00}, {39990, 0x21, 0x00, 0x00},
      {39995, 0x20, 0x00, 0x00}, {40000, 0x21, 0x20, 0xA0},
  };
  const std::pair<uint64_t, int> hand[] = {{2294, 254},  {2295, 255},  {3005, 255},
                                           {3006, 254},  {3099, 244},  {35872, 244},
                                           {35873, 243}, {35881, 243}, {35882, 242}};
  TimedRig rig(config_for(kPalClock, 48000, ChipModel::kMos6581));
  ReferenceEnvelope reference;
  std::vector<Read> reads;
  size_t next = 0;
  for (uint64_t cycle = 0; cycle < 70000; ++cycle) {
    // The level at the start of `cycle`, then its writes, then its tick.
    const bool at_hand_point = std::any_of(std::begin(hand), std::end(hand),
                                           [&](const auto& p) { return p.first == cycle; });
    if (cycle % 89 == 0 || at_hand_point || (cycle >= 39985 && cycle <= 40200))
      reads.push_back({cycle, -1, reference.level});
    for (const auto& [at, level] : hand) {
      if (at == cycle) {
        EXPECT_EQ(reference.level, level) << "reference at " << cycle;
      }
    }
    if (next < std::size(writes) && writes[next].cycle == cycle) {
      const Write& w = writes[next++];
      reference.registers(w.control, w.ad, w.sr);
      rig.write(cycle, slot(kVoice3, reg::kAttackDecay), w.ad);
      rig.write(cycle, slot(kVoice3, reg::kSustainRelease), w.sr);
      rig.write(cycle, slot(kVoice3, reg::kControl), w.control);
    }
    reference.cycle();
  }
  // 70,000 cycles in chunks of 47 frames (about 965 cycles).
  check_reads(rig, reads, uint64_t{70000} * 48000 / kPalClock, 47);
}

TEST(PreciseTimedReads, Osc3IsTheWaveformAtTheReadsCycle) {
  // Voice 3 held by its test bit until its control is written at cycle
  // 1,000 without it: its accumulator is then frequency x (c - 1,000) at
  // cycle c (24 bits), until the frequency's high byte changes at 1,800.
  // OSC3 is the waveform's upper 8 bits: sawtooth bits 23-16; triangle bits
  // 22-15, inverted while bit 23 is set; pulse $FF while bits 23-12 reach
  // the pulse width; noise the register's bits 20, 18, 14, 11, 9, 5, 2, 0,
  // the register starting at $7FFFF8 and shifting when bit 19 rises.
  // E.g. sawtooth $1234 at cycle 1,256: $1234 x 256 = $123400, OSC3 $12;
  // triangle $3001 at 1,500: $3001 x 500 = $5DC1F4, bits 22-15 $BB.
  struct Case {
    const char* name;
    uint8_t waveform;
    uint16_t frequency;
    uint16_t pulse_width;
    uint8_t new_high;
    std::pair<uint64_t, int> hand;
  };
  const Case cases[] = {
      {"sawtooth", 0x20, 0x1234, 0x800, 0x56, {1256, 0x12}},
      {"triangle", 0x10, 0x3001, 0x800, 0x07, {1500, 0xBB}},
      {"pulse", 0x40, 0x2345, 0x600, 0x11, {1300, 0x00}},
      {"noise", 0x80, 0x8000, 0x800, 0x90, {1000, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedRig rig(config_for(kPalClock, 48000, ChipModel::kMos8580));
    rig.voice(0, kVoice3, c.frequency, c.pulse_width, static_cast<uint8_t>(c.waveform | 0x08), 0x00,
              0xF0);
    rig.write(1000, slot(kVoice3, reg::kControl), c.waveform);
    rig.write(1800, slot(kVoice3, reg::kFrequencyHigh), c.new_high);
    // The reference oscillator, cycle by cycle.
    uint32_t accumulator = 0;
    uint32_t noise = 0x7FFFF8;
    uint16_t frequency = c.frequency;
    std::vector<Read> reads;
    for (uint64_t cycle = 0; cycle < 8000; ++cycle) {
      if (cycle == 1800) frequency = static_cast<uint16_t>((frequency & 0xFF) | (c.new_high << 8));
      uint8_t osc3 = 0;
      const bool msb = (accumulator & 0x800000) != 0;
      switch (c.waveform) {
        case 0x20: osc3 = static_cast<uint8_t>(accumulator >> 16); break;
        case 0x10:
          osc3 = static_cast<uint8_t>(((accumulator >> 15) & 0xFF) ^ (msb ? 0xFF : 0));
          break;
        case 0x40: osc3 = (accumulator >> 12) >= c.pulse_width ? 0xFF : 0x00; break;
        default: osc3 = noise_byte(noise); break;
      }
      if (cycle == c.hand.first) {
        EXPECT_EQ(osc3, c.hand.second) << "reference";
      }
      if (cycle >= 990 && cycle % 13 == 0) reads.push_back({cycle, osc3, -1});
      if (cycle >= 1000) {
        const uint32_t before = accumulator;
        accumulator = (accumulator + frequency) & 0xFFFFFF;
        if ((before & 0x80000) == 0 && (accumulator & 0x80000) != 0) noise = shift_noise(noise);
      }
    }
    check_reads(rig, reads, uint64_t{8000} * 48000 / kPalClock + 1, 31);
  }
}

TEST(PreciseTimedReads, TheProbeAndTheRenderReachTheSameChipState) {
  // Pseudo-random writes to every register of two chips, sync, ring and
  // test bits included, in chunks of several sizes: the state the probe
  // brings forward to each chunk's end before the render is the state the
  // render ends with, voice by voice.
  EngineConfig config = config_for(kPalClock, 44100, ChipModel::kMos6581, true);
  config.chip_count = 2;
  config.stereo = true;
  TimedRig rig(config);
  uint32_t seed = 12345;
  const auto random = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  uint64_t cycle = 0;
  for (int i = 0; i < 6000; ++i) {
    cycle += 3 + random() % 60;
    const auto s = static_cast<uint8_t>(random() % 25);
    auto value = static_cast<uint8_t>(random());
    if (s % 7 == reg::kControl && s < 21)
      value = static_cast<uint8_t>((value & 0xFE) | (random() & 1));
    rig.write(cycle, s, value, static_cast<uint8_t>(random() % 2));
  }
  Engine& engine = *rig.engine;
  const size_t sizes[] = {441, 1, 2000, 17, 882, 5};
  for (size_t round = 0; engine.cycles_rendered < cycle; ++round) {
    const size_t chunk = sizes[round % std::size(sizes)];
    const uint64_t end = chunk_end_cycle(engine, chunk);
    // A read in the middle first, so that the probe moves on from there.
    read_back_at(engine, rig.log, 0,
                 end - (end - frame_start_cycle(engine, engine.frames_rendered)) / 2);
    std::array<std::array<ReadBack, 2>, 1> probe{};
    for (uint8_t k = 0; k < 2; ++k) probe[0][k] = read_back_at(engine, rig.log, k, end);
    const ReadProbe state = engine.probe;
    rig.render(chunk, chunk);
    for (size_t k = 0; k < 2; ++k) {
      for (size_t v = 0; v < 3; ++v) {
        const VoiceState& vs = engine.chips[k].voices[v];
        SCOPED_TRACE(testing::Message() << "chunk " << round << " chip " << k << " voice " << v);
        ASSERT_EQ(vs.oscillator.accumulator, state.oscillators[k][v].accumulator);
        ASSERT_EQ(vs.oscillator.noise, state.oscillators[k][v].noise);
        ASSERT_EQ(vs.envelope.level, state.envelopes[k][v].level);
        ASSERT_EQ(vs.envelope.rate_counter, state.envelopes[k][v].rate_counter);
        ASSERT_EQ(vs.envelope.exponential_count, state.envelopes[k][v].exponential_count);
      }
    }
  }
}

TEST(PreciseTimedReads, WritesBeforeTheLastRenderAreSeenFromItsEnd) {
  // Voice 3 is set up only by writes logged with cycles before the chunk
  // that takes them (as a tune's init, run before the song's first frame):
  // a read at the chunk's first cycle sees them, as the render takes them
  // there. Sawtooth $1000, test bit cleared: OSC3 at cycle c after the
  // origin 1,000 is $1000 x c >> 16.
  TimedRig rig(config_for(kPalClock, 48000, ChipModel::kMos6581));
  set_cycle_origin(*rig.engine, 1000);
  rig.voice(500, kVoice3, 0x1000, 0x800, 0x20, 0x00, 0xF0);
  EXPECT_EQ(read_back_at(*rig.engine, rig.log, 0, 1000).osc3, 0x00);
  EXPECT_EQ(read_back_at(*rig.engine, rig.log, 0, 1000 + 0x200).osc3, 0x20);
  // A chunk of no frames takes them at its start.
  TimedChunkInput input;
  input.writes = rig.log;
  EXPECT_EQ(render_timed_chunk(*rig.engine, input, std::span<float>()).writes_taken, 7u);
  rig.log.clear();
  EXPECT_EQ(read_back_at(*rig.engine, {}, 0, 1000 + 0x300).osc3, 0x30);
  // Written after that render with an earlier cycle: taken at the start of
  // the next chunk, and seen by reads from there.
  rig.write(900, slot(kVoice3, reg::kFrequencyHigh), 0x20);
  EXPECT_EQ(read_back_at(*rig.engine, rig.log, 0, 1000 + 0x100).osc3, 0x20);
}

/// The amplitude of the strongest component between 100 Hz and 20 kHz of
/// one second of samples at `rate`, and its frequency (1 Hz bins).
struct Peak {
  double frequency = 0.0;
  double amplitude = 0.0;
};
Peak strongest(std::span<const float> second, uint32_t rate) {
  std::vector<double> x(second.begin(), second.end());
  const std::vector<double> power = spectrum::power_spectrum(x);
  const double bin = static_cast<double>(rate) / static_cast<double>(x.size());
  size_t best = 0;
  for (size_t k = static_cast<size_t>(100 / bin); k < static_cast<size_t>(20000 / bin); ++k)
    if (power[k] > power[best]) best = k;
  // A sinusoid of amplitude A puts N A^2 sum(w^2) / 4 into the window's
  // main lobe (4 bins either side for the Blackman-Harris window).
  double lobe = 0.0;
  for (size_t k = best - 4; k <= best + 4; ++k) lobe += power[k];
  double window = 0.0;
  for (double w : spectrum::blackman_harris(x.size())) window += w * w;
  return {static_cast<double>(best) * bin,
          std::sqrt(4.0 * lobe / (static_cast<double>(x.size()) * window))};
}

TEST(PreciseTimedDigis, SamplesPlayAtTheirWriteRate) {
  // A register written every L + 1 = 123 cycles (a CIA timer with latch
  // 122 calling an NMI, about 8,010 writes a second), alternating two
  // values: a square wave of 985,248 / 246 = 4,005.07 Hz. Its fundamental
  // is 2 / pi of its peak-to-peak height, less the output stage's low-pass
  // (16 kHz, first order: 1 / sqrt(1 + (4,005 / 16,000)^2) = 0.9701) at that
  // frequency. A full voice is 32,768 / (3 x 10^(3 / 20)) = 7,732.9 units
  // on the 6581 and 32,768 / (3 x 10^(9 / 20)) = 3,876.0 on the 8580.
  //  - volume: $0F and $00 with every voice silent: the DC offset of a full
  //    voice on the 6581, a twentieth of it on the 8580;
  //  - pulse width: a stopped voice (accumulator 0) at full level plays the
  //    pulse high at width 0 and low at $800: the full -1 .. +1 swing;
  //  - waveform: the same voice switched between pulse (high at width 0) and
  //    triangle (0 at accumulator 0): the same swing.
  constexpr double kFull6581 = 7732.9;
  constexpr double kFull8580 = 3876.0;
  constexpr double kSquareFundamental = 2.0 / std::numbers::pi;
  const double low_pass = 1.0 / std::sqrt(1.0 + std::pow(4005.07 / 16000.0, 2.0));
  struct Case {
    const char* name;
    ChipModel model;
    uint8_t slot;
    uint8_t first, second;
    double height;
  };
  const Case cases[] = {
      {"volume 6581", ChipModel::kMos6581, reg::kModeVolume, 0x0F, 0x00, kFull6581},
      {"volume 8580", ChipModel::kMos8580, reg::kModeVolume, 0x0F, 0x00, kFull8580 / 20.0},
      {"pulse width", ChipModel::kMos6581, slot(0, reg::kPulseWidthHigh), 0x00, 0x08,
       2.0 * kFull6581},
      {"waveform", ChipModel::kMos8580, slot(0, reg::kControl), 0x41, 0x11, 2.0 * kFull8580},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedRig timed(config_for(kPalClock, 48000, c.model));
    TimedRig at_start(config_for(kPalClock, 48000, c.model));
    const bool voice = c.slot != reg::kModeVolume;
    for (TimedRig* rig : {&timed, &at_start}) {
      rig->write(0, reg::kModeVolume, 0x0F);
      if (voice) rig->voice(0, 0, 0x0000, 0x000, 0x41, 0x00, 0xF0);
      for (uint64_t k = 0; k * 123 < uint64_t{2} * kPalClock; ++k)
        rig->write(20000 + k * 123, c.slot, (k & 1) == 0 ? c.first : c.second);
      rig->render(96000, 960, rig == &at_start);
    }
    const std::span<const float> second = std::span<const float>(timed.output).subspan(48000);
    const Peak peak = strongest(second, 48000);
    EXPECT_NEAR(peak.frequency, 4005.07, 4.0);
    const double expected = kSquareFundamental * c.height * low_pass;
    EXPECT_NEAR(20.0 * std::log10(peak.amplitude / expected), 0.0, 0.2);
    // Applied at each chunk's start (960 frames), the writes leave one value
    // a chunk: most of the sound is gone.
    double energy = 0.0, difference = 0.0;
    for (size_t i = 48000; i < 96000; ++i) {
      energy += static_cast<double>(timed.output[i]) * timed.output[i];
      const double d = timed.output[i] - at_start.output[i];
      difference += d * d;
    }
    EXPECT_GT(difference, 0.1 * energy);
  }
}

}  // namespace
}  // namespace sid::precise
