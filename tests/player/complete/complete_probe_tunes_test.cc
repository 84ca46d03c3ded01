// Probe tunes of our own on the complete C64 (64tass sources in probes/,
// assembled while the tests run; skipped without 64tass), played through
// the whole run at library level (tests/support/complete_tune_run.h). What
// they measure they keep in RAM, which the tests read from the machine;
// one tone encodes a measured period, read back from the rendered sound.
//
// hw_probe.asm: the CIA timers in each mode, the ICR, CIA 2's NMI, the
// raster interrupt, the cycles a bad line takes, the banking, and the
// KERNAL's interrupt ends. env_probe.asm: what init and play find, in the
// PSID and the RSID environment. Expected values come from the published
// facts (c64-facts): a continuous timer's period is its latch + 1, timer B
// in the cascade mode divides further by its latch + 1, a frame has
// 312 × 63 = 19,656 cycles on PAL and 263 × 65 = 17,095 on NTSC, a bad line
// stops a processor that reads every cycle for 40 + 3 cycles, and so on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_clock.h"
#include "c64/complete/cia.h"
#include "c64/complete/rom.h"
#include "c64/complete/vic.h"
#include "c64/frame_clock.h"
#include "player/complete/psid_driver.h"
#include "tests/player/probe_tunes.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace pc = player::complete;
namespace cc = c64::complete;

constexpr uint32_t kRate = 48000;
constexpr uint16_t kResults = 0xC000;
constexpr uint16_t kCount = kResults;
constexpr uint16_t kBroken = kResults + 1;
constexpr uint16_t kRounds = kResults + 2;
constexpr uint16_t kValues = kResults + 0x10;
constexpr uint16_t kReads = kResults + 0x20;
constexpr uint16_t kRams = kResults + 0x40;
constexpr uint16_t kStamps = kResults + 0x100;
constexpr uint16_t kRasters = kResults + 0x180;
constexpr uint32_t kReadings = 64;
/// The cycles the processor may take to finish the instruction it is in
/// when an interrupt arrives: the probes wait in a JMP to itself (3).
constexpr int64_t kLatencySpread = 2;

constexpr uint16_t kPalFlags = 0x14;   // PAL, 6581
constexpr uint16_t kNtscFlags = 0x18;  // NTSC, 6581

/// A probe assembled and started on the complete machine, then rendered
/// for `frames` frames of mono at 48 kHz.
struct Probe {
  test_support::TemporaryFolder folder;
  std::unique_ptr<test_support::CompleteTuneRun> run =
      std::make_unique<test_support::CompleteTuneRun>();
  std::vector<int16_t> samples;

  const c64::C64Memory& ram() const { return run->run->machine->bus.ram; }
  uint8_t at(uint16_t address) const { return ram()[address]; }
  uint16_t word(uint16_t address) const {
    return static_cast<uint16_t>(at(address) | at(static_cast<uint16_t>(address + 1)) << 8);
  }
  /// The periods between consecutive readings of the clock (it counts
  /// down, and wraps every 65,536 cycles).
  std::vector<int64_t> periods() const {
    std::vector<int64_t> result;
    const uint32_t count = std::min<uint32_t>(at(kCount), kReadings);
    for (uint32_t i = 1; i < count; ++i) {
      const uint16_t earlier = word(static_cast<uint16_t>(kStamps + 2 * (i - 1)));
      const uint16_t later = word(static_cast<uint16_t>(kStamps + 2 * i));
      result.push_back(static_cast<uint16_t>(earlier - later));
    }
    return result;
  }
};

/// Assembles `source` with `defines`, starts its song `song` (0: the start
/// song) and renders `seconds`; empty when 64tass is missing (the test
/// then skips). ASSERTs that the song plays.
std::unique_ptr<Probe> play_probe(const std::string& source,
                                  const std::vector<probe::Define>& defines, double seconds,
                                  uint16_t song = 0) {
  auto p = std::make_unique<Probe>();
  const std::string path = probe::assemble(p->folder, source, defines);
  EXPECT_FALSE(path.empty()) << source << " does not assemble";
  if (path.empty()) return nullptr;
  test_support::CompleteTuneRequest request;
  request.path = path;
  request.song = song;
  request.options.output_rate = kRate;
  const std::string started = test_support::start_complete_tune(*p->run, request);
  EXPECT_EQ(started, "");
  if (!started.empty()) return nullptr;
  const auto frames = static_cast<uint32_t>(seconds * kRate);
  p->samples.assign(frames, 0);
  pc::CompleteOutput output;
  output.mix16 = p->samples;
  const pc::SongOutcome outcome = pc::render_complete(*p->run->run, output, frames);
  EXPECT_EQ(outcome.status, pc::SongStatus::kPlaying);
  return p;
}

#define SKIP_WITHOUT_ASSEMBLER() \
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler

/// Every period is `expected` within the spread of the interrupt's
/// latency, and together they are, to the latency of their ends: so that
/// no interrupt came more or less often than its source's period. The
/// first period is left out: the first interrupt may have waited for the
/// probe's set-up to clear I.
void expect_periods(const std::vector<int64_t>& periods, int64_t expected, size_t at_least) {
  ASSERT_GE(periods.size(), at_least + 1);
  int64_t total = 0;
  for (size_t i = 1; i < periods.size(); ++i) {
    EXPECT_LE(std::abs(periods[i] - expected), kLatencySpread)
        << "period " << i << ": " << periods[i];
    total += periods[i];
  }
  EXPECT_LE(std::abs(total - expected * static_cast<int64_t>(periods.size() - 1)), kLatencySpread)
      << "together " << total;
}

/// The seconds that `periods` periods of `cycles` take, and a frame of
/// set-up.
double seconds_for(uint32_t periods, int64_t cycles) {
  return (static_cast<double>(periods) * static_cast<double>(cycles) + 2.0 * 19656) /
         c64::kPalCpuClock;
}

// --- the CIAs ---------------------------------------------------------------

TEST(CompleteProbeCia, ContinuousTimersInterruptEveryLatchPlusOneCycles) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    int64_t mode;  // 1 timer A, 2 timer B
    int64_t latch;
  };
  const Case cases[] = {{1, 0x0100}, {1, 0x1FFF}, {1, 0x4025}, {2, 0x0233}, {2, 0x3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " latch " << c.latch);
    const auto p = play_probe("hw_probe", {{"MODE", c.mode}, {"LATCH", c.latch}},
                              seconds_for(20, c.latch + 1));
    if (!p) return;
    expect_periods(p->periods(), c.latch + 1, 16);
  }
}

TEST(CompleteProbeCia, TimerBCountingTimerAsUnderflowsDividesTheirRate) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    int64_t latch_a;
    int64_t latch_b;
  };
  const Case cases[] = {{0x00FF, 3}, {0x0FFF, 1}, {0x0063, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latch_a << " " << c.latch_b);
    const int64_t period = (c.latch_a + 1) * (c.latch_b + 1);
    const auto p =
        play_probe("hw_probe", {{"MODE", 3}, {"LATCH", c.latch_a}, {"LATCH_B", c.latch_b}},
                   seconds_for(20, period));
    if (!p) return;
    expect_periods(p->periods(), period, 16);
  }
}

TEST(CompleteProbeCia, OneShotTimerUnderflowsOnceStopsAndHoldsItsLatch) {
  SKIP_WITHOUT_ASSEMBLER();
  const int64_t latch = 0x0800;
  const auto p = play_probe("hw_probe", {{"MODE", 4}, {"LATCH", latch}}, 0.1);
  if (!p) return;
  EXPECT_EQ(p->at(kCount), 1);
  // CRA after the underflow: one-shot kept, START cleared.
  EXPECT_EQ(p->at(kValues), cc::cia_control::kOneShot);
  EXPECT_EQ(p->word(kValues + 1), latch);
}

TEST(CompleteProbeCia, ForcedLoadTakesTheNewLatchAtOnce) {
  SKIP_WITHOUT_ASSEMBLER();
  const int64_t before = 0x2000;
  const int64_t after = 0x0300;
  const auto p = play_probe("hw_probe", {{"MODE", 5}, {"LATCH", before}, {"LATCH_B", after}}, 0.3);
  if (!p) return;
  const std::vector<int64_t> periods = p->periods();
  ASSERT_GE(periods.size(), 20u);
  // Readings 0-7 came before the load: 7 periods of the old latch; the
  // load came a few instructions after reading 7, so the period from there
  // to reading 8 is the new latch and those few instructions; then the new
  // latch alone.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_LE(std::abs(periods[i] - (before + 1)), kLatencySpread) << i << ": " << periods[i];
  }
  EXPECT_GT(periods[7], after + 1);
  EXPECT_LT(periods[7], after + 1 + 250);
  for (size_t i = 8; i < periods.size(); ++i) {
    EXPECT_LE(std::abs(periods[i] - (after + 1)), kLatencySpread) << i << ": " << periods[i];
  }
}

TEST(CompleteProbeCia, ReadingTheIcrReturnsTheFlagsOnceAndReleasesTheLine) {
  SKIP_WITHOUT_ASSEMBLER();
  const int64_t latch = 0x0400;
  const auto p = play_probe("hw_probe", {{"MODE", 6}, {"LATCH", latch}}, 0.1);
  if (!p) return;
  EXPECT_EQ(p->at(kValues), cc::cia_interrupt::kLine | cc::cia_interrupt::kTimerA);
  EXPECT_EQ(p->at(kValues + 1), 0x00);
  // The line went high with the read: one interrupt per underflow.
  expect_periods(p->periods(), latch + 1, 16);
}

TEST(CompleteProbeCia, Cia2TimerDrivesTheNmi) {
  SKIP_WITHOUT_ASSEMBLER();
  for (const int64_t latch : {0x0200, 0x1800}) {
    SCOPED_TRACE(latch);
    const auto p =
        play_probe("hw_probe", {{"MODE", 7}, {"LATCH", latch}}, seconds_for(20, latch + 1));
    if (!p) return;
    expect_periods(p->periods(), latch + 1, 16);
  }
}

// --- the VIC-II -------------------------------------------------------------

TEST(CompleteProbeVic, RasterInterruptComesOnceAFrameAtItsLine) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    uint16_t flags;
    int64_t line;
    int64_t frame;  // lines × cycles per line
  };
  constexpr int64_t kPalFrame = int64_t{312} * 63;
  constexpr int64_t kNtscFrame = int64_t{263} * 65;
  const Case cases[] = {
      {kPalFlags, 0x080, kPalFrame},   {kPalFlags, 0x100, kPalFrame},
      {kPalFlags, 0x137, kPalFrame},   {kNtscFlags, 0x080, kNtscFrame},
      {kNtscFlags, 0x105, kNtscFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " line " << c.line);
    const auto p =
        play_probe("hw_probe", {{"MODE", 8}, {"LINE", c.line}, {"FLAGS", c.flags}}, 0.45);
    if (!p) return;
    expect_periods(p->periods(), c.frame, 16);
    const uint32_t count = std::min<uint32_t>(p->at(kCount), kReadings);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t raster = p->at(static_cast<uint16_t>(kRasters + i));
      const uint8_t control = p->at(static_cast<uint16_t>(kRasters + kReadings + i));
      EXPECT_EQ(raster | (control & cc::kVicRasterBit8) << 1, c.line) << i;
    }
  }
}

TEST(CompleteProbeVic, AToneAtTheMeasuredFramePeriodSoundsAtItsPitch) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    uint16_t flags;
    double clock;
    double frame;
  };
  const Case cases[] = {{kPalFlags, c64::kPalCpuClock, 312 * 63},
                        {kNtscFlags, c64::kNtscCpuClock, 263 * 65}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const auto p = play_probe("hw_probe",
                              {{"MODE", 8}, {"LINE", 0x080}, {"FLAGS", c.flags}, {"TONE", 1}}, 1.5);
    if (!p) return;
    // Voice 1's frequency register holds the period: the tone is
    // period × clock / 2^24 Hz.
    const double expected = c.frame * c.clock / 16777216.0;
    const double measured = probe::crossing_frequency(p->samples, kRate / 2) * kRate;
    EXPECT_NEAR(measured, expected, expected * 0.002);
  }
}

TEST(CompleteProbeVic, ABadLineStopsAProcessorThatReadsEveryCycleFor43Cycles) {
  SKIP_WITHOUT_ASSEMBLER();
  // Line $32 starts the interrupt; 200 cycles later the handler has run
  // through all of line $33, the first bad line with YSCROLL 3.
  const auto elapsed = [](int64_t den, int64_t rmw) {
    const auto p =
        play_probe("hw_probe", {{"MODE", 9}, {"LINE", 0x032}, {"DEN", den}, {"RMW", rmw}}, 0.1);
    if (!p) return std::vector<int64_t>{};
    std::vector<int64_t> times;
    for (uint32_t i = 0; i < std::min<uint32_t>(p->at(kCount), kReadings); ++i) {
      times.push_back(p->word(static_cast<uint16_t>(kRasters + 2 * i)));
    }
    return times;
  };
  const std::vector<int64_t> off = elapsed(0, 0);
  const std::vector<int64_t> on = elapsed(1, 0);
  ASSERT_GE(off.size(), 4u);
  ASSERT_EQ(on.size(), off.size());
  for (size_t i = 0; i < on.size(); ++i) EXPECT_EQ(on[i] - off[i], 43) << i;
  // A stream of read-modify-writes is stopped at its next read, so that
  // the writes before it go on: 40 to 43 cycles.
  const std::vector<int64_t> rmw_off = elapsed(0, 1);
  const std::vector<int64_t> rmw_on = elapsed(1, 1);
  ASSERT_EQ(rmw_on.size(), rmw_off.size());
  ASSERT_FALSE(rmw_on.empty());
  for (size_t i = 0; i < rmw_on.size(); ++i) {
    EXPECT_GE(rmw_on[i] - rmw_off[i], 40) << i;
    EXPECT_LE(rmw_on[i] - rmw_off[i], 43) << i;
  }
}

// --- banking --------------------------------------------------------------

TEST(CompleteProbeBanking, EveryCombinationShowsAndWritesAsTheRulesSay) {
  SKIP_WITHOUT_ASSEMBLER();
  const auto p = play_probe("hw_probe", {{"MODE", 10}}, 0.05);
  if (!p) return;
  // The RAM under each area holds a mark; what shows there otherwise: the
  // BASIC area RTS at every address, the character ROM 0, our KERNAL's
  // JAM at $E000, and the VIC-II's border colour (light blue, bits 4-7
  // reading 1).
  constexpr uint8_t kMarks[3] = {0xA1, 0xD1, 0xE1};
  const uint8_t kBasic = cc::kBasicAreaByte;
  const uint8_t kCharacters = cc::kCharacterAreaByte;
  const uint8_t kKernal = cc::kernal_byte(0xE000);
  // The border: light blue ($0E) until a configuration that shows the
  // I/O area writes $55 to it; read with bits 4-7 set.
  uint8_t border = 0xFE;
  constexpr uint8_t kWritten = 0x55;
  for (uint8_t bits = 0; bits < 8; ++bits) {
    SCOPED_TRACE(static_cast<int>(bits));
    const bool loram = (bits & 1) != 0;
    const bool hiram = (bits & 2) != 0;
    const bool charen = (bits & 4) != 0;
    // $A000: BASIC when LORAM and HIRAM; $E000: the KERNAL when HIRAM;
    // $D000: RAM when both are 0, else I/O when CHAREN, else characters.
    const uint8_t shown_a = loram && hiram ? kBasic : kMarks[0];
    const uint8_t shown_e = hiram ? kKernal : kMarks[2];
    const bool io = (loram || hiram) && charen;
    const uint8_t shown_d = !loram && !hiram ? kMarks[1] : io ? border : kCharacters;
    const uint16_t at = static_cast<uint16_t>(3 * bits);
    EXPECT_EQ(p->at(kReads + at), shown_a);
    EXPECT_EQ(p->at(kReads + at + 1), shown_d);
    EXPECT_EQ(p->at(kReads + at + 2), shown_e);
    // Writes reach the RAM under a ROM, and the chips while I/O shows.
    EXPECT_EQ(p->at(kRams + at), kWritten);
    EXPECT_EQ(p->at(kRams + at + 1), io ? kMarks[1] : kWritten);
    EXPECT_EQ(p->at(kRams + at + 2), kWritten);
    if (io) border = 0xF0 | kWritten;
  }
}

// --- the KERNAL's ends ----------------------------------------------------

TEST(CompleteProbeKernal, HandlersEndingThroughTheKernalReturnWithRegistersIntact) {
  SKIP_WITHOUT_ASSEMBLER();
  const char* ends[] = {"JMP $EA31", "JMP $EA7E", "JMP $EA81", "NMI, JMP $FEBC"};
  for (int64_t end = 0; end < 4; ++end) {
    SCOPED_TRACE(ends[end]);
    const auto p = play_probe("hw_probe", {{"MODE", 11}, {"END", end}, {"LATCH", 0x0700}}, 0.2);
    if (!p) return;
    EXPECT_EQ(p->at(kBroken), 0) << "the main program found a register changed";
    EXPECT_GT(p->at(kRounds), 0);
    // 0.2 s is 197,000 cycles: over 100 interrupts of 1,793 cycles, which
    // counted (modulo 256) well past 0.
    EXPECT_GT(p->at(kCount), 50);
  }
}

// --- the environments -----------------------------------------------------

constexpr uint16_t kEnvResults = 0xC800;
constexpr uint16_t kEnvCalls = kEnvResults + 8;
constexpr uint16_t kEnvBanks = kEnvResults + 0x10;

TEST(CompleteProbeEnvironment, PsidRoutinesAreCalledWithTheSongAndTheBankOfTheirAddress) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    int64_t at;
    uint8_t bank;  // the PSID table
  };
  const Case cases[] = {{0x1000, 0x37}, {0x9F00, 0x37}, {0xA000, 0x36}, {0xC000, 0x36},
                        {0xD000, 0x34}, {0xE000, 0x35}, {0xF000, 0x35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const auto p =
        play_probe("env_probe", {{"AT", c.at}, {"SONGS", 3}, {"START", 1}}, 0.3, /*song=*/3);
    if (!p) return;
    EXPECT_EQ(p->at(kEnvResults), 2) << "A: the song's index";
    EXPECT_EQ(p->at(kEnvResults + 1), 2) << "X";
    EXPECT_EQ(p->at(kEnvResults + 2), 2) << "Y";
    const uint8_t status = p->at(kEnvResults + 3);
    EXPECT_NE(status & cc::status::kInterruptDisable, 0) << "I set";
    EXPECT_EQ(status & cc::status::kDecimal, 0) << "D clear";
    EXPECT_EQ(p->at(kEnvResults + 4), 0xFD) << "S: the driver's call";
    EXPECT_EQ(p->at(kEnvResults + 5), c.bank) << "$01 at init";
    // 0.3 s of the raster's 50 calls a second.
    const uint8_t calls = p->at(kEnvCalls);
    EXPECT_GE(calls, 14);
    EXPECT_LE(calls, 16);
    for (uint8_t i = 0; i < calls; ++i) {
      EXPECT_EQ(p->at(static_cast<uint16_t>(kEnvBanks + i)), c.bank) << "$01 at play call " << +i;
    }
  }
}

TEST(CompleteProbeEnvironment, RsidInitFindsThePowerOnMachine) {
  SKIP_WITHOUT_ASSEMBLER();
  const auto p = play_probe("env_probe", {{"RSID", 1}, {"SONGS", 4}, {"START", 2}}, 0.05, 4);
  if (!p) return;
  EXPECT_EQ(p->at(kEnvResults), 3) << "A: the song's index";
  EXPECT_EQ(p->at(kEnvResults + 1), 0) << "X";
  EXPECT_EQ(p->at(kEnvResults + 2), 0) << "Y";
  const uint8_t status = p->at(kEnvResults + 3);
  EXPECT_EQ(status & cc::status::kInterruptDisable, 0) << "I clear: the 1/60 s interrupt runs";
  EXPECT_EQ(status & cc::status::kDecimal, 0) << "D clear";
  EXPECT_EQ(p->at(kEnvResults + 4), 0xFD) << "S: the return address pushed";
  EXPECT_EQ(p->at(kEnvResults + 5), 0x37) << "$01";
  // Init returned into the machine's loop; the KERNAL's interrupt counts
  // the jiffy clock at 60 Hz meanwhile.
  EXPECT_EQ(p->run->run->outcome.status, pc::SongStatus::kPlaying);
  EXPECT_GT(p->at(0xA2), 0);
}

TEST(CompleteProbeEnvironment, TheChipsAreSetUpAsTheFormatSays) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    const char* what;
    int64_t rsid;
    int64_t speed;
    uint16_t flags;
    uint16_t compare_line;
    uint8_t vic_enabled;
    uint8_t cia1_mask;
    uint16_t timer;
    uint8_t pal_flag;
  };
  const Case cases[] = {
      {"PSID, raster", 0, 0, kPalFlags, pc::kPsidRasterLine, 0x01, 0x00, 0x4025, 1},
      {"PSID, CIA", 0, 1, kPalFlags, pc::kPsidRasterLine, 0x00, 0x01, 0x4025, 1},
      {"PSID, NTSC", 0, 1, kNtscFlags, pc::kPsidRasterLine, 0x00, 0x01, 0x4295, 0},
      {"RSID", 1, 0, kPalFlags, 0x137, 0x00, 0x01, 0x4025, 1},
      {"RSID, NTSC", 1, 0, kNtscFlags, 0x137, 0x00, 0x01, 0x4295, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p =
        play_probe("env_probe", {{"RSID", c.rsid}, {"SPEED", c.speed}, {"FLAGS", c.flags}}, 0.001);
    if (!p) return;
    const cc::Bus& bus = p->run->run->machine->bus;
    EXPECT_EQ(bus.vic.compare_line, c.compare_line);
    EXPECT_EQ(bus.vic.enabled, c.vic_enabled);
    EXPECT_EQ(bus.cia1.interrupt_mask, c.cia1_mask);
    EXPECT_EQ(bus.cia1.timer_a.latch, c.timer);
    EXPECT_EQ(bus.cia1.timer_a.control & (cc::cia_control::kStart | cc::cia_control::kOneShot),
              cc::cia_control::kStart);
    for (const cc::CiaTimer* stopped : {&bus.cia1.timer_b, &bus.cia2.timer_a, &bus.cia2.timer_b}) {
      EXPECT_EQ(stopped->control & cc::cia_control::kStart, 0);
      EXPECT_EQ(stopped->latch, cc::kCiaTimerPowerOn);
    }
    EXPECT_EQ(bus.cia2.interrupt_mask, 0);
    EXPECT_EQ(bus.ram[cc::kPalFlagAddress], c.pal_flag);
    // The fourth voice's registers are a PSID's; for an RSID those are
    // the chip's unused slots.
    EXPECT_EQ(bus.fourth_voice_slots, c.rsid == 0);
  }
}

TEST(CompleteProbeEnvironment, APsidWithoutPlayAddressPlaysFromTheHandlerItsInitInstalled) {
  SKIP_WITHOUT_ASSEMBLER();
  const auto p = play_probe("env_probe", {{"PLAYS", 0}, {"SPEED", 1}}, 0.5);
  if (!p) return;
  // The handler behind $0314 runs on the interrupt the speed bit asks for:
  // CIA 1's timer A, 60 times a second.
  EXPECT_GE(p->at(kEnvCalls), 29);
  EXPECT_LE(p->at(kEnvCalls), 31);
}

TEST(CompleteProbeEnvironment, ABrkInsidePsidRoutinesReturnsToTheDriver) {
  SKIP_WITHOUT_ASSEMBLER();
  const auto p = play_probe("env_probe", {{"ENDS", 1}}, 0.5);
  if (!p) return;
  EXPECT_GE(p->at(kEnvCalls), 24) << "play called on after its BRK";
  EXPECT_EQ(p->at(kEnvResults + 5), 0x37) << "init ran";
}

TEST(CompleteProbeEnvironment, StopsAreReportedWhereTheyHappen) {
  SKIP_WITHOUT_ASSEMBLER();
  struct Case {
    const char* what;
    std::vector<probe::Define> defines;
    pc::SongStatus status;
    uint16_t address;
    uint8_t opcode;
  };
  const std::vector<Case> cases = {
      {"a PSID's init that never returns",
       {{"ENDS", 2}},
       pc::SongStatus::kInitDidNotReturn,
       0x1030,
       0},
      {"a JAM in play", {{"ENDS", 3}}, pc::SongStatus::kProcessorStopped, 0x104B, 0x02},
      {"an RSID's BRK through the default vector",
       {{"RSID", 1}, {"ENDS", 1}},
       pc::SongStatus::kBrkWithoutHandler,
       0x1030,
       0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TemporaryFolder folder;
    const std::string path = probe::assemble(folder, "env_probe", c.defines);
    ASSERT_FALSE(path.empty());
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = path;
    request.options.output_rate = kRate;
    std::string started = test_support::start_complete_tune(run, request);
    pc::SongOutcome outcome = run.outcome;
    if (started.empty()) {
      std::vector<int16_t> samples(kRate);
      pc::CompleteOutput output;
      output.mix16 = samples;
      outcome = pc::render_complete(*run.run, output, kRate);
    }
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.address, c.address);
    EXPECT_EQ(outcome.opcode, c.opcode);
    // Once stopped, the song says so again.
    std::vector<int16_t> more(100);
    pc::CompleteOutput output;
    output.mix16 = more;
    EXPECT_EQ(pc::render_complete(*run.run, output, 100).status, c.status);
  }
}

// --- time ------------------------------------------------------------------

TEST(CompleteProbeTime, EachChunkRunsTheMachineToItsEndByTheFrameRule) {
  SKIP_WITHOUT_ASSEMBLER();
  // Renders of any size, one after the other: after them the machine
  // stands at the last frame's cycle (frame n at n × clock / rate), past
  // it by no more than the instruction that crossed it (the probe's screen
  // is off: no bad line holds one).
  struct Case {
    uint32_t rate;
    std::vector<uint32_t> sizes;
  };
  const Case cases[] = {{48000, {1, 7, 957, 958, 1000, 48000, 3}},
                        {44100, {44100, 1, 2, 880}},
                        {8000, {1, 160, 8000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    test_support::TemporaryFolder folder;
    const std::string path = probe::assemble(folder, "hw_probe", {{"MODE", 8}});
    ASSERT_FALSE(path.empty());
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = path;
    request.options.output_rate = c.rate;
    ASSERT_EQ(test_support::start_complete_tune(run, request), "");
    const uint64_t origin = run.run->origin;
    uint64_t frames = 0;
    std::vector<int16_t> samples;
    for (const uint32_t size : c.sizes) {
      samples.assign(size, 0);
      pc::CompleteOutput output;
      output.mix16 = samples;
      ASSERT_EQ(pc::render_complete(*run.run, output, size).status, pc::SongStatus::kPlaying);
      frames += size;
      // floor(frames × clock / rate): the product fits in 64 bits here.
      const uint64_t expected = frames * c64::kPalCpuClock / c.rate;
      const uint64_t at = run.run->machine->cpu.cycle - origin;
      EXPECT_GE(at, expected);
      EXPECT_LT(at, expected + 8);
      EXPECT_EQ(run.run->frames_done, frames);
    }
  }
}

}  // namespace
