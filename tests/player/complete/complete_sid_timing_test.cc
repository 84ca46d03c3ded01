// SID writes at their cycles and reads of the chip at theirs on the
// complete C64, through the whole run at library level: probe tunes of our
// own (probes/sid_probe.asm, assembled while the tests run; skipped without
// 64tass) write and read the SID at cycles their code and the CIA timers
// choose, and a PSID's fourth voice plays from the command its init left.
// Where a test needs the cycle of a write or a read, it runs the same
// probe on a bare machine (no engine: the machine's own write log and a
// read hook that notes each read's cycle), whose timing does not depend on
// what the reads return. Expected values come from the published facts
// (sid-facts, c64-facts) worked out by hand, or by the cycle-by-cycle
// reference envelope of tests/sid/precise/reference_chip.h; frequencies
// and levels are measured by a small DFT of this file's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "c64/c64_clock.h"
#include "c64/complete/machine.h"
#include "c64/frame_clock.h"
#include "c64/sid_registers.h"
#include "player/complete/complete_run.h"
#include "player/complete/song_start.h"
#include "sid/precise/blep.h"
#include "sid/precise/timed_writes.h"
#include "tests/player/probe_tunes.h"
#include "tests/sid/precise/reference_chip.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace pc = player::complete;
namespace cc = c64::complete;
namespace reg = c64::sid_register;

constexpr uint32_t kRate = 48000;
constexpr uint16_t kDone = 0xC000;
constexpr uint16_t kReads = 0xC100;
constexpr int64_t kPal6581 = 0x14;
constexpr int64_t kPal8580 = 0x24;
constexpr int64_t kNtsc6581 = 0x18;
/// Voice 3's registers in the chip's block.
constexpr uint8_t kVoice3 = 2;
const uint8_t kVoice3Control = reg::voice_slot(kVoice3, reg::kControl);
const uint8_t kVoice3AttackDecay = reg::voice_slot(kVoice3, reg::kAttackDecay);
const uint8_t kVoice3SustainRelease = reg::voice_slot(kVoice3, reg::kSustainRelease);

#define SKIP_WITHOUT_ASSEMBLER() \
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler

/// A probe assembled and started on the complete machine, and what it
/// rendered (mono, 16-bit).
struct Played {
  std::unique_ptr<test_support::CompleteTuneRun> run =
      std::make_unique<test_support::CompleteTuneRun>();
  std::vector<int16_t> samples;
  uint8_t at(uint16_t address) const { return run->run->machine->bus.ram[address]; }
};

/// Assembles sid_probe with `defines` into `folder`; ADD_FAILURE when it
/// does not assemble.
std::string assemble(const test_support::TemporaryFolder& folder,
                     const std::vector<probe::Define>& defines) {
  std::string path = probe::assemble(folder, "sid_probe", defines);
  if (path.empty()) ADD_FAILURE() << "sid_probe does not assemble";
  return path;
}

/// Plays the probe at `path` for `frames` frames at `rate`.
std::unique_ptr<Played> play(const std::string& path, uint32_t frames, bool at_start = false,
                             uint32_t rate = kRate) {
  auto p = std::make_unique<Played>();
  test_support::CompleteTuneRequest request;
  request.path = path;
  request.options.output_rate = rate;
  request.writes_at_chunk_start = at_start;
  EXPECT_EQ(test_support::start_complete_tune(*p->run, request), "");
  p->samples.assign(frames, 0);
  pc::CompleteOutput output;
  output.mix16 = p->samples;
  EXPECT_EQ(pc::render_complete(*p->run->run, output, frames).status, pc::SongStatus::kPlaying);
  return p;
}

/// The SID writes and the cycles of the OSC3 and ENV3 reads of the probe
/// at `path` on a bare machine over its first `cycles` cycles, counted
/// from the song's origin (the cycle at which the RSID's init starts).
struct Trace {
  std::vector<cc::SidWrite> writes;
  std::vector<uint64_t> reads;
};

uint8_t note_read(void* context, uint8_t /*chip*/, uint8_t /*slot*/, uint64_t cycle) {
  static_cast<std::vector<uint64_t>*>(context)->push_back(cycle);
  return 0;
}

Trace trace(const std::string& path, uint64_t cycles) {
  Trace t;
  test_support::CompleteTuneFile file;
  EXPECT_EQ(test_support::load_complete_tune_file(path, file), "");
  auto machine = std::make_unique<cc::Machine>();
  pc::SongSetup setup;
  setup.sid_write_capacity = cc::sid_write_capacity_for(cycles);
  pc::PreparedSong prepared;
  EXPECT_EQ(pc::prepare_song(*machine, file.tune, setup, prepared).status,
            pc::SongStatus::kPlaying);
  machine->bus.read_back = {&note_read, &t.reads};
  const uint64_t origin = machine->cpu.cycle;
  cc::run_machine(*machine, origin + cycles);
  t.writes = machine->bus.sid_writes;
  for (cc::SidWrite& w : t.writes) w.cycle -= origin;
  for (uint64_t& r : t.reads) r -= origin;
  return t;
}

// --- a small DFT ------------------------------------------------------------

/// The amplitude of the component at `frequency` (Hz) of `x` at `rate`,
/// through a Hann window (whose sum is N / 2); the phasor turned by a
/// rotation each sample.
double amplitude_at(const std::vector<double>& x, double frequency, uint32_t rate) {
  const size_t n = x.size();
  const double step = 2.0 * std::numbers::pi * frequency / rate;
  const double window_step = 2.0 * std::numbers::pi / static_cast<double>(n);
  double re = 0.0;
  double im = 0.0;
  double c = 1.0;
  double s = 0.0;
  double wc = 1.0;
  double ws = 0.0;
  const double cos_step = std::cos(step);
  const double sin_step = std::sin(step);
  const double cos_window = std::cos(window_step);
  const double sin_window = std::sin(window_step);
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * wc;
    re += w * x[i] * c;
    im -= w * x[i] * s;
    const double next_c = c * cos_step - s * sin_step;
    s = s * cos_step + c * sin_step;
    c = next_c;
    const double next_wc = wc * cos_window - ws * sin_window;
    ws = ws * cos_window + wc * sin_window;
    wc = next_wc;
  }
  return 2.0 * std::hypot(re, im) / (0.5 * static_cast<double>(n));
}

struct Peak {
  double frequency = 0.0;
  double amplitude = 0.0;
};

/// The strongest component between 100 Hz and 20 kHz of `samples` from
/// `from` on: found in 10 Hz steps over a tenth of a second, then in
/// 0.1 Hz steps around it over the whole of them.
Peak strongest(const std::vector<int16_t>& samples, size_t from, uint32_t rate) {
  const std::vector<double> all(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
  const std::vector<double> tenth(all.begin(), all.begin() + rate / 10);
  Peak coarse;
  for (double f = 100.0; f <= 20000.0; f += 10.0) {
    const double a = amplitude_at(tenth, f, rate);
    if (a > coarse.amplitude) coarse = {f, a};
  }
  Peak fine;
  for (double f = coarse.frequency - 10.0; f <= coarse.frequency + 10.0; f += 0.1) {
    const double a = amplitude_at(all, f, rate);
    if (a > fine.amplitude) fine = {f, a};
  }
  return fine;
}

// --- writes at their cycles -------------------------------------------------

TEST(CompleteSidTiming, AVolumeDigiFromCia2sNmiPlaysAtItsWriteRate) {
  SKIP_WITHOUT_ASSEMBLER();
  // CIA 2's timer A with latch L = 122 underflows every L + 1 = 123 cycles
  // and its NMI writes $0F and $00 into $D418 in turn: a square wave of
  // 985,248 / (2 × 123) = 4,005.07 Hz through the chip's DC offset. Its
  // height is the offset of volume 15: a full voice, 32,768 / (3 ×
  // 10^(3 / 20)) = 7,732.9 units on the 6581, a twentieth of the 8580's
  // 32,768 / (3 × 10^(9 / 20)) = 3,876.0 units. The fundamental is 2 / π of
  // the height, less the output stage's first-order 16 kHz low-pass:
  // 1 / sqrt(1 + (4,005.07 / 16,000)^2).
  constexpr double kFrequency = 985248.0 / (2.0 * 123.0);
  const double low_pass = 1.0 / std::sqrt(1.0 + std::pow(kFrequency / 16000.0, 2.0));
  struct Case {
    const char* name;
    int64_t flags;
    double height;
  };
  const Case cases[] = {
      {"6581", kPal6581, 32768.0 / (3.0 * std::pow(10.0, 3.0 / 20.0))},
      {"8580", kPal8580, 32768.0 / (3.0 * std::pow(10.0, 9.0 / 20.0)) / 20.0},
  };
  std::vector<double> levels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TemporaryFolder folder;
    const std::string path = assemble(folder, {{"MODE", 1}, {"LATCH", 122}, {"FLAGS", c.flags}});
    if (path.empty()) return;
    const auto p = play(path, kRate * 3 / 2);
    const Peak peak = strongest(p->samples, kRate / 2, kRate);
    EXPECT_NEAR(peak.frequency, kFrequency, kFrequency * 0.001);
    const double expected = 2.0 / std::numbers::pi * c.height * low_pass;
    EXPECT_NEAR(20.0 * std::log10(peak.amplitude / expected), 0.0, 0.5);
    levels.push_back(peak.amplitude);
    // Applied at the start of each chunk, the writes leave one value a
    // chunk: most of the sound is gone.
    const auto at_start = play(path, kRate * 3 / 2, /*at_start=*/true);
    double energy = 0.0;
    double difference = 0.0;
    for (size_t i = kRate / 2; i < p->samples.size(); ++i) {
      energy += static_cast<double>(p->samples[i]) * p->samples[i];
      const double d = p->samples[i] - at_start->samples[i];
      difference += d * d;
    }
    EXPECT_GT(difference, 0.5 * energy);
  }
  ASSERT_EQ(levels.size(), 2u);
  // 20 × 10^(6 / 20): the 8580 some 32 dB quieter.
  EXPECT_LT(20.0 * std::log10(levels[1] / levels[0]), -30.0);
}

TEST(CompleteSidTiming, AGateOnIsHeardFromItsCycle) {
  SKIP_WITHOUT_ASSEMBLER();
  // Voice 3 held high (pulse with the test bit), attack rate 0 since the
  // song's start: the rate counter steps the level every 9 cycles, so the
  // attack's first step comes within 9 cycles after the gate-on write at
  // cycle N (an IRQ of CIA 1's one-shot timer). The envelope's steps are
  // sampled, not band-limited (nothing rings before them): the first
  // sample whose last whole cycle has reached the step shows it, and the
  // output shows sample m kBlepHalfWidth (12) frames later, the kernel's
  // latency at 48 kHz. The probe with the same write without the gate is
  // the reference: the outputs are the same up to there. Sample m lies at
  // (m + 1) × clock / rate cycles; it must lie after N and within 9 cycles
  // and one sample of it. With the writes at their chunks' start, the
  // gate is heard from the start of its chunk instead.
  for (const int64_t latch : {0x6000, 0x6001, 0x6005, 0x7A13}) {
    SCOPED_TRACE(latch);
    test_support::TemporaryFolder folder;
    const std::string gated = assemble(folder, {{"MODE", 2}, {"LATCH", latch}, {"GATE", 1}});
    const std::string plain = assemble(folder, {{"MODE", 2}, {"LATCH", latch}, {"GATE", 0}});
    if (gated.empty() || plain.empty()) return;
    const Trace t = trace(gated, 3 * c64::kPalCpuClock / 10);
    uint64_t n = 0;
    for (const cc::SidWrite& w : t.writes) {
      if (w.slot == kVoice3Control && w.value == 0x49) n = w.cycle;
    }
    ASSERT_NE(n, 0u) << "no gate-on write";
    const auto frames = static_cast<uint32_t>(n * kRate / c64::kPalCpuClock + 400);
    const auto first_difference = [frames](const std::string& a, const std::string& b,
                                           bool at_start) {
      const auto pa = play(a, frames, at_start);
      const auto pb = play(b, frames, at_start);
      size_t i = 0;
      while (i < frames && std::abs(pa->samples[i] - pb->samples[i]) < 4) ++i;
      return i;
    };
    const size_t first = first_difference(gated, plain, false);
    ASSERT_GE(first, sid::precise::kBlepHalfWidth);
    ASSERT_LT(first, frames);
    const uint64_t m = first - sid::precise::kBlepHalfWidth;
    // 0 < (m + 1) × clock / rate - N < 9 + clock / rate, in whole numbers.
    const int64_t late =
        static_cast<int64_t>((m + 1) * c64::kPalCpuClock) - static_cast<int64_t>(n * kRate);
    EXPECT_GT(late, 0) << "heard before its cycle " << n;
    EXPECT_LT(late, int64_t{9} * kRate + c64::kPalCpuClock) << "heard late after cycle " << n;
    const size_t at_start = first_difference(gated, plain, true);
    EXPECT_LT(at_start + 100, first);
  }
}

TEST(CompleteSidTiming, AHardRestartFollowsTheEnvelopeToTheCycle) {
  SKIP_WITHOUT_ASSEMBLER();
  // The probe's reads of ENV3 (see sid_probe.asm, MODE 3), 9 cycles apart
  // within each run of reads: rate 0's period, so inside a run each read
  // is one step from the one before, whatever the rate counter's phase.
  //   read 0       255: 3,000 cycles after a gate-on at attack 0 (255
  //                steps of 9 cycles: 2,295) with sustain 15
  //   reads 3-11   gate off, release 0: -1 each (the level above 94,
  //                where every step counts)
  //   reads 12-20  gate on, attack 0: +1 each
  //   reads 21-29  gate off: -1 each
  //   reads 30-93  attack 2 (period 63 = 7 × 9): +1 every 7 reads
  // And every read is the level the reference envelope, stepped cycle by
  // cycle from the song's origin with the writes at their cycles, holds at
  // the start of the read's cycle.
  test_support::TemporaryFolder folder;
  const std::string path = assemble(folder, {{"MODE", 3}});
  if (path.empty()) return;
  const auto p = play(path, kRate / 10);
  ASSERT_EQ(p->at(kDone), 1);
  std::vector<int> got;
  for (uint16_t i = 0; i < 94; ++i) got.push_back(p->at(static_cast<uint16_t>(kReads + i)));

  EXPECT_EQ(got[0], 255);
  for (size_t k = 4; k <= 11; ++k) EXPECT_EQ(got[k], got[k - 1] - 1) << k;
  for (size_t k = 13; k <= 20; ++k) EXPECT_EQ(got[k], got[k - 1] + 1) << k;
  for (size_t k = 22; k <= 29; ++k) EXPECT_EQ(got[k], got[k - 1] - 1) << k;
  for (size_t k = 37; k <= 93; ++k) EXPECT_EQ(got[k], got[k - 7] + 1) << k;

  const Trace t = trace(path, c64::kPalCpuClock / 10);
  ASSERT_EQ(t.reads.size(), 94u);
  test_support::ReferenceEnvelope envelope;
  uint8_t control = 0;
  uint8_t ad = 0;
  uint8_t sr = 0;
  size_t next_write = 0;
  size_t next_read = 0;
  for (uint64_t cycle = 0; next_read < t.reads.size(); ++cycle) {
    for (; next_read < t.reads.size() && t.reads[next_read] == cycle; ++next_read) {
      EXPECT_EQ(got[next_read], envelope.level) << "read " << next_read << " at " << cycle;
    }
    for (; next_write < t.writes.size() && t.writes[next_write].cycle == cycle; ++next_write) {
      const cc::SidWrite& w = t.writes[next_write];
      if (w.slot == kVoice3Control) control = w.value;
      if (w.slot == kVoice3AttackDecay) ad = w.value;
      if (w.slot == kVoice3SustainRelease) sr = w.value;
      envelope.registers(control, ad, sr);
    }
    envelope.cycle();
  }
}

TEST(CompleteSidTiming, Osc3ReadsTheWaveformAtTheReadsCycle) {
  SKIP_WITHOUT_ASSEMBLER();
  // Voice 3 held by its test bit (accumulator 0), then its control written
  // at cycle W without it: the accumulator is frequency × (c - W) at the
  // start of cycle c (24 bits). The probe's k-th read lies at W + 4 + 9 k
  // (the reads' cycles on the bare machine say so too). OSC3 is the
  // waveform's upper 8 bits: sawtooth bits 23-16; triangle bits 22-15,
  // inverted while bit 23 is set; pulse $FF while bits 23-12 reach the
  // pulse width ($800). E.g. sawtooth $1234 at read 10 (94 cycles):
  // $1234 × 94 = $6AE18, OSC3 $06.
  struct Case {
    const char* name;
    int64_t wave;
    int64_t frequency;
  };
  const Case cases[] = {
      {"sawtooth", 0x20, 0x1234}, {"triangle", 0x10, 0x3001}, {"pulse", 0x40, 0x6345}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TemporaryFolder folder;
    const std::string path =
        assemble(folder, {{"MODE", 4}, {"WAVE", c.wave}, {"FREQ", c.frequency}});
    if (path.empty()) return;
    const auto p = play(path, kRate / 10);
    ASSERT_EQ(p->at(kDone), 1);
    const Trace t = trace(path, c64::kPalCpuClock / 10);
    uint64_t w = 0;
    for (const cc::SidWrite& write : t.writes) {
      if (write.slot == kVoice3Control && write.value == c.wave) w = write.cycle;
    }
    ASSERT_EQ(t.reads.size(), 64u);
    for (uint32_t k = 0; k < 64; ++k) {
      EXPECT_EQ(t.reads[k], w + 4 + uint64_t{9} * k) << k;
      const uint32_t accumulator = static_cast<uint32_t>(c.frequency * (4 + 9 * k)) & 0xFFFFFF;
      const bool msb = (accumulator & 0x800000) != 0;
      uint8_t expected = 0;
      switch (c.wave) {
        case 0x20: expected = static_cast<uint8_t>(accumulator >> 16); break;
        case 0x10:
          expected = static_cast<uint8_t>(((accumulator >> 15) & 0xFF) ^ (msb ? 0xFF : 0));
          break;
        default: expected = (accumulator >> 12) >= 0x800 ? 0xFF : 0x00; break;
      }
      if (c.wave == 0x20 && k == 10) {
        EXPECT_EQ(expected, 0x06) << "reference";
      }
      EXPECT_EQ(p->at(static_cast<uint16_t>(kReads + k)), expected) << "read " << k;
    }
  }
}

TEST(CompleteSidTiming, APsidsFourthVoiceTakesItsCommandFromInitAndPlaysAtItsPeriod) {
  SKIP_WITHOUT_ASSEMBLER();
  // The fourth voice takes the command init left in $D41D in the first
  // chunk after init came back, so its samples sound from the song's
  // start. A sample byte of period p lasts 2 p cycles of the PAL clock
  // (c64/fourth_voice_registers.h): the bytes $F0 and $0F in turn play a
  // square wave of 985,248 / (4 p) Hz.
  for (const int64_t period : {100, 61}) {
    SCOPED_TRACE(period);
    test_support::TemporaryFolder folder;
    const std::string path = assemble(folder, {{"MODE", 5}, {"PERIOD", period}});
    if (path.empty()) return;
    const auto p = play(path, kRate * 3 / 2);
    const double expected = 985248.0 / (4.0 * static_cast<double>(period));
    const Peak peak = strongest(p->samples, kRate / 2, kRate);
    EXPECT_NEAR(peak.frequency, expected, expected * 0.001);
    size_t first = 0;
    while (first < p->samples.size() && std::abs(p->samples[first]) < 500) ++first;
    EXPECT_LT(first, size_t{sid::precise::kBlepHalfWidth} + 48) << "the voice starts late";
  }
}

// --- one frame rule ---------------------------------------------------------

/// floor(n × clock / rate) by long multiplication on 32-bit halves of n
/// (no 64-bit product overflows for a rate below 2^20).
uint64_t floor_product(uint64_t n, uint32_t clock, uint32_t rate) {
  const uint64_t high = (n >> 32) * clock;
  const uint64_t low = (n & 0xFFFFFFFF) * clock;
  return (high / rate << 32) + (((high % rate) << 32) + low) / rate;
}

TEST(CompleteSidTiming, TheMachineAndTheEnginesCountFramesByOneRule) {
  // Frame n at floor(n × clock / rate) cycles from the origin: the
  // machine's rule (c64/frame_clock.h) and the engine's are the same for
  // PAL and NTSC at any rate, over runs of days.
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 37800, 44100, 44101, 48000, 96000, 192000};
  for (const uint32_t clock : {c64::kPalCpuClock, c64::kNtscCpuClock}) {
    for (const uint32_t rate : rates) {
      SCOPED_TRACE(testing::Message() << clock << " " << rate);
      auto engine = std::make_unique<sid::precise::Engine>();
      sid::precise::EngineConfig config;
      config.clock_hz = clock;
      config.output_rate = rate;
      ASSERT_EQ(sid::precise::configure(*engine, config), sid::precise::ConfigError::kNone);
      sid::precise::set_cycle_origin(*engine, 123456);
      const uint64_t day = uint64_t{86400} * rate;
      for (const uint64_t n : {uint64_t{1}, uint64_t{rate} - 1, uint64_t{rate} * 60 + 7,
                               day + rate / 3, 30 * day + 12345, 400 * day - 1}) {
        const uint64_t exact = floor_product(n, clock, rate);
        EXPECT_EQ(c64::frame_start_cycle(n, clock, rate), exact) << n;
        EXPECT_EQ(sid::precise::frame_start_cycle(*engine, n), 123456 + exact) << n;
      }
    }
  }
  // A run of renders of odd sizes: the machine stands at the cycle of the
  // last frame (past it by no more than the instruction that crossed it),
  // and the mix engine has rendered those frames and cycles, with the
  // probe's digi writing 8,000 times a second.
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    int64_t flags;
    uint32_t clock;
    uint32_t rate;
  };
  const Case cases[] = {{kPal6581, c64::kPalCpuClock, 48000},
                        {kNtsc6581, c64::kNtscCpuClock, 44100},
                        {kPal6581, c64::kPalCpuClock, 22050},
                        {kNtsc6581, c64::kNtscCpuClock, 37800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " " << c.rate);
    test_support::TemporaryFolder folder;
    const std::string path = assemble(folder, {{"MODE", 1}, {"FLAGS", c.flags}});
    if (path.empty()) return;
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = path;
    request.options.output_rate = c.rate;
    ASSERT_EQ(test_support::start_complete_tune(run, request), "");
    const uint64_t origin = run.run->origin;
    const sid::precise::Engine& engine = *run.run->mix_engine;
    uint64_t frames = 0;
    std::vector<int16_t> samples;
    for (const uint32_t size : {1u, 7u, 999u, c.rate, 3u, 4u * c.rate / 3u, 17u}) {
      samples.assign(size, 0);
      pc::CompleteOutput output;
      output.mix16 = samples;
      ASSERT_EQ(pc::render_complete(*run.run, output, size).status, pc::SongStatus::kPlaying);
      frames += size;
      const uint64_t expected = frames * c.clock / c.rate;
      const uint64_t at = run.run->machine->cpu.cycle - origin;
      EXPECT_GE(at, expected);
      EXPECT_LT(at, expected + 8);
      EXPECT_EQ(engine.frames_rendered, frames);
      EXPECT_EQ(engine.cycles_rendered, expected);
      EXPECT_EQ(engine.cycle_origin, origin);
    }
  }
}

}  // namespace
