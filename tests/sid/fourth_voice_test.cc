// The fourth voice: commands, sample playback with end, repeat and nibble
// order, and tone sequences.
#include "sid/fourth_voice.h"

#include <gtest/gtest.h>

#include <vector>

#include "synth_fixture.h"

namespace sid {

namespace {

// At this output frequency a period of 24 (492624 / 24 = 20526 per second)
// moves exactly one byte or waveform step per frame, and 12 moves two.
constexpr uint16_t kOneStepRate = 20526;

struct FourthRig : SynthRig {
  explicit FourthRig(uint16_t frequency = kOneStepRate) : SynthRig(frequency) {}

  void word(uint16_t address, uint16_t value) {
    io(address) = static_cast<uint8_t>(value);
    io(address + 1) = static_cast<uint8_t>(value >> 8);
  }
  uint16_t word(uint16_t address) {
    return static_cast<uint16_t>(io(address) | (io(address + 1) << 8));
  }
  void command(uint8_t value, bool play_call = true) {
    io(0xD41D) = value;
    fourth_voice_control(*synth, *machine, play_call);
  }
  int8_t frame() { return synth->fourth_voice.fourth_voice_sample(*synth, *machine); }
  std::vector<int> frames(int n) {
    std::vector<int> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values.push_back(frame());
    return values;
  }
  /// A sample at `start` up to `end` with the given repeat count and address.
  void sample(uint16_t start, uint16_t end, uint8_t repeats, uint16_t repeat_address,
              uint16_t period = 24) {
    word(0xD41E, start);
    word(0xD43D, end);
    io(0xD43F) = repeats;
    word(0xD45D, period);
    io(0xD45F) = 0;
    io(0xD47D) = 1;  // bytes as they are
    word(0xD47E, repeat_address);
  }
  FourthVoiceRoutine routine() const { return synth->fourth_voice.fourth_voice_sample; }
};

uint32_t expected_step(uint32_t per_second, uint32_t output_frequency) {
  return static_cast<uint32_t>((uint64_t{per_second} << 16) / output_frequency);
}

TEST(FourthVoice, PeriodZeroIsSilentAndForgotten) {
  FourthRig rig(22050);
  rig.sample(0x2000, 0x3000, 0, 0x2000, 256);
  rig.command(0xFF);
  EXPECT_EQ(rig.routine(), &fourth_voice_sample_playback);
  EXPECT_EQ(rig.synth->fourth_voice.sample_step, expected_step(1924, 22050));
  rig.frames(30);
  rig.word(0xD45D, 0);
  rig.command(0xFF);
  EXPECT_EQ(rig.routine(), &fourth_voice_silent);
  EXPECT_EQ(rig.synth->fourth_voice.last_period, 0);
  EXPECT_EQ(rig.synth->fourth_voice.sample_step, 0u);
  EXPECT_EQ(rig.synth->fourth_voice.sample_accumulator, 0u);
  EXPECT_EQ(rig.frame(), 0);
}

TEST(FourthVoice, RateFromThePeriod) {
  struct Case {
    uint16_t period;
    uint32_t per_second;
  };
  const Case cases[] = {{256, 1924}, {8, 61578}, {7, 61578}, {1, 61578}, {0xFFFF, 7}, {24, 20526}};
  for (const Case& c : cases) {
    FourthRig rig(22050);
    rig.sample(0x2000, 0x3000, 0, 0x2000, c.period);
    rig.command(0xFF);
    EXPECT_EQ(rig.synth->fourth_voice.sample_step, expected_step(c.per_second, 22050)) << c.period;
  }
  // At 22050 Hz a byte of period 256 lasts about 11.5 frames.
  FourthRig rig(22050);
  rig.sample(0x2000, 0x3000, 0, 0x2000, 256);
  rig.command(0xFF);
  rig.frames(1150);
  EXPECT_EQ(rig.word(0xD41E), 0x2000 + 100);
}

TEST(FourthVoice, SameCommandAndPeriodContinues) {
  FourthRig rig(22050);
  rig.sample(0x2000, 0x3000, 0, 0x2000, 256);
  rig.command(0xFF);
  rig.frames(5);
  const uint32_t accumulator = rig.synth->fourth_voice.sample_accumulator;
  ASSERT_NE(accumulator & 0xFFFF, 0u);
  rig.command(0xFF);
  EXPECT_EQ(rig.synth->fourth_voice.sample_accumulator, accumulator);
  rig.command(0x00);  // no change
  EXPECT_EQ(rig.routine(), &fourth_voice_sample_playback);
  // A new command is taken only after a play call.
  rig.command(0xFD, false);
  EXPECT_EQ(rig.routine(), &fourth_voice_sample_playback);
  // The tune moves the play position meanwhile.
  rig.word(0xD41E, 0x2800);
  rig.frame();
  EXPECT_EQ(rig.word(0xD41E), 0x2800);
  rig.word(0xD45D, 300);
  rig.command(0xFF);
  EXPECT_EQ(rig.synth->fourth_voice.sample_accumulator, 0u);
  EXPECT_EQ(rig.synth->fourth_voice.last_period, 300);
  rig.command(0xFD);
  EXPECT_EQ(rig.routine(), &fourth_voice_silent);
}

TEST(FourthVoice, EndEqualToStartStopsAtTheFirstFrame) {
  FourthRig rig;
  rig.sample(0x3000, 0x3000, 0, 0x1000);
  rig.command(0xFF);
  EXPECT_EQ(rig.frame(), 0);
  EXPECT_EQ(rig.io(0xD41D), 0xFD);
  EXPECT_EQ(rig.routine(), &fourth_voice_silent);
  // A repeat address at or above the end stops as well, once counted.
  rig.sample(0x3000, 0x3000, 3, 0x3005);
  rig.command(0xFF);
  EXPECT_EQ(rig.frame(), 0);
  EXPECT_EQ(rig.io(0xD41D), 0xFD);
  EXPECT_EQ(rig.io(0xD43F), 2);
  EXPECT_EQ(rig.word(0xD41E), 0x3005);
}

TEST(FourthVoice, RepeatCountPlaysTheRepeatPartThatOften) {
  FourthRig rig;
  const uint8_t bytes[] = {0x00, 0x40, 0xC0, 0xFC};  // -32, -16, 16, 31
  for (int i = 0; i < 4; ++i) (*rig.memory)[0x2000 + i] = bytes[i];
  rig.sample(0x2000, 0x2004, 2, 0x2002);
  rig.command(0xFF);
  const std::vector<int> expected = {-32, -16, 16, 31, 16, 31, 16, 31, 0, 0};
  EXPECT_EQ(rig.frames(10), expected);
  EXPECT_EQ(rig.io(0xD43F), 0);
  EXPECT_EQ(rig.io(0xD41D), 0xFD);

  rig.sample(0x2000, 0x2004, 0xFF, 0x2002);
  rig.command(0xFF);
  const std::vector<int> loop = rig.frames(1000);
  EXPECT_EQ(rig.io(0xD43F), 0xFF);
  EXPECT_EQ(rig.routine(), &fourth_voice_sample_playback);
  EXPECT_EQ(loop[998], 16);
  EXPECT_EQ(loop[999], 31);

  // The per-frame address add: two more bytes each frame.
  FourthRig adding;
  adding.sample(0x2000, 0x2100, 0, 0x2000);
  adding.io(0xD45F) = 2;
  adding.command(0xFF);
  adding.frames(10);
  EXPECT_EQ(adding.word(0xD41E), 0x2000 + 9 + 10 * 2);
}

TEST(FourthVoice, NibbleOrderAndVolumeShift) {
  struct Case {
    uint8_t command;
    uint8_t nibble_order;
    uint8_t byte;
    int expected;
  };
  const Case cases[] = {
      {0xFF, 1, 0x80, 0},  {0xFF, 1, 0x00, -32}, {0xFE, 1, 0x00, -16},
      {0xFC, 1, 0x00, -8}, {0xFF, 0, 0x08, 0},   {0xFF, 0, 0x00, -32},
      {0xFF, 0, 0x0F, 28}, {0xFE, 1, 0xFF, 15},  {0xFC, 0, 0xF7, -1},  // swapped $7F: -1 >> 4
      {0xFF, 7, 0x7F, -1},
  };
  for (const Case& c : cases) {
    FourthRig rig;
    (*rig.memory)[0x4000] = c.byte;
    rig.sample(0x4000, 0x4100, 0, 0x4000);
    rig.io(0xD47D) = c.nibble_order;
    rig.command(c.command);
    EXPECT_EQ(rig.frame(), c.expected) << std::hex << int{c.command} << " " << int{c.byte};
  }
}

TEST(FourthVoice, ToneSequenceReadsThePitchTableDownward) {
  for (uint8_t row : {uint8_t{1}, uint8_t{17}}) {  // row 17 plays row 1
    FourthRig rig;
    (*rig.memory)[0x1002] = 24;  // first tone: one step per frame
    (*rig.memory)[0x1001] = 12;  // second tone: two steps per frame
    rig.word(0xD41E, 0x1000);
    rig.io(0xD43D) = 5;  // tone length in waveform steps
    rig.io(0xD43E) = row;
    rig.io(0xD43F) = 1;  // pitch multiplier
    rig.io(0xD45D) = 0;  // pitch offset
    rig.command(0x01);   // two tones
    EXPECT_EQ(rig.routine(), &fourth_voice_tone_sequence);
    // Ramp entries -128, -111, -94, -77, -60 shifted right by 2.
    const std::vector<int> expected = {-32, -28, -24, -20, -15, -32, -24, 0, 0};
    EXPECT_EQ(rig.frames(9), expected) << int{row};
    EXPECT_EQ(rig.io(0xD41D), 0xFD);
    EXPECT_EQ(rig.synth->fourth_voice.tones_left, 0);
  }
}

TEST(FourthVoice, ToneLengthCountsWholeStepsInASignedByte) {
  // Two tones of the same length byte L; tone 2 moves one waveform step per
  // frame. The length left is a signed byte that loses the whole steps of
  // each frame and ends the tone when it turns negative: L = 5 plays frames
  // at 4, 3, 2, 1, 0 left; $80 starts at -128, wraps to 127 after the first
  // step and plays 128 frames; $81 and $FF are negative after one step, so
  // both tones end in the first frame. A half step per frame (period 48)
  // holds each waveform step for two frames: L = 3 plays 7 frames.
  struct Case {
    uint8_t length;
    uint8_t first_period;
    int first_frames;
    int second_frames;
  };
  const Case cases[] = {{5, 24, 5, 5},    {0x7F, 24, 127, 127}, {0x80, 24, 128, 128},
                        {0x81, 24, 0, 0}, {0xFF, 24, 0, 0},     {3, 48, 7, 3}};
  const auto ramp = [](uint32_t step) { return (-128 + 17 * static_cast<int>(step & 15)) >> 2; };
  for (const Case& c : cases) {
    FourthRig rig;
    (*rig.memory)[0x1002] = c.first_period;
    (*rig.memory)[0x1001] = 24;
    rig.word(0xD41E, 0x1000);
    rig.io(0xD43D) = c.length;
    rig.io(0xD43E) = 1;
    rig.io(0xD43F) = 1;
    rig.io(0xD45D) = 0;
    rig.command(0x01);
    std::vector<int> expected;
    expected.reserve(static_cast<size_t>(c.first_frames) + static_cast<size_t>(c.second_frames) +
                     1);
    for (int k = 0; k < c.first_frames; ++k) {
      expected.push_back(ramp(c.first_period == 48 ? k / 2 : k));
    }
    for (int k = 0; k < c.second_frames; ++k) expected.push_back(ramp(k));
    expected.push_back(0);  // the frame that ends the sequence
    EXPECT_EQ(rig.frames(static_cast<int>(expected.size())), expected) << int{c.length};
    EXPECT_EQ(rig.io(0xD41D), 0xFD) << int{c.length};
    EXPECT_EQ(rig.routine(), &fourth_voice_silent);
  }
}

TEST(FourthVoice, ToneSequenceResumesAfterASampleCommand) {
  FourthRig rig;
  (*rig.memory)[0x1002] = 24;
  (*rig.memory)[0x1001] = 12;
  rig.word(0xD41E, 0x1000);
  rig.io(0xD43D) = 5;
  rig.io(0xD43E) = 1;
  rig.io(0xD43F) = 1;
  rig.io(0xD45D) = 0;
  rig.command(0x01);
  EXPECT_EQ(rig.frames(3), (std::vector<int>{-32, -28, -24}));
  // A sample command with period 0 interrupts without touching the
  // registers the sequence reads.
  rig.command(0xFF);
  EXPECT_EQ(rig.frames(2), (std::vector<int>{0, 0}));
  EXPECT_EQ(rig.synth->fourth_voice.tones_left, 2);
  rig.command(0x01);
  EXPECT_EQ(rig.frames(5), (std::vector<int>{-20, -15, -32, -24, 0}));
}

TEST(FourthVoice, ToneCommandWithLengthZeroStopsAtOnce) {
  FourthRig rig;
  rig.io(0xD43D) = 0;
  rig.command(0x01);
  EXPECT_EQ(rig.frame(), 0);
  EXPECT_EQ(rig.io(0xD41D), 0xFD);
  EXPECT_EQ(rig.routine(), &fourth_voice_silent);
}

TEST(FourthVoice, ResetLeavesTheVoiceSilent) {
  FourthRig rig;
  rig.sample(0x2000, 0x3000, 0, 0x2000);
  rig.command(0xFF);
  rig.frames(3);
  reset_sid(*rig.synth);
  EXPECT_EQ(rig.routine(), &fourth_voice_silent);
  EXPECT_EQ(rig.synth->fourth_voice.last_period, 0);
  EXPECT_EQ(rig.synth->fourth_voice.sample_step, 0u);
}

}  // namespace

}  // namespace sid
