// Tests of the built-in .MUS player: the block and its fixed addresses, the
// committed block against the assembly source, and the player itself run in
// the 6510 interpreter on small music streams built here. Expected values
// are worked out by hand from the player's rules (durations, pitches, sweeps,
// flow and stop codes); none comes from the player.
#include "tunes/mus_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/cpu6510.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace tunes {

namespace {

// ---------------------------------------------------------------------------
// Music events: two bytes each.

struct Event {
  uint8_t first;
  uint8_t second;
};
using Stream = std::vector<Event>;

constexpr uint8_t kNatural = 2;  // accidental code without change

// A note: name 1-7 (C-B), octave field 0-7, duration code 0-7.
Event note(uint8_t name, uint8_t octave, uint8_t code, bool dotted = false, bool tie = false,
           uint8_t accidental = kNatural) {
  return {static_cast<uint8_t>(code << 2 | (dotted ? 0x20 : 0) | (tie ? 0x40 : 0)),
          static_cast<uint8_t>(name | octave << 3 | accidental << 6)};
}
Event rest(uint8_t code, bool dotted = false) {
  return {static_cast<uint8_t>(code << 2 | (dotted ? 0x20 : 0)), 0};
}
// Group A sub-command n with its value.
Event sub(uint8_t n, uint8_t value) {
  return {static_cast<uint8_t>(n << 4 | 6), value};
}
Event pulse_start(uint16_t width) {
  return {static_cast<uint8_t>((width >> 8) << 4 | 2), static_cast<uint8_t>(width)};
}
Event cutoff_start(uint8_t value) {
  return {14, value};
}
// Group B with the second byte s.
Event group_b(uint8_t s) {
  return {1, s};
}
Event call(uint8_t phrase) {
  return group_b(static_cast<uint8_t>(phrase << 4 | 2));
}
Event define(uint8_t phrase) {
  return group_b(static_cast<uint8_t>(phrase << 4 | 6));
}
Event switch_flag(uint8_t number, bool flag) {
  return group_b(static_cast<uint8_t>(number << 4 | (flag ? 8 : 0) | 1));
}
Event end_repeat() {
  return group_b(0x0D);
}
Event phrase_return() {
  return group_b(0x2D);
}
Event halt(uint8_t k = 2) {
  return group_b(static_cast<uint8_t>(k << 5 | 0x0D));
}
Event portamento(uint16_t speed) {
  return {static_cast<uint8_t>((speed >> 8) << 2 | 3), static_cast<uint8_t>(speed)};
}

// Transposition values of sub-command 10.
constexpr uint8_t kSemitonesUp2 = 0xD1;  // bit 0 set: octaves 0, semitones 13 - 11
constexpr uint8_t kOctavesUp3 = 0x08;    // bit 0 clear: octaves 4 - 7, semitones 0
constexpr uint8_t kOctavesUp7 = 0x00;    // octaves 0 - 7

// Frequencies of the highest octave (octave field 0) from the player's table.
constexpr uint16_t kC = 0x861E;
constexpr uint16_t kCSharp = 0x8E18;
constexpr uint16_t kB = 0xFD2E;

// ---------------------------------------------------------------------------
// Player variables and SID registers.

constexpr uint16_t kStatus = 0xC000;
constexpr uint16_t kLastNote = 0xC002;
constexpr uint16_t kFreqLo = 0xC005, kFreqHi = 0xC008;
constexpr uint16_t kPulseLo = 0xC00B, kPulseHi = 0xC00E;
constexpr uint16_t kCtrlNoGate = 0xC011;
constexpr uint16_t kAttackDecay = 0xC014, kSustainRelease = 0xC017;
constexpr uint16_t kCutoffLo = 0xC01A, kCutoffHi = 0xC01B;
constexpr uint16_t kFilterCtl = 0xC01C, kModeVolume = 0xC01D;
constexpr uint16_t kBaseDuration = 0xC01E, kShortDuration = 0xC01F;
constexpr uint16_t kFramesLeft = 0xC021;
constexpr uint16_t kNoteFlags = 0xC024;
constexpr uint16_t kReleasePoint = 0xC027;
constexpr uint16_t kPortaState = 0xC02A;
constexpr uint16_t kVibStep = 0xC033, kVibCount = 0xC036;
constexpr uint16_t kVibOffsetLo = 0xC039, kVibOffsetHi = 0xC03C;
constexpr uint16_t kVibDepth = 0xC042, kVibHalfSet = 0xC045;
constexpr uint16_t kOctTranspose = 0xC048, kSemiTranspose = 0xC04B;
constexpr uint16_t kDetuneLo = 0xC04E, kDetuneHi = 0xC051;
constexpr uint16_t kTargetLo = 0xC054, kTargetHi = 0xC057;
constexpr uint16_t kSweepLo = 0xC05A, kSweepHi = 0xC05D;
constexpr uint16_t kPulseStartLo = 0xC060, kPulseStartHi = 0xC063;
constexpr uint16_t kTrackBase = 0xC066, kFilterSweep = 0xC069, kCutoffStart = 0xC06C;
constexpr uint16_t kWaveform = 0xC06F, kRingFlag = 0xC072, kSyncFlag = 0xC075;
constexpr uint16_t kCtrl = 0xC078;
constexpr uint16_t kPosLo = 0xC07B, kPosHi = 0xC07E;
constexpr uint16_t kRepeatLo = 0xC081, kRepeatHi = 0xC084, kRepeatCount = 0xC087;
constexpr uint16_t kStackPtr = 0xC08A, kStackLo = 0xC08D, kStackHi = 0xC099;
constexpr uint16_t kPhraseLo = 0xC0A5, kPhraseHi = 0xC0B5;

constexpr uint16_t kSid = 0xD400;

constexpr uint64_t kTestBound = 1'000'000;

class MusPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c64::attach_c64_memory(machine, *memory);
    c64::setup_c64_environment(machine, c64::VideoStandard::kPal);
    // The SID reset: the register window cleared, volume 15.
    std::fill(machine.io.begin() + 0x400, machine.io.begin() + 0x800, 0);
    machine.io[0xD418 - 0xD000] = 0x0F;
  }

  // A fresh machine for the next case of a table.
  void reset() {
    memory->fill(0);
    machine = c64::C64Machine{};
    SetUp();
  }

  // Places a .MUS file with the three streams at $0FFE, as the loader does.
  void load(const Stream& v1, const Stream& v2 = {halt()}, const Stream& v3 = {halt()}) {
    test_support::MusImage file;  // load address $0FFE
    const Stream* streams[] = {&v1, &v2, &v3};
    for (size_t v = 0; v < 3; ++v) {
      for (const Event& e : *streams[v]) {
        file.voices[v].push_back(e.first);
        file.voices[v].push_back(e.second);
      }
    }
    load_file(file.bytes());
  }
  void load_file(const std::vector<uint8_t>& file) {
    std::copy(file.begin(), file.end(), memory->begin() + 0x0FFE);
  }

  void init() {
    install_mus_player(*memory);
    const c64::Run6510Result result = c64::run_6510(machine, c64::bank_for_address(kMusPlayerInit),
                                                    0, 0, 0, kMusPlayerInit, kTestBound);
    ASSERT_EQ(result.status, c64::RunStatus::kReturned);
  }
  // One play run per frame, started through the IRQ vector with port 7.
  void play(int runs = 1) {
    for (int i = 0; i < runs; ++i) {
      const c64::Run6510Result result =
          c64::run_6510(machine, 7, 0, 0, 0, c64::ram_word(*memory, 0x0314), kTestBound);
      ASSERT_EQ(result.status, c64::RunStatus::kReturned) << "run " << i;
    }
  }
  void start(const Stream& v1, const Stream& v2 = {halt()}, const Stream& v3 = {halt()}) {
    load(v1, v2, v3);
    init();
  }

  uint8_t ram(uint16_t address, int voice = 0) const {
    return (*memory)[static_cast<uint16_t>(address + voice)];
  }
  uint16_t word(uint16_t lo, uint16_t hi, int voice = 0) const {
    return static_cast<uint16_t>(ram(lo, voice) | ram(hi, voice) << 8);
  }
  uint16_t frequency(int voice = 0) const { return word(kFreqLo, kFreqHi, voice); }
  uint16_t target(int voice = 0) const { return word(kTargetLo, kTargetHi, voice); }
  uint16_t pulse(int voice = 0) const { return word(kPulseLo, kPulseHi, voice); }
  uint8_t sid(uint16_t reg) const { return machine.io[kSid - 0xD000 + reg]; }
  uint16_t sid_frequency(int voice = 0) const {
    return static_cast<uint16_t>(sid(static_cast<uint16_t>(7 * voice)) |
                                 sid(static_cast<uint16_t>(7 * voice + 1)) << 8);
  }

  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
};

// ---------------------------------------------------------------------------
// The block.

TEST(MusPlayerBlock, SizeDestinationAndFixedAddresses) {
  ASSERT_EQ(kMusPlayerBlock.size(), 1792u);
  EXPECT_EQ(kMusPlayerBlock[0], 0xC5);
  EXPECT_EQ(kMusPlayerBlock[1], 0xC0);
  auto at = [](uint16_t address) { return kMusPlayerBlock[2 + address - kMusPlayerAddress]; };
  auto word_at = [&](uint16_t address) {
    return static_cast<uint16_t>(at(address) | at(static_cast<uint16_t>(address + 1)) << 8);
  };
  // JMP to the voice step and to the command step, both inside the block.
  for (uint16_t entry : {uint16_t{0xC0C5}, uint16_t{0xC0C8}}) {
    EXPECT_EQ(at(entry), 0x4C);
    EXPECT_GE(word_at(static_cast<uint16_t>(entry + 1)), 0xC0C5);
    EXPECT_LE(word_at(static_cast<uint16_t>(entry + 1)), 0xC7C2);
  }
  EXPECT_EQ(word_at(0xC0CD), 0xEA31);  // the saved vector as carried
  EXPECT_EQ(word_at(0xC0CF), 0xC0D5);  // the three hooks
  EXPECT_EQ(word_at(0xC0D1), 0xC0D5);
  EXPECT_EQ(word_at(0xC0D3), 0xC0D5);
  EXPECT_EQ(at(0xC0D5), 0x60);  // RTS
  EXPECT_EQ(at(0xC1EC), 0xAD);  // the handler begins with LDA $DC0D
  EXPECT_EQ(word_at(0xC1ED), 0xDC0D);
  EXPECT_EQ(at(0xC7B0), 0x78);  // init begins with SEI
}

TEST(MusPlayerBlock, InstallCopiesExactlyTheBlock) {
  auto memory = std::make_unique<c64::C64Memory>();
  memory->fill(0xAA);
  install_mus_player(*memory);
  EXPECT_EQ((*memory)[0xC0C4], 0xAA);
  EXPECT_EQ((*memory)[0xC7C3], 0xAA);
  EXPECT_TRUE(
      std::equal(kMusPlayerBlock.begin() + 2, kMusPlayerBlock.end(), memory->begin() + 0xC0C5));
}

// The committed constant is what the assembly source assembles to.
TEST(MusPlayerBlock, MatchesTheAssembledSource) {
  const std::string assembler = KORVEN_64TASS;
  if (assembler.empty()) GTEST_SKIP() << "64tass not found at configure time";
  const test_support::TemporaryFolder folder;
  const std::string output = folder.path("mus_player_block.prg");
  const std::string command = "\"" + assembler + "\" --quiet --cbm-prg -Wall -Werror -o \"" +
                              output + "\" \"" + MUS_PLAYER_SOURCE + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> assembled = test_support::read_file(output);
  ASSERT_EQ(assembled.size(), kMusPlayerBlock.size());
  EXPECT_TRUE(std::equal(assembled.begin(), assembled.end(), kMusPlayerBlock.begin()))
      << "tunes/mus_player_block.inc is stale: build the target mus_player_block";
}

// ---------------------------------------------------------------------------
// Init and the handler.

TEST_F(MusPlayerTest, InitSetsUpTheSongAndHooksTheHandler) {
  load({rest(2)}, {rest(2), rest(2)}, {rest(2)});  // lengths 2, 4, 2
  memory->at(0xC001) = 0x55;                       // cleared by the set-up
  init();
  EXPECT_EQ(c64::ram_word(*memory, 0x0314), 0xC1EC);
  EXPECT_EQ(c64::ram_word(*memory, 0xC0CD), 0xEA31);
  EXPECT_EQ(ram(kStatus), 7);
  EXPECT_EQ(ram(0xC001), 0);
  EXPECT_EQ(ram(kModeVolume), 8);
  EXPECT_EQ(ram(kBaseDuration), 0x90);
  EXPECT_EQ(ram(kShortDuration), 0x0C);
  EXPECT_EQ(sid(0x15), 0);
  EXPECT_EQ(sid(0x16), 0);
  EXPECT_EQ(sid(0x17), 0);
  EXPECT_EQ(sid(0x18), 8);
  const uint16_t starts[3] = {0x1006, 0x1008, 0x100C};
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(pulse(v), 0x0800);
    EXPECT_EQ(ram(kCtrlNoGate, v), 0x40);
    EXPECT_EQ(ram(kAttackDecay, v), 0x20);
    EXPECT_EQ(ram(kSustainRelease, v), 0xF5);
    EXPECT_EQ(ram(kFramesLeft, v), 1);
    EXPECT_EQ(ram(kReleasePoint, v), 4);
    EXPECT_EQ(word(kPulseStartLo, kPulseStartHi, v), 0x0800);
    EXPECT_EQ(ram(kWaveform, v), 4);
    EXPECT_EQ(ram(kStackPtr, v), 4 * v);
    EXPECT_EQ(word(kPosLo, kPosHi, v), starts[v]);
    EXPECT_EQ(word(kRepeatLo, kRepeatHi, v), starts[v]);
    EXPECT_EQ(frequency(v), 0);
    EXPECT_EQ(ram(kCtrl, v), 0);
    EXPECT_EQ(sid(static_cast<uint16_t>(7 * v + 2)), 0);
    EXPECT_EQ(sid(static_cast<uint16_t>(7 * v + 3)), 8);
    EXPECT_EQ(sid(static_cast<uint16_t>(7 * v + 4)), 0x40);
    EXPECT_EQ(sid(static_cast<uint16_t>(7 * v + 5)), 0x20);
    EXPECT_EQ(sid(static_cast<uint16_t>(7 * v + 6)), 0xF5);
  }
  // The test bit went on before the pulse waveform: a gate-off was written.
  EXPECT_TRUE(machine.gate_off_seen[0][0]);
}

TEST_F(MusPlayerTest, SecondInitKeepsTheExitVector) {
  start({note(1, 2, 4)});
  init();
  EXPECT_EQ(c64::ram_word(*memory, 0xC0CD), 0xEA31);
  EXPECT_EQ(c64::ram_word(*memory, 0x0314), 0xC1EC);
  EXPECT_EQ(machine.saved_irq_vector, 0xC1EC);
  play();  // the handler still leaves through $EA31 and ends the run
  EXPECT_EQ(frequency(), 0x2187);
}

TEST_F(MusPlayerTest, ReenteredHandlerStopsWithCode08) {
  start({note(1, 2, 4)});
  play();
  memory->at(kStatus) |= 0x80;  // a play run that never finished
  play();
  EXPECT_EQ(ram(kStatus), 0x08);
  const uint16_t frames = ram(kFramesLeft);
  play(3);  // stopped: nothing changes any more
  EXPECT_EQ(ram(kStatus), 0x08);
  EXPECT_EQ(ram(kFramesLeft), frames);
}

TEST_F(MusPlayerTest, HaltedVoicesAreNotWritten) {
  start({halt(2)}, {halt(7)}, {note(1, 0, 2)});
  machine.io[0xD400 - 0xD000] = 0x12;  // halt 2: frequency 0, pulse kept
  machine.io[0xD401 - 0xD000] = 0x34;
  machine.io[0xD402 - 0xD000] = 0x56;
  machine.io[0xD40B - 0xD000] = 0x99;
  play();
  EXPECT_EQ(ram(kStatus), 4);  // voices 1 and 2 halted, not busy
  EXPECT_EQ(sid_frequency(0), 0);
  EXPECT_EQ(sid(2), 0x56);
  EXPECT_EQ(sid(7 + 4), 0x99);
  EXPECT_EQ(sid(7 + 5), 5);  // halt 7: registers 5 and 6 of voice 2 = 5
  EXPECT_EQ(sid(7 + 6), 5);
  EXPECT_EQ(sid(7 + 4), 0x99);  // control of a halted voice untouched
  EXPECT_EQ(sid_frequency(2), kC);
  EXPECT_EQ(sid(14 + 4), 0x41);
}

// The three hook vectors: the end of every voice step, the end of every
// reading of events, and sub-commands 11-15. Each is pointed here at a
// counter of its own: INC counter; RTS.
TEST_F(MusPlayerTest, HooksAreCalledThroughTheirVectors) {
  start({sub(11, 0), sub(15, 0), note(1, 2, 6)}, {note(1, 2, 2)}, {note(1, 2, 2)});
  const uint16_t hooks[3] = {0xC0CF, 0xC0D1, 0xC0D3};
  for (int i = 0; i < 3; ++i) {
    const uint16_t code = static_cast<uint16_t>(0x2000 + 8 * i);
    const uint16_t counter = static_cast<uint16_t>(0x3000 + i);
    memory->at(code) = 0xEE;  // INC abs
    memory->at(code + 1) = static_cast<uint8_t>(counter);
    memory->at(code + 2) = static_cast<uint8_t>(counter >> 8);
    memory->at(code + 3) = 0x60;
    memory->at(hooks[i]) = static_cast<uint8_t>(code);
    memory->at(hooks[i] + 1) = static_cast<uint8_t>(code >> 8);
  }
  play();
  EXPECT_EQ(ram(0x3000), 3);  // three voice steps
  EXPECT_EQ(ram(0x3001), 3);  // each read its events
  EXPECT_EQ(ram(0x3002), 2);  // sub-commands 11 and 15
  play(2);
  EXPECT_EQ(ram(0x3000), 9);
  EXPECT_EQ(ram(0x3001), 3);
  EXPECT_EQ(target(), 0x2187);
}

// ---------------------------------------------------------------------------
// Notes.

// 10 91: duration code 4 (36 frames), C natural in octave field 2.
TEST_F(MusPlayerTest, NoteEvent1091) {
  start({{0x10, 0x91}, rest(2)});
  play();  // the first run reads the event at once
  EXPECT_EQ(target(), 0x2187);
  EXPECT_EQ(frequency(), 0x2187);
  EXPECT_EQ(sid_frequency(), 0x2187);
  EXPECT_EQ(ram(kFramesLeft), 36);
  EXPECT_EQ(ram(kLastNote), 0x91);
  EXPECT_EQ(sid(4), 0x41);
  play(31);  // 5 frames left: gate still on
  EXPECT_EQ(ram(kFramesLeft), 5);
  EXPECT_EQ(sid(4), 0x41);
  play();  // 4 frames left: the release point
  EXPECT_EQ(ram(kFramesLeft), 4);
  EXPECT_EQ(sid(4), 0x40);
  EXPECT_TRUE(machine.gate_off_seen[0][0]);
  play(4);  // the 37th run reads the rest
  EXPECT_EQ(ram(kFramesLeft), 144);
  EXPECT_EQ(ram(kNoteFlags), 0x80);
  EXPECT_EQ(sid_frequency(), 0x2187);  // a rest keeps the frequency
}

TEST_F(MusPlayerTest, Pitches) {
  struct Case {
    const char* name;
    Stream events;  // ends with the note whose pitch is checked
    uint16_t expected;
  };
  const Case cases[] = {
      {"C, octave field 0", {note(1, 0, 2)}, kC},
      {"C, octave field 3", {note(1, 3, 2)}, kC >> 3},
      {"B, octave field 7", {note(7, 7, 2)}, kB >> 7},
      {"C sharp (accidental 1)", {note(1, 0, 2, false, false, 1)}, kCSharp},
      {"C flat (accidental 3): B one octave lower", {note(1, 0, 2, false, false, 3)}, kB >> 1},
      {"B with accidental 0 (+14): C sharp two octaves up",
       {note(7, 3, 2, false, false, 0)},
       kCSharp >> 1},
      {"B + 2 semitones: C sharp one octave up",
       {sub(10, kSemitonesUp2), note(7, 2, 2)},
       kCSharp >> 1},
      {"octaves up by 3", {sub(10, kOctavesUp3), note(1, 5, 2)}, kC >> 2},
      {"octaves up beyond the highest: no shift", {sub(10, kOctavesUp7), note(1, 2, 2)}, kC},
      // Detune 16 + 256 * 1 = $110; with bit 4, 2048 lower.
      {"detune +$110", {{0x2A, 0x10}, note(1, 3, 2)}, (kC >> 3) + 0x110},
      {"detune -$800", {{0x1A, 0x00}, note(1, 3, 2)}, (kC >> 3) - 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    start(c.events);
    play();
    EXPECT_EQ(target(), c.expected);
    EXPECT_EQ(sid_frequency(), c.expected);
  }
}

// Duration codes and dotting, with their stop codes.
TEST_F(MusPlayerTest, Durations) {
  struct Case {
    const char* name;
    Stream events;  // ends with the note or rest measured
    uint8_t frames;
    uint8_t stop;
  };
  const Case cases[] = {
      {"code 1", {note(1, 2, 1)}, 12, 0},
      {"code 2", {note(1, 2, 2)}, 144, 0},
      {"code 3", {note(1, 2, 3)}, 72, 0},
      {"code 4", {note(1, 2, 4)}, 36, 0},
      {"code 5", {note(1, 2, 5)}, 18, 0},
      {"code 6", {note(1, 2, 6)}, 9, 0},
      {"code 7: 4.5 frames", {note(1, 2, 7)}, 0, 0x10},
      {"code 7 of base 160", {sub(0, 160), note(1, 2, 7)}, 5, 0},
      {"dotted quarter", {note(1, 2, 4, true)}, 54, 0},
      {"dotted code 1: no effect", {note(1, 2, 1, true)}, 12, 0},
      {"dotted code 6: odd", {note(1, 2, 6, true)}, 0, 0x10},
      {"dotted half of base 200: 300", {sub(0, 200), note(1, 2, 3, true)}, 150, 0},
      {"dotted whole of base 200: 300", {sub(0, 200), note(1, 2, 2, true)}, 0, 0x18},
      {"base 0 counts as 256", {sub(0, 0), note(1, 2, 2)}, 0, 0},
      {"base 0 halved", {sub(0, 0), note(1, 2, 3)}, 128, 0},
      {"base 0 dotted", {sub(0, 0), note(1, 2, 2, true)}, 0, 0x18},
      {"short duration set", {sub(1, 7), note(1, 2, 1)}, 7, 0},
      {"rest code 3", {rest(3)}, 72, 0},
      {"rest code 0", {rest(0)}, 0, 0x10},
      {"note code 0 only sets the pitch", {note(1, 0, 0), note(1, 3, 5)}, 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    start(c.events);
    play();
    EXPECT_EQ(ram(kStatus), c.stop == 0 ? 1 : c.stop);  // voices 2, 3 halted
    if (c.stop == 0) {
      EXPECT_EQ(ram(kFramesLeft), c.frames);
    }
  }
}

TEST_F(MusPlayerTest, BaseZeroLasts256Frames) {
  start({sub(0, 0), note(1, 2, 2), note(1, 3, 2)});
  play(256);
  EXPECT_EQ(target(), 0x2187);
  play();
  EXPECT_EQ(target(), 0x10C3);
}

TEST_F(MusPlayerTest, PitchOnlyNoteIsWhereTheNextNoteSlidesFrom) {
  start({portamento(0x0100), note(1, 3, 0), note(1, 2, 2)});
  play();
  EXPECT_EQ(frequency(), 0x10C3);  // from the code-0 note's pitch
  EXPECT_EQ(target(), 0x2187);
  EXPECT_EQ(ram(kPortaState), 0x7F);
}

// A tied note keeps its gate and lets the next note run on with the pulse
// width and cutoff of its sweeps; an untied one restarts them.
TEST_F(MusPlayerTest, TieKeepsPulseAndCutoff) {
  for (bool tie : {true, false}) {
    SCOPED_TRACE(tie ? "tied" : "not tied");
    reset();
    start({pulse_start(0x0400), sub(5, 16), sub(6, 8), cutoff_start(0x40),
           note(1, 2, 6, false, tie), note(3, 2, 6)});
    play();
    EXPECT_EQ(pulse(), 0x0400);
    EXPECT_EQ(ram(kCutoffHi), 0x40);
    play(8);  // 8 frames of sweep: pulse + 8 * 16, cutoff + 8 * 8 / 8
    EXPECT_EQ(pulse(), 0x0480);
    EXPECT_EQ(ram(kCutoffHi), 0x48);
    EXPECT_EQ(ram(kCutoffLo), 0);
    EXPECT_EQ(sid(4), tie ? 0x41 : 0x40);  // 1 frame left
    play();                                // the next note
    EXPECT_EQ(pulse(), tie ? 0x0480 : 0x0400);
    EXPECT_EQ(sid(2), tie ? 0x80 : 0x00);
    EXPECT_EQ(sid(3), 0x04);
    EXPECT_EQ(ram(kCutoffHi), tie ? 0x48 : 0x40);
    EXPECT_EQ(sid(0x16), tie ? 0x48 : 0x40);
    EXPECT_EQ(sid(4), 0x41);
    play();
    EXPECT_EQ(pulse(), tie ? 0x0490 : 0x0410);
  }
}

TEST_F(MusPlayerTest, FilterSweepSteps) {
  start({sub(6, 3), cutoff_start(0x40), note(1, 2, 2)});
  play();
  const uint8_t lows[] = {3, 6, 1, 4, 7, 2};
  const uint8_t highs[] = {0x40, 0x40, 0x41, 0x41, 0x41, 0x42};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    play();
    EXPECT_EQ(ram(kCutoffLo), lows[i]);
    EXPECT_EQ(ram(kCutoffHi), highs[i]);
    EXPECT_EQ(sid(0x15), lows[i]);
    EXPECT_EQ(sid(0x16), highs[i]);
  }
}

// The pulse width wraps in 16 bits: $0010 - 2 * $10 = $FFF0, all of it
// written. The cutoff wraps in 11 bits: $FF * 8 + 8 * 1 = $800 is 0, and
// 0 - 1 is $7FF (high byte $FF, low bits 7).
TEST_F(MusPlayerTest, SweepsWrapAtTheEndsOfTheirRanges) {
  start({pulse_start(0x0010), sub(5, 0xF0), sub(6, 1), cutoff_start(0xFF), note(1, 2, 2)});
  play(3);
  EXPECT_EQ(pulse(), 0xFFF0);
  EXPECT_EQ(sid(2), 0xF0);
  EXPECT_EQ(sid(3), 0xFF);
  EXPECT_EQ(ram(kCutoffHi), 0xFF);
  EXPECT_EQ(ram(kCutoffLo), 2);
  play(6);
  EXPECT_EQ(ram(kCutoffHi), 0);
  EXPECT_EQ(ram(kCutoffLo), 0);
  EXPECT_EQ(sid(0x15), 0);
  EXPECT_EQ(sid(0x16), 0);
  reset();
  start({sub(6, 0xFF), note(1, 2, 2)});
  play(2);
  EXPECT_EQ(ram(kCutoffHi), 0xFF);
  EXPECT_EQ(ram(kCutoffLo), 7);
  EXPECT_EQ(sid(0x15), 7);
  EXPECT_EQ(sid(0x16), 0xFF);
}

TEST_F(MusPlayerTest, FilterSweepDownAndTracking) {
  start({sub(6, 0xFD), cutoff_start(0x40), note(1, 2, 2)});
  play(2);
  EXPECT_EQ(ram(kCutoffHi), 0x3F);  // $200 - 3 = $1FD
  EXPECT_EQ(ram(kCutoffLo), 5);
  // Tracking: base 10 + 100 (octave field 2) + 12 (G = semitone 7).
  reset();
  start({sub(9, 10), note(5, 2, 2)});
  play();
  EXPECT_EQ(ram(kCutoffHi), 122);
  EXPECT_EQ(sid(0x16), 122);
  // Tracking takes the corrected semitone and the octave field: B + 2 is
  // C sharp (semitone 1, term 2) with the octave field 2 (term 100).
  reset();
  start({sub(9, 10), sub(10, kSemitonesUp2), note(7, 2, 2)});
  play();
  EXPECT_EQ(ram(kCutoffHi), 112);
}

// ---------------------------------------------------------------------------
// Effects.

// Half-period 3, depth 16, from rest: 16, 32, 48, 32, 16, 0, -16, -32, -48,
// -32, -16, 0, 16: a triangle between +48 and -48.
TEST_F(MusPlayerTest, VibratoIsATriangle) {
  start({sub(8, 3), sub(7, 16), note(1, 3, 2)});
  play();
  EXPECT_EQ(frequency(), 0x10C3);
  const int offsets[] = {16, 32, 48, 32, 16, 0, -16, -32, -48, -32, -16, 0, 16, 32};
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    play();
    EXPECT_EQ(frequency(), static_cast<uint16_t>(0x10C3 + offsets[i]));
    EXPECT_EQ(sid_frequency(), static_cast<uint16_t>(0x10C3 + offsets[i]));
    EXPECT_EQ(static_cast<int16_t>(word(kVibOffsetLo, kVibOffsetHi)), offsets[i]);
  }
  EXPECT_EQ(ram(kVibDepth), 16);
  EXPECT_EQ(ram(kVibHalfSet), 3);
}

TEST_F(MusPlayerTest, VibratoOffAndNewNoteDropsTheOffset) {
  start({sub(8, 3), sub(7, 16), note(1, 3, 5), sub(7, 0), note(1, 2, 2)});
  play(4);  // offset 48
  EXPECT_EQ(frequency(), 0x10C3 + 48);
  play(15);  // the 19th run reads vibrato off and the next note
  EXPECT_EQ(ram(kVibStep), 0);
  EXPECT_EQ(frequency(), 0x2187);
  play(3);
  EXPECT_EQ(frequency(), 0x2187);
}

TEST_F(MusPlayerTest, PortamentoReachesTheTarget) {
  struct Case {
    const char* name;
    Event first_note, second_note;
    uint16_t speed;
    uint8_t state;
    int frames;  // runs after the second note's until the target is reached
  };
  // Up: $10C3 + 17 * $100 = $21C3 >= $2187. Down: $2187 - 9 * $200 =
  // $1187 - $200 <= $10C3. Speed $862 covers the $10C4 between the two in
  // exactly two steps: landing on the target ends the slide.
  const Case cases[] = {
      {"up", note(1, 3, 6), note(1, 2, 2), 0x0100, 0x7F, 17},
      {"down", note(1, 2, 6), note(1, 3, 2), 0x0200, 0xFF, 9},
      {"up onto the target", note(1, 3, 6), note(1, 2, 2), 0x0862, 0x7F, 2},
      {"down onto the target", note(1, 2, 6), note(1, 3, 2), 0x0862, 0xFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    start({sub(8, 2), sub(7, 16), c.first_note, portamento(c.speed), c.second_note});
    play(10);  // the 10th run reads the speed and the second note
    const uint16_t from = c.state == 0x7F ? 0x10C3 : 0x2187;
    const uint16_t to = c.state == 0x7F ? 0x2187 : 0x10C3;
    EXPECT_EQ(ram(kPortaState), c.state);
    EXPECT_EQ(frequency(), from);
    EXPECT_EQ(target(), to);
    for (int i = 1; i < c.frames; ++i) {
      play();
      const uint16_t expected = c.state == 0x7F ? static_cast<uint16_t>(from + i * c.speed)
                                                : static_cast<uint16_t>(from - i * c.speed);
      ASSERT_EQ(frequency(), expected) << i;  // no vibrato while sliding
    }
    play();
    EXPECT_EQ(frequency(), to);
    EXPECT_EQ(ram(kPortaState), 0);
    play();  // then the vibrato runs
    EXPECT_NE(frequency(), to);
  }
}

TEST_F(MusPlayerTest, PortamentoStopsAtTheTopOfTheRange) {
  // From B of octave field 0 up to B + a detune of $2C0 = $FFEE: a step of
  // $3FFF passes $FFFF, and the slide ends at the target rather than
  // wrapping round to the bottom of the range.
  start({note(7, 0, 6), portamento(0x3FFF), {0x4A, 0xC0}, note(7, 0, 2)});
  play(10);
  EXPECT_EQ(frequency(), kB);
  EXPECT_EQ(target(), 0xFFEE);
  EXPECT_EQ(ram(kPortaState), 0x7F);
  play();
  EXPECT_EQ(frequency(), 0xFFEE);
  EXPECT_EQ(ram(kPortaState), 0);
}

// ---------------------------------------------------------------------------
// Commands.

struct Check {
  uint16_t address;  // $C0xx player variable or $D4xx SID register
  uint8_t value;
};

TEST_F(MusPlayerTest, CommandsSetTheirValues) {
  struct Case {
    const char* name;
    Stream events;  // followed by a long rest
    std::vector<Check> checks;
  };
  const Case cases[] = {
      {"pulse width start",
       {pulse_start(0x0A55)},
       {{kPulseStartLo, 0x55}, {kPulseStartHi, 0x0A}, {0xD402, 0x55}, {0xD403, 0x0A}}},
      {"detune 7 * 256 - 2048", {{0xFA, 0x12}}, {{kDetuneLo, 0x12}, {kDetuneHi, 0xFF}}},
      {"cutoff start", {cutoff_start(0x7F)}, {{kCutoffStart, 0x7F}, {0xD416, 0x7F}}},
      {"cutoff start with bit 4: nothing", {{0x1E, 0x7F}}, {{kCutoffStart, 0}, {0xD416, 0}}},
      {"base duration", {sub(0, 99)}, {{kBaseDuration, 99}}},
      {"short duration", {sub(1, 5)}, {{kShortDuration, 5}}},
      {"release point", {sub(2, 9)}, {{kReleasePoint, 9}}},
      {"repeat", {sub(3, 4)}, {{kRepeatCount, 4}, {kRepeatLo, 0x08}, {kRepeatHi, 0x10}}},
      {"byte for outside", {sub(4, 0x77)}, {{0xC001, 0x77}}},
      {"pulse sweep down", {sub(5, 0xF0)}, {{kSweepLo, 0xF0}, {kSweepHi, 0xFF}}},
      {"pulse sweep up", {sub(5, 0x70)}, {{kSweepLo, 0x70}, {kSweepHi, 0x00}}},
      {"filter sweep", {sub(6, 0x81)}, {{kFilterSweep, 0x81}}},
      {"vibrato on", {sub(7, 9)}, {{kVibDepth, 9}, {kVibStep, 9}, {kVibCount, 1}}},
      {"vibrato depth while running", {sub(7, 9), sub(7, 5)}, {{kVibDepth, 5}, {kVibStep, 9}}},
      {"vibrato off", {sub(7, 9), sub(7, 0)}, {{kVibDepth, 9}, {kVibStep, 0}}},
      {"vibrato half-period", {sub(8, 6)}, {{kVibHalfSet, 6}}},
      {"filter tracking base", {sub(9, 33)}, {{kTrackBase, 33}}},
      {"transpose down", {sub(10, 0x35)}, {{kOctTranspose, 2}, {kSemiTranspose, 0xF8}}},
      {"transpose up", {sub(10, 0x34)}, {{kOctTranspose, 0xFB}, {kSemiTranspose, 3}}},
      {"sub-command 11: nothing", {sub(11, 1)}, {{kTrackBase, 0}}},
      {"portamento speed", {portamento(0x1234)}, {{0xC02D, 0x34}, {0xC030, 0x12}}},
      {"decay", {group_b(0x50)}, {{kAttackDecay, 0x25}, {0xD405, 0x25}}},
      {"release", {group_b(0x38)}, {{kSustainRelease, 0xF3}, {0xD406, 0xF3}}},
      {"attack", {group_b(0x4C)}, {{kAttackDecay, 0x90}, {0xD405, 0x90}}},
      {"sustain", {group_b(0x9C)}, {{kSustainRelease, 0x35}, {0xD406, 0x35}}},
      {"resonance", {group_b(0xAA)}, {{kFilterCtl, 0xA0}, {0xD417, 0xA0}}},
      {"volume", {group_b(0xCE)}, {{kModeVolume, 0x0C}, {0xD418, 0x0C}}},
      {"volume up", {switch_flag(0, false)}, {{kModeVolume, 9}, {0xD418, 9}}},
      {"volume down", {switch_flag(0, true)}, {{kModeVolume, 7}}},
      {"volume up at 15", {group_b(0xFE), switch_flag(0, false)}, {{kModeVolume, 15}}},
      {"volume down at 0", {group_b(0x0E), switch_flag(0, true)}, {{kModeVolume, 0}}},
      {"routing on", {switch_flag(1, true)}, {{kFilterCtl, 0x01}, {0xD417, 0x01}}},
      {"routing off", {switch_flag(1, true), switch_flag(1, false)}, {{kFilterCtl, 0}}},
      {"ring on", {switch_flag(2, true)}, {{kRingFlag, 1}, {kSyncFlag, 0}}},
      {"sync on", {switch_flag(3, true)}, {{kSyncFlag, 1}, {kRingFlag, 0}}},
      {"filter bit 3", {switch_flag(4, true)}, {{kFilterCtl, 0x08}, {0xD417, 0x08}}},
      {"voice 3 off", {switch_flag(5, true)}, {{kModeVolume, 0x88}, {0xD418, 0x88}}},
      {"voice 3 off, switch 15",
       {switch_flag(15, true), switch_flag(9, false)},
       {{kModeVolume, 0x08}}},
      {"waveform 2", {group_b(0x45)}, {{kWaveform, 2}}},
      {"waveform 0 is noise", {group_b(0x05)}, {{kWaveform, 8}}},
      {"filter type", {group_b(0xB5)}, {{kModeVolume, 0x58}, {0xD418, 0x58}}},
      {"define phrase 3", {define(3)}, {{kPhraseLo + 3, 0x08}, {kPhraseHi + 3, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Stream events = c.events;
    events.push_back(rest(2));
    start(events);
    play();
    EXPECT_EQ(ram(kStatus), 1);  // voices 2 and 3 halted
    for (const Check& check : c.checks) {
      const uint8_t value =
          check.address >= 0xD000 ? machine.io[check.address - 0xD000] : ram(check.address);
      EXPECT_EQ(value, check.value) << std::hex << check.address;
    }
  }
}

TEST_F(MusPlayerTest, ControlValueFromWaveformRingAndSync) {
  start({group_b(0x05), switch_flag(2, true), switch_flag(3, true), note(1, 2, 2)},
        {group_b(0x25), rest(2)});
  play();
  EXPECT_EQ(ram(kCtrlNoGate), 0x86);  // noise, ring, sync
  EXPECT_EQ(sid(4), 0x87);
  EXPECT_EQ(ram(kCtrlNoGate, 1), 0x10);  // a rest: waveform 1, no gate
  EXPECT_EQ(sid(7 + 4), 0x10);
}

// ---------------------------------------------------------------------------
// Flow.

// Which note a voice plays: its target frequency after each block of runs.
TEST_F(MusPlayerTest, RepeatCountThreePlaysThreeTimes) {
  start({sub(3, 3), note(1, 3, 6), end_repeat(), note(1, 2, 2)});
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    play(pass == 0 ? 1 : 9);
    EXPECT_EQ(target(), 0x10C3);
  }
  play(9);
  EXPECT_EQ(target(), 0x2187);
  EXPECT_EQ(ram(kRepeatCount), 0);
}

TEST_F(MusPlayerTest, RepeatCountZeroRepeatsForEver) {
  start({note(1, 2, 6), sub(3, 0), note(1, 3, 6), end_repeat(), note(1, 1, 2)});
  play(10);
  for (int pass = 0; pass < 20; ++pass) {
    EXPECT_EQ(target(), 0x10C3);
    play(9);
  }
  EXPECT_EQ(ram(kRepeatCount), 0);
}

TEST_F(MusPlayerTest, PhraseDefinedInlineThenCalled) {
  start({define(0), note(1, 3, 6), phrase_return(), note(1, 2, 6), call(0), note(1, 1, 6), halt()});
  play();  // defines phrase 0 at $1008 and plays it in place
  EXPECT_EQ(word(kPhraseLo, kPhraseHi), 0x1008);
  EXPECT_EQ(ram(kStackPtr), 1);
  EXPECT_EQ(ram(kStackHi), 0);  // the null entry
  EXPECT_EQ(target(), 0x10C3);
  play(9);  // its return goes straight on
  EXPECT_EQ(ram(kStackPtr), 0);
  EXPECT_EQ(target(), 0x2187);
  play(9);  // the call: the phrase again
  EXPECT_EQ(ram(kStackPtr), 1);
  EXPECT_EQ(word(kStackLo, kStackHi), 0x1010);
  EXPECT_EQ(target(), 0x10C3);
  play(9);  // back after the call
  EXPECT_EQ(ram(kStackPtr), 0);
  EXPECT_EQ(target(), 0x430F);
  play(9);
  EXPECT_EQ(ram(kStatus), 0);  // every voice halted, no stop code
}

// Voice 2 defines A = [call B], B = [call C], C = [call D], D = [call Y],
// Y = [return] (B first as a plain return, so that no inline definition
// nests too deep). Voice 1 then calls A: A, B, C and D fill its four stack
// entries, the fifth call stops the player.
TEST_F(MusPlayerTest, FifthNestedCallStopsWithCode28) {
  constexpr uint8_t A = 0, B = 1, C = 2, D = 3, Y = 15;
  start({note(1, 2, 1), call(A), note(1, 3, 2)},
        {define(Y), phrase_return(), define(B), phrase_return(), define(A), call(B),
         phrase_return(), define(D), call(Y), phrase_return(), define(C), call(D), phrase_return(),
         define(B), call(C), phrase_return(), halt()});
  play();
  EXPECT_EQ(ram(kStatus), 0x01);  // voice 2 halted after its definitions
  EXPECT_EQ(ram(kStackPtr, 1), 4);
  play(12);
  EXPECT_EQ(ram(kStatus), 0x28);
  EXPECT_EQ(ram(kStackPtr), 4);
  EXPECT_EQ(word(kStackLo, kStackHi), 0x100A);  // after the call of A
}

TEST_F(MusPlayerTest, RecursiveInlinePhraseFillsTheStack) {
  start({define(0), call(0), note(1, 2, 2)});
  play();
  EXPECT_EQ(ram(kStatus), 0x28);  // the null entry and three calls fit
  EXPECT_EQ(ram(kStackPtr), 4);
}

TEST_F(MusPlayerTest, StopCodes) {
  struct Case {
    const char* name;
    Stream events;
    uint8_t stop;
  };
  const Case cases[] = {
      {"duration not exact", {note(1, 2, 7)}, 0x10},
      {"odd dotted duration", {note(1, 2, 6, true)}, 0x10},
      {"rest of duration 0", {rest(0)}, 0x10},
      {"dotted above 255", {sub(0, 200), note(1, 2, 2, true)}, 0x18},
      {"return with an empty stack", {phrase_return()}, 0x20},
      {"undefined phrase", {call(5)}, 0x30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    start(c.events, {note(1, 0, 2)}, {halt()});
    play();
    EXPECT_EQ(ram(kStatus), c.stop);
    // Stopped: the handler returns at once and the SID keeps its values.
    const c64::IoImage io = machine.io;
    play(2);
    EXPECT_EQ(ram(kStatus), c.stop);
    EXPECT_EQ(machine.io, io);
  }
}

// A stop code ends the frame after the voice step that set it: voice 3 is
// not stepped, and voice 1, stepped before, gets nothing written to the SID.
TEST_F(MusPlayerTest, StopCodeEndsTheFrameAtOnce) {
  start({note(1, 0, 2)}, {rest(0)}, {note(1, 0, 2)});
  play();
  EXPECT_EQ(ram(kStatus), 0x10);
  EXPECT_EQ(frequency(0), kC);
  EXPECT_EQ(sid_frequency(0), 0);
  EXPECT_EQ(sid(4), 0x40);  // as the set-up left it
  EXPECT_EQ(ram(kFramesLeft, 2), 1);
  EXPECT_EQ(ram(0xC020), 1);  // the last voice stepped
}

TEST_F(MusPlayerTest, UndefinedPhrasePushesTheReturnPositionFirst) {
  start({call(5), note(1, 2, 2)});
  play();
  EXPECT_EQ(ram(kStatus), 0x30);
  EXPECT_EQ(ram(kStackPtr), 1);
  EXPECT_EQ(word(kStackLo, kStackHi), 0x1008);
}

TEST_F(MusPlayerTest, LengthWordsBeyondTheFileReadCleanMemory) {
  // V1 = $4000: voice 2 starts at $5006, in the zeros after the file.
  load_file({0xFE, 0x0F, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x10, 0x91});
  init();
  EXPECT_EQ(word(kPosLo, kPosHi, 1), 0x5006);
  play();
  EXPECT_EQ(ram(kStatus), 0x10);  // voice 2 met the zero event: a rest of 0
}

// Only a read that starts in page 0 is refused: once reading has begun, a
// position that wraps past $FFFF goes on at $0000, after a command as after
// a pitch-only note. V1 = $EFF8 puts voice 2 at $FFFE (the event before the
// wrap) and voice 3 at $FFFE + 6 = $0004, in page 0.
TEST_F(MusPlayerTest, ReadingGoesOnPastTheWrapButDoesNotStartInPageZero) {
  const Event before_wrap[] = {sub(4, 0x77), note(1, 3, 0)};
  for (const Event& event : before_wrap) {
    SCOPED_TRACE(static_cast<int>(event.first));
    reset();
    load_file({0xFE, 0x0F, 0xF8, 0xEF, 0x06, 0x00, 0x02, 0x00});
    const Event stop = halt();
    memory->at(0x1006) = stop.first;
    memory->at(0x1007) = stop.second;
    memory->at(0xFFFE) = event.first;
    memory->at(0xFFFF) = event.second;
    // $0000/$0001: sub-command 1 with the port value a play run stores at
    // $0001 (7): short duration 7. $0002/$0003: a C of code 1 in octave
    // field 2. $0004/$0005: voice 3's stream, never read.
    memory->at(0x0000) = 0x16;
    memory->at(0x0002) = note(1, 2, 1).first;
    memory->at(0x0003) = note(1, 2, 1).second;
    memory->at(0x0004) = note(1, 0, 2).first;
    memory->at(0x0005) = note(1, 0, 2).second;
    init();
    EXPECT_EQ(word(kPosLo, kPosHi, 1), 0xFFFE);
    EXPECT_EQ(word(kPosLo, kPosHi, 2), 0x0004);
    play();
    EXPECT_EQ(ram(kStatus), 0x06);  // voice 1 halted
    EXPECT_EQ(ram(kShortDuration), 7);
    EXPECT_EQ(target(1), 0x2187);
    EXPECT_EQ(ram(kFramesLeft, 1), 7);
    EXPECT_EQ(word(kPosLo, kPosHi, 1), 0x0004);
    EXPECT_EQ(target(2), 0);  // voice 3 stopped reading at once
    EXPECT_EQ(word(kPosLo, kPosHi, 2), 0x0004);
  }
}

TEST_F(MusPlayerTest, LoopWithoutNotesRunsIntoTheBound) {
  start({sub(3, 0), end_repeat()});
  const c64::Run6510Result result =
      c64::run_6510(machine, 7, 0, 0, 0, c64::ram_word(*memory, 0x0314), 100'000);
  EXPECT_NE(result.status, c64::RunStatus::kReturned);
}

// ---------------------------------------------------------------------------
// The demo song of examples/.

TEST_F(MusPlayerTest, DemoSongPlaysToItsEnd) {
  const std::vector<uint8_t> file =
      test_support::read_file(std::string(KORVEN_EXAMPLES_DIR) + "/demo.mus");
  ASSERT_GT(file.size(), 8u);
  load_file(file);
  init();
  int frames = 0;
  int gates = 0;
  while (ram(kStatus) != 0 && frames < 60 * 50) {
    play();
    ++frames;
    if (sid(4) & 1) ++gates;
    ASSERT_EQ(ram(kStatus) & 0x78, 0) << "stop code after frame " << frames;
  }
  EXPECT_EQ(ram(kStatus), 0);  // every voice halted at its end
  // 17 bars of 144 frames, then the halts are read in the next frame.
  EXPECT_EQ(frames, 17 * 144 + 1);
  EXPECT_GT(gates, frames / 2);
}

}  // namespace

}  // namespace tunes
