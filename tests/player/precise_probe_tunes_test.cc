// Whole probe tunes of our own through the precise mode on the complete
// C64: the pitch and the play-call rate under both clocks, as the header's
// clock bits or the clock option choose it, and tunes for three chips:
// each address reaches its own chip, whose read-backs the tune sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/probe_tunes.h"
#include "tests/sid/precise/spectrum.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace spectrum = sid::precise::spectrum;

constexpr double kPal = 985248.0;
constexpr double kNtsc = 1022727.0;
constexpr uint32_t kRate = 48000;

// A triangle at frequency register F sounds at F x clock / 2^24: within
// 0.1 Hz at 48 kHz, measured over 10 s of rising zero crossings, for the
// clock the header's bits choose (NTSC only when NTSC alone is flagged) and
// for a forced one.
TEST(PreciseProbeTunes, PitchWithinATenthOfAHertzOnBothClocks) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  const test_support::TemporaryFolder folder;
  struct Case {
    int flags;
    player::ClockChoice choice;
    double clock;
  };
  const Case cases[] = {
      {0x14, player::ClockChoice::kFromTune, kPal}, {0x18, player::ClockChoice::kFromTune, kNtsc},
      {0x1C, player::ClockChoice::kFromTune, kPal}, {0x14, player::ClockChoice::kNtsc, kNtsc},
      {0x18, player::ClockChoice::kPal, kPal},
  };
  for (const Case& c : cases) {
    for (const int frequency : {0x1CD6, 0x4000, 0xA3F1}) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " choice "
                                      << static_cast<int>(c.choice) << " frequency " << frequency);
      const std::string tune =
          probe::assemble(folder, "tone_probe", {{"FLAGS", c.flags}, {"FREQ", frequency}});
      ASSERT_FALSE(tune.empty());
      test_support::CompleteTuneRun run;
      test_support::CompleteTuneRequest request;
      request.path = tune;
      request.options.clock = c.choice;
      ASSERT_EQ(test_support::start_complete_tune(run, request), "");
      const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 11);
      ASSERT_EQ(samples.size(), 11u * kRate);
      const double measured = probe::crossing_frequency(samples, kRate) * kRate;
      const double expected = frequency * c.clock / 16777216.0;
      EXPECT_NEAR(measured, expected, 0.1);
    }
  }
}

// Play calls a second on the machine the clock chooses: by the video
// frame, the clock over a frame's cycles (PAL 312 lines of 63 cycles, NTSC
// 263 of 65: 50.12 and 59.83 calls); by the CIA timer, the clock over the
// period of the timer our KERNAL starts at 1/60 s (latch + 1 cycles: $4025
// PAL, $4295 NTSC).
TEST(PreciseProbeTunes, PlayCallsASecondFollowTheClock) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  const test_support::TemporaryFolder folder;
  constexpr double kPalFrame = 312.0 * 63.0;
  constexpr double kNtscFrame = 263.0 * 65.0;
  constexpr double kPalTimer = 0x4025 + 1;
  constexpr double kNtscTimer = 0x4295 + 1;
  struct Case {
    int flags;
    int speed;
    player::ClockChoice choice;
    double calls;
  };
  const Case cases[] = {
      {0x14, 0, player::ClockChoice::kFromTune, kPal / kPalFrame},
      {0x18, 0, player::ClockChoice::kFromTune, kNtsc / kNtscFrame},
      {0x14, 1, player::ClockChoice::kFromTune, kPal / kPalTimer},
      {0x18, 1, player::ClockChoice::kFromTune, kNtsc / kNtscTimer},
      {0x14, 0, player::ClockChoice::kNtsc, kNtsc / kNtscFrame},
      {0x18, 0, player::ClockChoice::kPal, kPal / kPalFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " speed " << c.speed << " choice "
                                    << static_cast<int>(c.choice));
    const std::string tune =
        probe::assemble(folder, "tone_probe", {{"FLAGS", c.flags}, {"SPEED", c.speed}});
    ASSERT_FALSE(tune.empty());
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = tune;
    request.options.clock = c.choice;
    ASSERT_EQ(test_support::start_complete_tune(run, request), "");
    for (int second = 0; second < 10; ++second)
      ASSERT_TRUE(test_support::fill_complete_buffer(run));
    const c64::C64Memory& ram = run.run->machine->bus.ram;
    const int counted = ram[0x02] | (ram[0x03] << 8);
    EXPECT_NEAR(counted, 10 * c.calls, 1.0);
  }
}

/// The power spectrum (1 Hz bins) of 2 s of one chip of the chips probe,
/// the others silenced, after 1 s.
std::vector<double> chip_spectrum(const std::string& tune, uint8_t chip) {
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = tune;
  EXPECT_EQ(test_support::start_complete_tune(run, request), "");
  test_support::solo_chip(run, chip);
  const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 3);
  EXPECT_EQ(samples.size(), 3u * kRate);
  std::vector<double> signal(samples.begin() + kRate, samples.begin() + size_t{2} * kRate);
  return spectrum::power_spectrum(signal);
}

/// What the chips probe's play calls read back of each chip's ENV3 after
/// a second of the whole tune.
std::array<uint8_t, 3> env3_read_back(const std::string& tune) {
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = tune;
  EXPECT_EQ(test_support::start_complete_tune(run, request), "");
  EXPECT_TRUE(test_support::fill_complete_buffer(run));
  const c64::C64Memory& ram = run.run->machine->bus.ram;
  return {ram[0x10], ram[0x11], ram[0x12]};
}

// Three chips at the addresses of a version 4 header: chip k's triangle
// plays alone when the others are silenced (its fundamental and nothing of
// theirs), so each address reaches only its chip; the tune reads each
// chip's ENV3 back from its own address.
TEST(PreciseProbeTunes, EachAddressReachesItsOwnChip) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  const test_support::TemporaryFolder folder;
  const std::array<int, 3> frequencies = {0x0E00, 0x1500, 0x2300};
  struct Case {
    int second;
    int third;
  };
  for (const Case& c : {Case{0x42, 0xE0}, Case{0x7E, 0x50}, Case{0xFE, 0x44}}) {
    SCOPED_TRACE(testing::Message() << "addresses " << c.second << " " << c.third);
    const std::string tune = probe::assemble(folder, "chips_probe",
                                             {{"SID2", c.second},
                                              {"SID3", c.third},
                                              {"FREQ1", frequencies[0]},
                                              {"FREQ2", frequencies[1]},
                                              {"FREQ3", frequencies[2]}});
    ASSERT_FALSE(tune.empty());
    EXPECT_EQ(env3_read_back(tune), (std::array<uint8_t, 3>{0xFF, 0x88, 0x44}));
    for (uint8_t chip = 0; chip < 3; ++chip) {
      SCOPED_TRACE(testing::Message() << "chip " << int{chip});
      const std::vector<double> power = chip_spectrum(tune, chip);
      const auto energy_at = [&](int frequency) {
        const double f = frequency * kPal / 16777216.0;
        return spectrum::band_energy(power, 1.0, f - 3.0, f + 4.0);
      };
      const double own = energy_at(frequencies[chip]);
      for (uint8_t other = 0; other < 3; ++other) {
        if (other == chip) continue;
        EXPECT_LT(10.0 * std::log10(energy_at(frequencies[other]) / own), -60.0)
            << "chip " << int{other} << "'s tone";
      }
    }
  }
}

// The first frames: the tone probe's init writes the volume (15) and starts
// a triangle. The volume's DC offset (on the 6581 a full voice's worth) is
// settled, so no step reaches the output; the sound comes the kernel's
// half-width late (12 frames, 24 from 44,100 to 47,999 Hz), and the frames
// before it are exactly silent.
TEST(PreciseProbeTunes, AnInitThatWritesTheVolumeStartsSilentThenSounds) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  const test_support::TemporaryFolder folder;
  struct Case {
    int flags;
    uint32_t rate;
    size_t silent_frames;
  };
  const Case cases[] = {{0x14, 48000, 12},
                        {0x24, 48000, 12},
                        {0x14, 44100, 24},
                        {0x24, 96000, 12},
                        {0x14, 22050, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.rate << " Hz");
    const std::string tune = probe::assemble(folder, "tone_probe", {{"FLAGS", c.flags}});
    ASSERT_FALSE(tune.empty());
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = tune;
    request.options.output_rate = c.rate;
    ASSERT_EQ(test_support::start_complete_tune(run, request), "");
    const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 1);
    ASSERT_EQ(samples.size(), size_t{c.rate});
    for (size_t i = 0; i < c.silent_frames; ++i) EXPECT_EQ(samples[i], 0) << "frame " << i;
    int onset = 0;
    for (size_t i = c.silent_frames; i < c.silent_frames + c.rate / 100; ++i)
      onset = std::max(onset, std::abs(static_cast<int>(samples[i])));
    EXPECT_GT(onset, 100) << "sound within 10 ms of the delay";
  }
}

}  // namespace
