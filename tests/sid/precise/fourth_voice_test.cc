// Tests of the timed fourth voice: the instants of its changes (a sample
// byte or a tone step lasts 2p cycles of the 985,248 Hz clock, worked out
// here in cycles), the designed register behaviour it keeps (commands,
// repeats, the stop mark, nibble order, halvings, the address add), and the
// measurement that chose exact instants over one value per output frame.
#include "sid/precise/fourth_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "sid/precise/engine.h"
#include "tests/sid/precise/spectrum.h"

namespace sid::precise {

namespace {

constexpr uint16_t kCommand = 0xD41D - 0xD000;
constexpr uint16_t kAddress = 0xD41E - 0xD000;
constexpr uint16_t kEnd = 0xD43D - 0xD000;
constexpr uint16_t kRepeatCount = 0xD43F - 0xD000;
constexpr uint16_t kPeriod = 0xD45D - 0xD000;
constexpr uint16_t kAddressAdd = 0xD45F - 0xD000;
constexpr uint16_t kNibbleOrder = 0xD47D - 0xD000;
constexpr uint16_t kRepeatAddress = 0xD47E - 0xD000;

/// The instant `cycles` PAL cycles after a chunk's first frame, in frames.
double frames_of_cycles(double cycles, uint32_t rate) {
  return cycles * rate / 985248.0;
}

struct Fixture {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  TimedFourthVoice voice;
  std::vector<FourthVoiceStep> steps;

  explicit Fixture(uint32_t rate = 48000) {
    memory->fill(0);
    c64::attach_c64_memory(machine, *memory);
    reset_timed_fourth_voice(voice, rate);
  }
  void set_word(uint16_t index, uint16_t value) {
    machine.io[index] = static_cast<uint8_t>(value & 0xFF);
    machine.io[index + 1] = static_cast<uint8_t>(value >> 8);
  }
  uint16_t word(uint16_t index) const {
    return static_cast<uint16_t>(machine.io[index] | (machine.io[index + 1] << 8));
  }
  /// A sample of `bytes` at $3000 with period `period`, command `command`.
  void sample(const std::vector<uint8_t>& bytes, uint16_t period, uint8_t repeats = 0,
              uint8_t command = 0xFF) {
    for (size_t i = 0; i < bytes.size(); ++i) (*memory)[0x3000 + i] = bytes[i];
    machine.io[kCommand] = command;
    set_word(kAddress, 0x3000);
    set_word(kEnd, static_cast<uint16_t>(0x3000 + bytes.size()));
    machine.io[kRepeatCount] = repeats;
    set_word(kPeriod, period);
    set_word(kRepeatAddress, 0x3000);
    machine.io[kNibbleOrder] = 1;
  }
  const std::vector<FourthVoiceStep>& chunk(uint32_t frames, bool new_play_call = true) {
    timed_fourth_voice_control(voice, machine.io, new_play_call);
    timed_fourth_voice_chunk(voice, machine.io, *memory, frames, steps);
    return steps;
  }
};

/// A step's instant in frames.
double at(const FourthVoiceStep& step) {
  return step.frame + step.fraction / 65536.0;
}

void expect_step(const FourthVoiceStep& step, double frames, int value) {
  EXPECT_NEAR(at(step), frames, 1.0 / 65536.0 + 1e-9) << "value " << step.value;
  EXPECT_EQ(step.value, value) << "at " << frames;
}

// Period 100: a byte lasts 200 cycles, 9.74 frames at 48 kHz. Eight bytes,
// no repeat: the values change at each byte's start, the voice stops when the
// address reaches the end, writes it back and marks $D41D with $FD.
TEST(TimedFourthVoice, SampleBytesStartEveryTwoPCycles) {
  Fixture f;
  f.sample({0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, 100);
  const std::vector<FourthVoiceStep>& steps = f.chunk(960);
  ASSERT_EQ(steps.size(), 9u);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    expect_step(steps[static_cast<size_t>(k)], frames_of_cycles(200.0 * k, 48000),
                (16 * k - 128) >> 2);
  }
  expect_step(steps[8], frames_of_cycles(1600.0, 48000), 0);
  EXPECT_EQ(f.machine.io[kCommand], 0xFD);
  EXPECT_EQ(f.word(kAddress), 0x3008);
  EXPECT_EQ(f.voice.mode, FourthVoiceMode::kSilent);
  // Stopped: the next chunks change nothing.
  EXPECT_TRUE(f.chunk(960).empty());
}

// The same instants at every rate: 192,000 Hz (beyond any 16-bit output
// frequency) and 8,000 Hz, where the shortest period (8, also for smaller
// values) puts more than seven bytes into one frame.
TEST(TimedFourthVoice, InstantsHoldAtEveryRate) {
  for (const uint32_t rate : {8000u, 44100u, 192000u}) {
    for (const uint16_t period : {uint16_t{3}, uint16_t{8}, uint16_t{1000}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, period " << period);
      Fixture f(rate);
      std::vector<uint8_t> bytes(64);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 4 + 2);
      f.sample(bytes, period, 0xFF);
      const double byte_cycles = 2.0 * std::max<uint16_t>(period, 8);
      // Chunks of one play period; the times go on across chunks.
      double chunk_start = 0.0;
      size_t byte = 0;
      for (int call = 0; call < 5; ++call) {
        const uint32_t frames = rate / 50;
        const std::vector<FourthVoiceStep>& steps = f.chunk(frames);
        for (const FourthVoiceStep& step : steps) {
          const double expected = frames_of_cycles(byte_cycles * static_cast<double>(byte), rate);
          ASSERT_NEAR(chunk_start + at(step), expected, 2.0 / 65536.0) << "byte " << byte;
          ASSERT_EQ(step.value, static_cast<int8_t>(bytes[byte % 64] - 128) >> 2);
          ++byte;
        }
        chunk_start += frames;
      }
      EXPECT_NEAR(static_cast<double>(byte), std::ceil(chunk_start * 985248.0 / rate / byte_cycles),
                  1.0);
    }
  }
}

// Repeat count 2: the sample plays three times, the count runs down to 0,
// then the voice stops; $FF repeats for ever and keeps its count.
TEST(TimedFourthVoice, RepeatsFromTheRepeatAddress) {
  Fixture f;
  f.sample({0x00, 0x40}, 8, 2);
  // 16 cycles a byte: 2 bytes x 3 plays = 96 cycles, 4.7 frames.
  const std::vector<FourthVoiceStep>& steps = f.chunk(960);
  ASSERT_EQ(steps.size(), 7u);
  for (size_t k = 0; k < 6; ++k) {
    expect_step(steps[k], frames_of_cycles(16.0 * static_cast<double>(k), 48000),
                k % 2 == 0 ? -32 : -16);
  }
  expect_step(steps[6], frames_of_cycles(96.0, 48000), 0);
  EXPECT_EQ(f.machine.io[kRepeatCount], 0);
  EXPECT_EQ(f.machine.io[kCommand], 0xFD);

  Fixture endless;
  endless.sample({0x00, 0x40}, 8, 0xFF);
  endless.chunk(960);
  // 960 frames = 19,704.96 cycles: bytes start at 0, 16, ..., 19,696.
  EXPECT_EQ(endless.steps.size(), 1232u);
  EXPECT_EQ(endless.machine.io[kRepeatCount], 0xFF);
  EXPECT_EQ(endless.machine.io[kCommand], 0xFF);
}

// Values: byte - 128 as a signed byte, shifted right by 2, 3 or 4 for the
// commands $FF, $FE, $FC; with $D47D = 0 the nibbles are swapped first.
TEST(TimedFourthVoice, SampleValuesFollowCommandAndNibbleOrder) {
  struct Case {
    uint8_t command;
    uint8_t nibble_order;
    uint8_t byte;
    int value;
  };
  const Case cases[] = {
      {0xFF, 1, 0x00, -32}, {0xFE, 1, 0x00, -16}, {0xFC, 1, 0x00, -8}, {0xFF, 1, 0xFF, 31},
      {0xFF, 1, 0x80, 0},   {0xFF, 0, 0x08, 0},   {0xFF, 0, 0x0F, 28}, {0xFF, 0, 0x10, -32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.command} << " " << int{c.nibble_order} << " " << int{c.byte});
    Fixture f;
    f.sample({c.byte, c.byte}, 1000, 0, c.command);
    f.machine.io[kNibbleOrder] = c.nibble_order;
    const std::vector<FourthVoiceStep>& steps = f.chunk(10);
    const int first = steps.empty() ? 0 : steps[0].value;
    EXPECT_EQ(first, c.value);
  }
}

// Commands are taken only in a chunk after a play call. The same period
// again continues the byte that plays; another period starts the sample's
// timing afresh at the chunk's start; period 0 silences and forgets.
TEST(TimedFourthVoice, CommandsAndTheSamePeriodAgain) {
  Fixture f;
  f.sample(std::vector<uint8_t>(200, 0x00), 1000);  // 2000 cycles a byte
  EXPECT_TRUE(f.chunk(10, false).empty());          // no play call: still silent
  ASSERT_EQ(f.chunk(50).size(), 1u);                // starts: -32 at 0
  // The play routine rewrites the sample: byte 0, still playing, changes
  // at the next chunk's start. 50 frames are 1026.3 cycles into the first
  // byte; the next byte starts 973.7 cycles (47.44 frames) into that chunk.
  for (size_t i = 0; i < 200; ++i) (*f.memory)[0x3000 + i] = static_cast<uint8_t>(i * 8);
  (*f.memory)[0x3000] = 0x40;
  std::vector<FourthVoiceStep> steps = f.chunk(60);
  ASSERT_EQ(steps.size(), 2u);
  expect_step(steps[0], 0.0, -16);
  expect_step(steps[1], frames_of_cycles(2000.0, 48000) - 50.0, (8 - 128) >> 2);
  // Another period: the byte playing now starts its timing at the chunk start.
  f.set_word(kPeriod, 500);
  steps = f.chunk(60);
  ASSERT_FALSE(steps.empty());
  expect_step(steps.back(), frames_of_cycles(1000.0, 48000), (16 - 128) >> 2);
  // Period 0: silent at once.
  f.set_word(kPeriod, 0);
  steps = f.chunk(60);
  ASSERT_EQ(steps.size(), 1u);
  expect_step(steps[0], 0.0, 0);
  EXPECT_EQ(f.voice.last_period, 0);
  // $FD stops; $00 changes nothing.
  f.set_word(kPeriod, 500);
  f.chunk(10);
  f.machine.io[kCommand] = 0x00;
  EXPECT_EQ(f.chunk(10).size(), 0u);
  EXPECT_EQ(f.voice.mode, FourthVoiceMode::kSamples);
  f.machine.io[kCommand] = 0xFD;
  f.chunk(10);
  EXPECT_EQ(f.voice.mode, FourthVoiceMode::kSilent);
}

// The address add acts at every frame's instant, on top of the bytes.
TEST(TimedFourthVoice, AddressAddActsAtEveryFrame) {
  Fixture f;
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 4);
  f.sample(bytes, 0xFFFF);  // no byte boundary within the chunk
  f.machine.io[kAddressAdd] = 3;
  const std::vector<FourthVoiceStep>& steps = f.chunk(10);
  ASSERT_EQ(steps.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    expect_step(steps[k], static_cast<double>(k),
                static_cast<int8_t>(bytes[3 * (k + 1)] - 128) >> 2);
  }
  EXPECT_EQ(f.word(kAddress), 0x3000 + 30);
}

// Command $01: two tones from the pitch bytes at base + 2 and base + 1,
// periods multiplier x byte + offset (here 10 and 20: 20 and 40 cycles a
// step), length 3: steps 0-3 of row 1, the ramp -128 + 17 k shifted right
// by 2; then the stop.
TEST(TimedFourthVoice, ToneSequencePlaysItsTonesAndStops) {
  Fixture f;
  f.machine.io[kCommand] = 0x01;
  f.set_word(kAddress, 0x4000);
  (*f.memory)[0x4002] = 10;
  (*f.memory)[0x4001] = 20;
  f.machine.io[0xD43D - 0xD000] = 3;  // length
  f.machine.io[0xD43E - 0xD000] = 1;  // row
  f.machine.io[0xD43F - 0xD000] = 1;  // multiplier
  f.machine.io[0xD45D - 0xD000] = 0;  // offset
  const std::vector<FourthVoiceStep>& steps = f.chunk(960);
  const int ramp[4] = {-32, -28, -24, -20};
  const double instants[] = {0, 20, 40, 60, 80, 120, 160, 200, 240};
  const int values[] = {ramp[0], ramp[1], ramp[2], ramp[3], ramp[0], ramp[1], ramp[2], ramp[3], 0};
  ASSERT_EQ(steps.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    expect_step(steps[k], frames_of_cycles(instants[k], 48000), values[k]);
  }
  EXPECT_EQ(f.machine.io[kCommand], 0xFD);
}

// Row r takes every r-th ramp entry; a length of 0 stops at once, one from
// $80 up ends every tone at once.
TEST(TimedFourthVoice, ToneRowsAndLengthsThatEndAtOnce) {
  Fixture f;
  f.machine.io[kCommand] = 0x00 + 1;
  f.set_word(kAddress, 0x4000);
  (*f.memory)[0x4002] = 50;
  (*f.memory)[0x4001] = 50;
  f.machine.io[0xD43D - 0xD000] = 20;
  f.machine.io[0xD43E - 0xD000] = 0x13;  // row 3 (low four bits)
  f.machine.io[0xD43F - 0xD000] = 1;
  const std::vector<FourthVoiceStep>& steps = f.chunk(20);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0].value, -128 >> 2);
  EXPECT_EQ(steps[1].value, (-128 + 17 * 3) >> 2);
  EXPECT_EQ(steps[2].value, (-128 + 17 * 6) >> 2);

  for (const uint8_t length : {uint8_t{0}, uint8_t{0x80}, uint8_t{0xFF}}) {
    Fixture g;
    g.machine.io[kCommand] = 0x05;
    g.set_word(kAddress, 0x4000);
    g.machine.io[0xD43D - 0xD000] = length;
    g.machine.io[0xD43F - 0xD000] = 1;
    g.chunk(20);
    EXPECT_TRUE(g.steps.empty()) << int{length};
    EXPECT_EQ(g.machine.io[kCommand], 0xFD) << int{length};
    EXPECT_EQ(g.voice.mode, FourthVoiceMode::kSilent);
  }
}

// A tone sequence interrupted by a sample resumes where it was.
TEST(TimedFourthVoice, InterruptedSequenceResumes) {
  Fixture f;
  f.machine.io[kCommand] = 0x02;
  f.set_word(kAddress, 0x4000);
  for (uint16_t a = 0x4001; a <= 0x4003; ++a) (*f.memory)[a] = 200;
  f.machine.io[0xD43D - 0xD000] = 100;
  f.machine.io[0xD43E - 0xD000] = 1;
  f.machine.io[0xD43F - 0xD000] = 1;
  f.chunk(100);
  const uint8_t tones = f.voice.tones_left;
  const uint8_t index = f.voice.tone_index;
  f.machine.io[kCommand] = 0xFF;
  f.set_word(kPeriod, 0);  // a sample command without a period: silent
  f.chunk(100);
  EXPECT_EQ(f.voice.tones_left, tones);
  f.machine.io[kCommand] = 0x02;
  f.set_word(kAddress, 0x4000);
  f.chunk(1);
  EXPECT_EQ(f.voice.tones_left, tones);
  EXPECT_EQ(f.voice.tone_index, index);
  ASSERT_EQ(f.steps.size(), 1u);
  EXPECT_EQ(f.steps[0].value, static_cast<int>(-128 + 17 * (index & 15)) >> 2);
}

/// The aliasing figure (dB) of a looping 16-byte sine at period 37 (13,314
/// bytes a second, a fundamental of 832.1 Hz), 1 s after 0.25 s, rendered
/// unrounded at `rate` with the voice's changes at their instants or as the
/// value holding at each output frame's instant (a change moved to the
/// frame where it is first heard).
double fourth_voice_aliasing(uint32_t rate, bool exact) {
  constexpr uint16_t kSinePeriod = 37;
  const double fundamental = 492624.0 / kSinePeriod / 16.0;
  Fixture f(rate);
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < 16; ++i) {
    bytes[i] = static_cast<uint8_t>(
        128 + std::lround(100 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / 16)));
  }
  f.sample(bytes, kSinePeriod, 0xFF);
  auto engine = std::make_unique<sid::precise::Engine>();
  sid::precise::EngineConfig config;
  config.output_rate = rate;
  EXPECT_EQ(sid::precise::configure(*engine, config), sid::precise::ConfigError::kNone);
  const std::vector<uint8_t> registers(sid::precise::kRegisterCount, 0);
  const sid::precise::ChipInput chip{registers, {}};
  const uint32_t chunk = rate / 50;
  std::vector<double> signal;
  std::vector<float> samples(chunk);
  std::vector<FourthVoiceStep> per_frame;
  int16_t held = 0;
  for (uint32_t done = 0; done < rate * 5 / 4; done += chunk) {
    f.chunk(chunk);
    sid::precise::ChunkInput input;
    input.chips = std::span<const sid::precise::ChipInput>(&chip, 1);
    if (exact) {
      input.fourth_voice_steps = f.steps;
    } else {
      per_frame.clear();
      size_t next = 0;
      for (uint32_t i = 0; i < chunk; ++i) {
        const int16_t before = held;
        while (next < f.steps.size() && at(f.steps[next]) <= i) held = f.steps[next++].value;
        if (held != before) per_frame.push_back({i, 0, held});
      }
      input.fourth_voice_steps = per_frame;
    }
    sid::precise::render_chunk(*engine, input, std::span<float>(samples));
    if (done < rate / 4) continue;
    for (const float v : samples) signal.push_back(v);
  }
  const std::vector<double> power = sid::precise::spectrum::power_spectrum(signal);
  return sid::precise::spectrum::aliasing_db(power, 1.0, fundamental);
}

// Why exact instants: a looping sample played at its own rate holds only
// harmonics of its repetition frequency. Rendered with its changes at their
// instants it stays as clean as the engine's own waveforms, at every rate;
// with one value per output frame (the designed voice's timing) the frame
// grid's jitter spreads energy between the harmonics.
TEST(TimedFourthVoice, ExactInstantsAddNoAliasing) {
  for (const uint32_t rate : {8000u, 48000u, 192000u}) {
    const double exact = fourth_voice_aliasing(rate, true);
    RecordProperty("exact_db_" + std::to_string(rate), std::to_string(exact));
    std::printf("fourth voice aliasing at %u Hz, exact instants: %.1f dB\n", rate, exact);
    EXPECT_LT(exact, -80.0) << rate << " Hz";
  }
  const double per_frame = fourth_voice_aliasing(48000, false);
  RecordProperty("per_frame_db_48000", std::to_string(per_frame));
  std::printf("fourth voice aliasing at 48000 Hz, one value per frame: %.1f dB\n", per_frame);
  EXPECT_GT(per_frame, -40.0);
}

}  // namespace

}  // namespace sid::precise
