// Tests of the precise binding: each chip's registers taken from its home in
// the I/O image, the read-backs written back there, the gate-off marks
// passed after a play call and consumed, the frames placed in the buffer in
// both sample formats, the fourth voice driven from its registers, and the
// reset before a tune.
#include "player/precise_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "c64/sid_map.h"

namespace player {

namespace {

namespace precise = sid::precise;

constexpr uint32_t kRate = 48000;
constexpr std::array<uint16_t, 3> kHomes = {0x400, 0x420, 0xE00};  // $D400, $D420, $DE00

precise::EngineConfig three_chips(bool stereo = false) {
  precise::EngineConfig config;
  config.output_rate = kRate;
  config.stereo = stereo;
  config.chip_count = 3;
  return config;
}

struct Fixture {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  std::unique_ptr<PreciseSynth> synth = std::make_unique<PreciseSynth>();
  std::vector<int16_t> samples16;
  std::vector<uint8_t> samples8;
  PreciseOutput output;
  ChunkRenderer renderer;

  explicit Fixture(const precise::EngineConfig& config, bool eight_bit = false) {
    memory->fill(0);
    c64::attach_c64_memory(machine, *memory);
    machine.sid_map = c64::multi_chip_sid_map(0xD420, 0xDE00);
    EXPECT_EQ(setup_precise_synth(*synth, config), precise::ConfigError::kNone);
    c64::reset_sid_window(machine);
    reset_precise_synth(*synth);
    const size_t size = size_t{kRate} * (config.stereo ? 2 : 1);
    output.synth = synth.get();
    if (eight_bit) {
      samples8.assign(size, 0);
      output.samples8 = samples8;
    } else {
      samples16.assign(size, 0);
      output.samples16 = samples16;
    }
    renderer = bind_precise(output);
  }
  uint8_t& reg(size_t chip, uint16_t slot) { return machine.io[kHomes[chip] + slot]; }
  void render(uint32_t first, uint32_t count, bool new_play_call = true) {
    renderer.render(renderer.state, machine, first, count, new_play_call);
  }
};

/// Voice 1 of chip `chip` sounding a triangle at a frequency of its own.
void tone(Fixture& f, size_t chip) {
  f.reg(chip, 0) = 0x00;
  f.reg(chip, 1) = static_cast<uint8_t>(0x10 + 0x18 * chip);
  f.reg(chip, 4) = 0x11;
  f.reg(chip, 6) = 0xF0;
}

// Each chip plays the registers at its own home: the binding's output is
// the engine's for those bytes, chip by chip, and changes when one chip's
// registers change.
TEST(PreciseBinding, EachChipPlaysTheRegistersAtItsHome) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    Fixture f(three_chips(stereo));
    for (size_t k = 0; k < 3; ++k) tone(f, k);
    // The same bytes handed to an engine directly.
    auto engine = std::make_unique<precise::Engine>();
    ASSERT_EQ(precise::configure(*engine, three_chips(stereo)), precise::ConfigError::kNone);
    const uint32_t lanes = stereo ? 2 : 1;
    std::vector<int16_t> expected(size_t{960} * lanes);
    for (int chunk = 0; chunk < 10; ++chunk) {
      f.render(960u * static_cast<uint32_t>(chunk), 960);
      std::array<std::array<uint8_t, precise::kRegisterCount>, 3> registers{};
      std::array<precise::ChipInput, 3> chips{};
      for (size_t k = 0; k < 3; ++k) {
        for (uint16_t i = 0; i < precise::kRegisterCount; ++i) {
          registers[k][i] = i == 0x1B || i == 0x1C ? 0 : f.reg(k, i);
        }
        chips[k].registers = registers[k];
      }
      precise::ChunkInput input;
      input.chips = chips;
      precise::render_chunk(*engine, input, expected);
      const size_t start = size_t{960} * static_cast<size_t>(chunk) * lanes;
      const std::vector<int16_t> got(
          f.samples16.begin() + static_cast<std::ptrdiff_t>(start),
          f.samples16.begin() + static_cast<std::ptrdiff_t>(start + size_t{960} * lanes));
      ASSERT_EQ(got, expected) << "chunk " << chunk;
    }
  }
}

// OSC3 and ENV3 of each chip land in slots $1B and $1C of its home: voice 3
// with the test bit (OSC3: the pulse high gives $FF, the sawtooth 0) and an
// envelope settled at its sustain level (nibble x 17).
TEST(PreciseBinding, ReadBacksGoToEachChipsHome) {
  Fixture f(three_chips());
  const uint8_t controls[3] = {0x49, 0x29, 0x49};
  const uint8_t sustains[3] = {0xF0, 0x80, 0x40};
  for (size_t k = 0; k < 3; ++k) {
    f.reg(k, 18) = controls[k];
    f.reg(k, 19) = 0x00;  // attack and decay at their fastest
    f.reg(k, 20) = sustains[k];
  }
  for (uint32_t chunk = 0; chunk < 50; ++chunk) f.render(chunk * 960, 960, chunk == 0);
  const uint8_t osc3[3] = {0xFF, 0x00, 0xFF};
  const uint8_t env3[3] = {0xFF, 0x88, 0x44};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(f.reg(k, 0x1B), osc3[k]) << k;
    EXPECT_EQ(f.reg(k, 0x1C), env3[k]) << k;
  }
  // A mirror of chip 0 is left alone.
  EXPECT_EQ(f.machine.io[0x45B], 0);
}

// The marks reach the engine only in the first chunk after a play call, and
// every chunk consumes them: a voice whose gate stayed set but was cleared
// in between starts a new attack from where its decay had reached (0).
TEST(PreciseBinding, GateOffMarksAfterAPlayCallOnlyAndConsumed) {
  for (const bool after_play_call : {true, false}) {
    SCOPED_TRACE(after_play_call);
    Fixture f(three_chips());
    f.reg(1, 18) = 0x11;  // chip 1, voice 3: gate on
    f.reg(1, 19) = 0x00;  // fastest attack and decay (9 cycles a step), sustain 0
    f.reg(1, 20) = 0x00;
    for (uint32_t chunk = 0; chunk < 50; ++chunk) f.render(chunk * 960, 960, chunk == 0);
    ASSERT_EQ(f.reg(1, 0x1C), 0);
    f.machine.gate_off_seen[1][2] = true;
    f.machine.gate_off_seen[0][0] = true;
    f.render(0, 96, after_play_call);  // 1,971 cycles: 218 or 219 attack steps
    EXPECT_EQ(f.machine.gate_off_seen, (std::array<std::array<bool, 3>, 3>{}));
    if (after_play_call) {
      EXPECT_GE(f.reg(1, 0x1C), 218);
      EXPECT_LE(f.reg(1, 0x1C), 219);
    } else {
      EXPECT_EQ(f.reg(1, 0x1C), 0);
    }
  }
}

// Frames land at first_frame in the buffer; the 8-bit buffer gets the
// engine's 8-bit frames.
TEST(PreciseBinding, FramesLandAtTheirPlaceInEitherFormat) {
  Fixture wide(three_chips(true));
  Fixture narrow(three_chips(true), true);
  auto engine = std::make_unique<precise::Engine>();
  ASSERT_EQ(precise::configure(*engine, three_chips(true)), precise::ConfigError::kNone);
  for (Fixture* f : {&wide, &narrow}) {
    tone(*f, 0);
    f->samples16.assign(f->samples16.size(), 0x5555);
    f->samples8.assign(f->samples8.size(), 0x55);
    f->render(1000, 500);
  }
  std::array<std::array<uint8_t, precise::kRegisterCount>, 3> registers{};
  std::array<precise::ChipInput, 3> chips{};
  for (size_t k = 0; k < 3; ++k) {
    for (uint16_t i = 0; i < precise::kRegisterCount; ++i) registers[k][i] = narrow.reg(k, i);
    chips[k].registers = registers[k];
  }
  precise::ChunkInput input;
  input.chips = chips;
  std::vector<uint8_t> expected(1000);
  precise::render_chunk(*engine, input, expected);
  for (size_t i = 0; i < narrow.samples8.size(); ++i) {
    const bool inside = i >= 2000 && i < 3000;
    if (!inside) {
      ASSERT_EQ(narrow.samples8[i], 0x55) << i;
      ASSERT_EQ(wide.samples16[i], 0x5555) << i;
    }
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), narrow.samples8.begin() + 2000));
  int moving = 0;
  for (size_t i = 2000; i < 3000; ++i) moving += wide.samples16[i] != 0 ? 1 : 0;
  EXPECT_GT(moving, 500);
}

// The fourth voice plays from its registers: a sample of a constant byte
// moves the output; -m4 (mute bit 3) keeps it silent while its registers
// still move and its stop mark comes as without the mute.
TEST(PreciseBinding, FourthVoiceFromItsRegistersAndItsMute) {
  for (const bool muted : {false, true}) {
    SCOPED_TRACE(muted);
    precise::EngineConfig config = three_chips();
    config.mute_mask = muted ? 0x08 : 0x00;
    Fixture f(config);
    for (uint16_t a = 0x3000; a < 0x3400; ++a) (*f.memory)[a] = 0xF0;
    c64::IoImage& io = f.machine.io;
    io[0x41D] = 0xFF;  // play
    io[0x41E] = 0x00;
    io[0x41F] = 0x30;  // from $3000
    io[0x43D] = 0x00;
    io[0x43E] = 0x34;  // to $3400
    io[0x45D] = 100;   // 200 cycles a byte: 1,024 bytes in 0.21 s
    io[0x47D] = 1;
    int peak = 0;
    for (uint32_t chunk = 0; chunk < 12; ++chunk) {
      f.render(chunk * 960, 960, chunk == 0);
      for (size_t i = size_t{chunk} * 960; i < size_t{chunk + 1} * 960; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(f.samples16[i])));
      }
    }
    EXPECT_EQ(io[0x41D], 0xFD);
    EXPECT_EQ(io[0x41E] | (io[0x41F] << 8), 0x3400);
    if (muted) {
      EXPECT_EQ(peak, 0);
    } else {
      EXPECT_GT(peak, 4000);  // (0xF0 - 128) / 4 = 28 of 32: 7,168 at its step
    }
  }
}

// The reset silences the fourth voice and restarts the engine (the chips'
// registers get their start state from c64::reset_sid_window, tested with
// the memory map).
TEST(PreciseBinding, ResetRestartsTheEngineAndSilencesTheFourthVoice) {
  Fixture f(three_chips());
  f.synth->fourth_voice.mode = precise::FourthVoiceMode::kSamples;
  reset_precise_synth(*f.synth);
  EXPECT_EQ(f.synth->fourth_voice.mode, precise::FourthVoiceMode::kSilent);
  EXPECT_EQ(f.synth->fourth_voice.output_rate, kRate);
  EXPECT_TRUE(f.synth->engine.fresh);
}

}  // namespace

}  // namespace player
