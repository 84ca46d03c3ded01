// Tests of the play-call scheduling: replay speeds, period lengths, carried
// periods, timer changes, the play entry rules and the error result. A
// recording renderer notes every chunk; small hand-assembled play routines
// count their calls in zero page.
#include "player/play_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "platform/memory.h"
#include "player/synth_binding.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"

namespace player {

namespace {

/// One renderer call as the recording renderer saw it.
struct Chunk {
  uint32_t length;
  bool new_play_call;
  uint16_t play_runs;  ///< play runs done when the chunk was rendered
  uint32_t first_frame;
};

constexpr uint16_t kCounter = 0x02;  // play runs, 16-bit, kept by the routines

uint16_t play_runs(const c64::C64Machine& machine) {
  return static_cast<uint16_t>((*machine.memory)[kCounter] |
                               ((*machine.memory)[kCounter + 1] << 8));
}

/// A renderer that notes every chunk it is given.
struct Recorder {
  std::vector<Chunk> chunks;

  static void render(void* state, c64::C64Machine& machine, uint32_t first_frame,
                     uint32_t frame_count, bool new_play_call) {
    static_cast<Recorder*>(state)->chunks.push_back(
        {frame_count, new_play_call, play_runs(machine), first_frame});
  }
};

/// A fresh machine that fills buffers of `frames_per_buffer` frames, with a
/// counting play routine at $1000 (INC $02 / BNE +2 / INC $03 / RTS).
struct Fixture {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  Recorder recorder;
  ChunkRenderer renderer{&recorder, &Recorder::render};
  PlaySchedule schedule;
  uint32_t frames_per_buffer;

  explicit Fixture(uint32_t frames, bool ntsc = false) : frames_per_buffer(frames) {
    memory->fill(0);
    c64::attach_c64_memory(machine, *memory);
    c64::setup_c64_environment(machine,
                               ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal);
    put(0x1000, {0xE6, 0x02, 0xD0, 0x02, 0xE6, 0x03, 0x60});
  }

  void put(uint16_t address, std::initializer_list<uint8_t> code) {
    for (uint8_t byte : code) (*memory)[address++] = byte;
  }
  void set_timer(uint16_t value) {
    machine.io[0xDC04 - c64::kIoStart] = static_cast<uint8_t>(value & 0xFF);
    machine.io[0xDC05 - c64::kIoStart] = static_cast<uint8_t>(value >> 8);
  }
  FillResult fill(uint16_t play_address = 0x1000, uint8_t port = 7) {
    recorder.chunks.clear();
    return fill_sample_buffer(schedule, machine, renderer, frames_per_buffer, port, play_address);
  }
  const std::vector<Chunk>& chunks() const { return recorder.chunks; }
};

c64::VideoStandard standard(bool ntsc) {
  return ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
}

uint32_t total_frames(const std::vector<Chunk>& chunks) {
  uint32_t sum = 0;
  for (const Chunk& chunk : chunks) sum += chunk.length;
  return sum;
}

TEST(SamplesPerCall, WholeFramesAndFractionFromTheCallRate) {
  struct Case {
    uint16_t frequency;
    uint32_t calls;
    uint16_t whole;
    uint16_t fraction;
  };
  const Case cases[] = {
      {22050, 50, 441, 0},      {22050, 60, 367, 32768}, {22050, 59, 373, 47763},
      {22050, 120, 183, 49152}, {4000, 61578, 0, 4257},  {44100, 50, 882, 0},
  };
  for (const Case& c : cases) {
    PlaySchedule schedule;
    schedule.fraction_accumulator = 1234;
    compute_samples_per_call(schedule, c.frequency, c.calls);
    EXPECT_EQ(schedule.samples_per_call, c.whole) << c.frequency << " Hz, " << c.calls;
    EXPECT_EQ(schedule.samples_fraction, c.fraction) << c.frequency << " Hz, " << c.calls;
    EXPECT_EQ(schedule.fraction_accumulator, 0);
  }
}

TEST(ReplaySpeed, RateFromVideoFrameOrTimer) {
  struct Case {
    bool ntsc;
    bool cia_timing;
    uint16_t timer;  // 0: left as the environment set it
    uint16_t whole;
    uint16_t fraction;
  };
  const Case cases[] = {
      {false, false, 0, 441, 0},          // 50 calls
      {false, false, 0x2000, 441, 0},     // the timer is not read
      {false, true, 0, 373, 47763},       // 985248 / $4025 = 59
      {true, false, 0, 367, 32768},       // 1022727 / $4295 = 60
      {false, true, 0x2000, 183, 49152},  // 120 calls
      {false, true, 5, 373, 47763},       // below 16: the start value
      {true, true, 15, 367, 32768},
  };
  for (const Case& c : cases) {
    Fixture f(22050, c.ntsc);
    if (c.timer != 0) f.set_timer(c.timer);
    f.schedule.cia_timing = c.cia_timing;
    set_replay_speed(f.schedule, f.machine, 22050, standard(c.ntsc));
    EXPECT_EQ(f.schedule.samples_per_call, c.whole) << c.ntsc << c.cia_timing << " " << c.timer;
    EXPECT_EQ(f.schedule.samples_fraction, c.fraction) << c.ntsc << c.cia_timing << " " << c.timer;
  }
}

TEST(FillSampleBuffer, PalFramePacingGivesFiftyPeriodsOf441) {
  Fixture f(22050);
  set_replay_speed(f.schedule, f.machine, 22050, standard(false));
  ASSERT_EQ(f.fill(), FillResult::kFull);
  ASSERT_EQ(f.chunks().size(), 50u);
  uint32_t position = 0;
  for (size_t i = 0; i < f.chunks().size(); ++i) {
    const Chunk& chunk = f.chunks()[i];
    EXPECT_EQ(chunk.length, 441);
    EXPECT_TRUE(chunk.new_play_call);
    EXPECT_EQ(chunk.play_runs, i + 1);  // each chunk follows its own play run
    EXPECT_EQ(chunk.first_frame, position);
    position += 441;
  }
  EXPECT_EQ(f.schedule.carried_samples, 0u);
  // The next buffer starts again at the start of the output buffer.
  ASSERT_EQ(f.fill(), FillResult::kFull);
  EXPECT_EQ(f.chunks().front().first_frame, 0u);
  EXPECT_EQ(play_runs(f.machine), 100);
}

// Periods of `whole` or `whole` + 1 frames in the pattern the fraction
// accumulator gives; worked out here from the period count alone.
std::vector<uint16_t> expected_periods(uint16_t whole, uint16_t fraction, size_t count) {
  std::vector<uint16_t> periods;
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t next = sum + fraction;
    periods.push_back(static_cast<uint16_t>(whole + (next >= 65536 ? 1 : 0)));
    sum = next & 0xFFFF;
  }
  return periods;
}

TEST(FillSampleBuffer, TimerPacedRatesAndTheCarriedPeriod) {
  struct Case {
    const char* name;
    uint16_t frequency;
    bool ntsc;
    bool cia_timing;
    uint16_t timer;
    uint16_t whole;
    uint16_t fraction;
  };
  // Rates that do not divide the frequency, so periods cross buffer ends.
  const Case cases[] = {
      {"PAL timer $4025: 59 calls", 22050, false, true, 0, 373, 47763},
      {"PAL timer $3100: 78 calls", 22050, false, true, 0x3100, 282, 45371},
      {"NTSC frame: 60 calls at 22051 Hz", 22051, true, false, 0, 367, 33860},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.frequency, c.ntsc);
    if (c.timer != 0) f.set_timer(c.timer);
    f.schedule.cia_timing = c.cia_timing;
    set_replay_speed(f.schedule, f.machine, c.frequency, standard(c.ntsc));

    // Two buffers: the periods run on across the buffer boundary, the one
    // cut by the end of the first buffer finishing at the start of the next.
    const std::vector<uint16_t> periods = expected_periods(c.whole, c.fraction, 400);
    std::vector<Chunk> all;
    for (int buffer = 0; buffer < 2; ++buffer) {
      ASSERT_EQ(f.fill(), FillResult::kFull);
      EXPECT_EQ(total_frames(f.chunks()), c.frequency);
      all.insert(all.end(), f.chunks().begin(), f.chunks().end());
      if (buffer == 0) {
        const Chunk& last = f.chunks().back();
        ASSERT_NE(f.schedule.carried_samples, 0);
        EXPECT_EQ(last.length + f.schedule.carried_samples, periods[last.play_runs - 1]);
      } else {
        const Chunk& first = f.chunks().front();
        EXPECT_FALSE(first.new_play_call);
        EXPECT_EQ(first.play_runs, all[all.size() - f.chunks().size() - 1].play_runs)
            << "no play run before the carried part";
        EXPECT_TRUE(f.chunks()[1].new_play_call);
      }
    }
    // Glue the carried part back on and compare whole periods.
    std::vector<uint16_t> seen;
    for (const Chunk& chunk : all) {
      if (chunk.new_play_call) {
        seen.push_back(static_cast<uint16_t>(chunk.length));
      } else {
        seen.back() = static_cast<uint16_t>(seen.back() + chunk.length);
      }
    }
    seen.pop_back();  // the last period may be cut by the end of the second buffer
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], periods[i]) << "period " << i;
  }
}

TEST(FillSampleBuffer, NtscPeriodsAlternate367And368) {
  Fixture f(22050, true);
  set_replay_speed(f.schedule, f.machine, 22050, standard(true));
  ASSERT_EQ(f.fill(), FillResult::kFull);
  // 60 periods of 367.5 frames make 22050 frames exactly.
  ASSERT_EQ(f.chunks().size(), 60u);
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(f.chunks()[i].length, i % 2 == 0 ? 367 : 368);
  EXPECT_EQ(f.schedule.carried_samples, 0u);
}

TEST(FillSampleBuffer, StereoBufferOfHalfTheFramesAtTheSameRate) {
  // A stereo buffer at 22050 Hz holds 11025 frames, paced at 22050 a second.
  Fixture f(11025);
  set_replay_speed(f.schedule, f.machine, 22050, standard(false));
  ASSERT_EQ(f.fill(), FillResult::kFull);
  EXPECT_EQ(total_frames(f.chunks()), 11025u);
  EXPECT_EQ(f.chunks().size(), 25u);
  uint32_t next = 0;
  for (const Chunk& chunk : f.chunks()) {
    EXPECT_EQ(chunk.first_frame, next);
    EXPECT_EQ(chunk.length, 441u);
    next += chunk.length;
  }
  EXPECT_EQ(next, 11025u);
}

// A play routine that writes a new timer value on its first call:
//   LDA $02 / BNE skip / LDA #lo / STA $DC04 / LDA #hi / STA $DC05
//   skip: INC $02 / BNE +2 / INC $03 / RTS
void put_timer_writer(Fixture& f, uint16_t value) {
  f.put(0x1000, {0xA5,
                 0x02,
                 0xD0,
                 0x0A,
                 0xA9,
                 static_cast<uint8_t>(value & 0xFF),
                 0x8D,
                 0x04,
                 0xDC,
                 0xA9,
                 static_cast<uint8_t>(value >> 8),
                 0x8D,
                 0x05,
                 0xDC,
                 0xE6,
                 0x02,
                 0xD0,
                 0x02,
                 0xE6,
                 0x03,
                 0x60});
}

TEST(FillSampleBuffer, TimerWrittenByAPlayRunShapesThePeriodAfterTheNextRun) {
  Fixture f(22050);
  put_timer_writer(f, 0x2000);
  f.schedule.cia_timing = true;
  set_replay_speed(f.schedule, f.machine, 22050, standard(false));
  ASSERT_EQ(f.fill(), FillResult::kFull);
  ASSERT_GE(f.chunks().size(), 4u);
  EXPECT_EQ(f.chunks()[0].length, 373);  // still 59 calls: written during this run
  // From the second run on, 120 calls with a fresh accumulator.
  const std::vector<uint16_t> periods = expected_periods(183, 49152, 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.chunks()[i + 1].length, periods[i]);
}

TEST(FillSampleBuffer, TimerBelowSixteenKeepsTheRateWithoutFraction) {
  Fixture f(22050);
  put_timer_writer(f, 5);
  f.schedule.cia_timing = true;
  set_replay_speed(f.schedule, f.machine, 22050, standard(false));
  ASSERT_EQ(f.fill(), FillResult::kFull);
  // The first period has the fraction of 59 calls (47763, no wrap yet); after
  // that the re-check zeroes the accumulator before every run.
  for (size_t i = 0; i + 1 < f.chunks().size(); ++i) EXPECT_EQ(f.chunks()[i].length, 373) << i;
  EXPECT_EQ(f.schedule.timer_in_effect, 0x4025);
  EXPECT_EQ(f.chunks().size(), 60u);  // 59 × 373 = 22007, the 60th is cut
  EXPECT_EQ(f.chunks().back().length, 22050 - 59 * 373);
}

TEST(FillSampleBuffer, CallRateAboveOutputFrequencyGivesEmptyChunks) {
  Fixture f(4000);
  f.set_timer(16);  // 61578 calls a second: 0 frames and 4257/65536 per call
  f.schedule.cia_timing = true;
  set_replay_speed(f.schedule, f.machine, 4000, standard(false));
  EXPECT_EQ(f.schedule.samples_per_call, 0);
  ASSERT_EQ(f.fill(), FillResult::kFull);
  EXPECT_EQ(total_frames(f.chunks()), 4000u);
  size_t empty = 0;
  for (const Chunk& chunk : f.chunks()) {
    EXPECT_LE(chunk.length, 1);
    if (chunk.length == 0) ++empty;
  }
  EXPECT_GT(empty, 4000u * 10);
  // Each chunk follows one run; the frame count needs exactly as many runs
  // as the 4000th wrap of the accumulator takes.
  const uint32_t runs = static_cast<uint32_t>((4000ull * 65536 + 4256) / 4257);
  EXPECT_EQ(f.chunks().size(), runs);
}

TEST(FillSampleBuffer, PlayEntryFromTheInstalledVectors) {
  // Routines that store the port value they see at $01 into their own byte.
  auto port_marker = [](Fixture& f, uint16_t at, uint8_t cell) {
    f.put(at, {0xA5, 0x01, 0x85, cell, 0x60});  // LDA $01 / STA cell / RTS
  };
  struct Case {
    const char* name;
    uint16_t play_address;
    uint8_t port;
    uint16_t irq_vector;
    uint16_t hw_vector;
    uint8_t cell;  // which routine must run
    uint8_t port_seen;
  };
  const Case cases[] = {
      {"play address given", 0x2000, 6, 0x3000, 0x4000, 0x10, 6},
      {"handler at $0314", 0, 7, 0x3000, 0x4000, 0x11, 7},
      {"handler at $0314, other port", 0, 4, 0x3000, 0x4000, 0x11, 4},
      {"$0314 still $EA31: the processor vector, port 7", 0, 4, 0xEA31, 0x4000, 0x12, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(4000);
    port_marker(f, 0x2000, 0x10);
    port_marker(f, 0x3000, 0x11);
    port_marker(f, 0x4000, 0x12);
    f.machine.saved_irq_vector = c.irq_vector;
    f.machine.saved_hw_irq_vector = c.hw_vector;
    // The vectors in RAM agree, so the runs leave the saved words as they are.
    f.put(0x0314, {static_cast<uint8_t>(c.irq_vector), static_cast<uint8_t>(c.irq_vector >> 8)});
    f.put(0xFFFE, {static_cast<uint8_t>(c.hw_vector), static_cast<uint8_t>(c.hw_vector >> 8)});
    set_replay_speed(f.schedule, f.machine, 4000, standard(false));
    ASSERT_EQ(f.fill(c.play_address, c.port), FillResult::kFull);
    for (uint8_t cell = 0x10; cell <= 0x12; ++cell) {
      EXPECT_EQ((*f.memory)[cell], cell == c.cell ? c.port_seen : 0) << int{cell};
    }
  }
}

TEST(FillSampleBuffer, HandlerMovedDuringPlayIsFollowedFromTheNextBuffer) {
  Fixture f(4000);
  // At $3000: count the call, then point $0314 to $3100. At $3100: count in
  // $04 instead.
  f.put(0x3000, {0xE6, 0x02, 0xA9, 0x00, 0x8D, 0x14, 0x03, 0xA9, 0x31, 0x8D, 0x15, 0x03, 0x60});
  f.put(0x3100, {0xE6, 0x04, 0x60});
  f.put(0x0314, {0x00, 0x30});
  f.machine.saved_irq_vector = 0x3000;
  set_replay_speed(f.schedule, f.machine, 4000, standard(false));
  ASSERT_EQ(f.fill(0, 7), FillResult::kFull);
  EXPECT_EQ((*f.memory)[0x02], 50);  // the whole first buffer at the old entry
  EXPECT_EQ((*f.memory)[0x04], 0);
  ASSERT_EQ(f.fill(0, 7), FillResult::kFull);
  EXPECT_EQ((*f.memory)[0x02], 50);
  EXPECT_EQ((*f.memory)[0x04], 50);
}

TEST(FillSampleBuffer, FailedPlayRunEndsTheBufferWithTheErrorResult) {
  {
    SCOPED_TRACE("a play routine that never returns");
    Fixture f(4000);
    f.put(0x1000, {0x4C, 0x00, 0x10});  // JMP $1000
    f.schedule.run_instruction_bound = 1000;
    set_replay_speed(f.schedule, f.machine, 4000, standard(false));
    EXPECT_EQ(f.fill(), FillResult::kPlayFailed);
    EXPECT_TRUE(f.chunks().empty());
  }
  {
    SCOPED_TRACE("the play runs of one buffer exhaust their shared budget");
    Fixture f(4000);
    // LDX #$00 / loop: DEX / BNE loop / INC $02 / RTS: 1 + 2 × 256 + 2 = 515
    // instructions a run (DEX and BNE 256 times each).
    f.put(0x1000, {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0xE6, 0x02, 0x60});
    f.schedule.buffer_instruction_bound = 515 * 10 + 100;
    set_replay_speed(f.schedule, f.machine, 4000, standard(false));
    EXPECT_EQ(f.fill(), FillResult::kPlayFailed);
    EXPECT_EQ(f.chunks().size(), 10u);  // the eleventh run reaches the bound
    EXPECT_EQ((*f.memory)[0x02], 10);
  }
  {
    SCOPED_TRACE("the budget is per buffer, not per conversion");
    Fixture f(4000);
    f.put(0x1000, {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0xE6, 0x02, 0x60});
    f.schedule.buffer_instruction_bound = 515 * 50 + 25;
    set_replay_speed(f.schedule, f.machine, 4000, standard(false));
    for (int buffer = 0; buffer < 3; ++buffer) ASSERT_EQ(f.fill(), FillResult::kFull);
  }
}

TEST(PlayScheduler, TheBufferBoundIsTheBufferShareOfTheBoundPerSecond) {
  struct Case {
    uint64_t per_second;
    uint32_t frames;
    uint32_t rate;
    uint64_t bound;  // per_second x frames / rate, rounded down, by hand
  };
  const Case cases[] = {
      {100'000'000, 22050, 22050, 100'000'000},  // mono: one second
      {100'000'000, 11025, 22050, 50'000'000},   // stereo: half a second
      {100'000'000, 11025, 22051, 49'997'732},   // 1,102,500,000,000 / 22051
      {100'000'000, 2000, 4001, 49'987'503},     // 200,000,000,000 / 4001
      {20000, 2000, 4000, 10000},
      {0xFFFFFFFFFFFFFFFFull, 22050, 44100, 0x7FFFFFFFFFFFFFFFull},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buffer_instruction_bound(c.per_second, c.frames, c.rate), c.bound)
        << c.per_second << " " << c.frames << " " << c.rate;
  }
}

// The synthesizer's binding puts each chunk at its frames of the
// output buffer: one byte a frame in mono, two in stereo, nothing outside.
TEST(SynthBinding, ChunksLandAtTheirFramesInTheBuffer) {
  struct Case {
    sid::StereoMode mode;
    uint32_t frame_bytes;
  };
  const Case cases[] = {{sid::StereoMode::kMono, 1}, {sid::StereoMode::kQuality, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    platform::MemoryService memory_service;
    auto synth = std::make_unique<sid::SynthState>();
    ASSERT_TRUE(sid::setup_synth(*synth, 4000, c.mode, 0, memory_service));
    Fixture f(4000 / c.frame_bytes);
    sid::reset_sid(*synth);
    c64::reset_sid_window(f.machine);
    std::vector<uint8_t> buffer(65536, 0xAA);
    SynthOutput output{synth.get(), buffer};
    const ChunkRenderer renderer = bind_synth(output);

    // One chunk of frames 10-14: silence there, the rest untouched.
    renderer.render(renderer.state, f.machine, 10, 5, true);
    for (uint32_t i = 0; i < buffer.size(); ++i) {
      const bool inside = i >= 10 * c.frame_bytes && i < 15 * c.frame_bytes;
      ASSERT_EQ(buffer[i], inside ? 128 : 0xAA) << i;
    }

    // A whole buffer of silence fills exactly its frames.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0xAA});
    set_replay_speed(f.schedule, f.machine, 4000, c64::VideoStandard::kPal);
    ASSERT_EQ(fill_sample_buffer(f.schedule, f.machine, renderer, f.frames_per_buffer, 7, 0x1000),
              FillResult::kFull);
    for (uint32_t i = 0; i < 4002; ++i) ASSERT_EQ(buffer[i], i < 4000 ? 128 : 0xAA) << i;
  }
}

}  // namespace

}  // namespace player
