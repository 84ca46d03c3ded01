// Tests of the precise run's set-up: the clock from the header's named clock
// and the clock option; the chip models from the named models and the model
// option; the chips from the address bytes; the options passed to the
// engine and the ones refused.
#include "player/precise_run.h"

#include <gtest/gtest.h>

namespace player {

namespace {

using sid::precise::ChipModel;
using sid::precise::ConfigError;

constexpr ChipModel k6581 = ChipModel::kMos6581;
constexpr ChipModel k8580 = ChipModel::kMos8580;

using c64::TuneClock;
using c64::TuneHardware;
using Named = c64::TuneSidModel;

/// What a header names: the clock, the models of its three slots and the
/// further chips' address bytes (through the address rule of the SID map).
TuneHardware hardware(TuneClock clock, std::array<Named, 3> models = {}, uint8_t second = 0,
                      uint8_t third = 0) {
  TuneHardware named;
  named.clock = clock;
  named.sid_models = models;
  named.extra_sid_addresses = {c64::extra_sid_address(second), c64::extra_sid_address(third)};
  return named;
}

// Only NTSC alone gives the NTSC clock, unless an option forces one.
TEST(PrecisePlan, ClockFromTheNamedClockUnlessForced) {
  struct Case {
    TuneClock clock;
    ClockChoice choice;
    bool ntsc;
  };
  const Case cases[] = {
      {TuneClock::kUnknown, ClockChoice::kFromTune, false},
      {TuneClock::kPal, ClockChoice::kFromTune, false},
      {TuneClock::kNtsc, ClockChoice::kFromTune, true},
      {TuneClock::kPalAndNtsc, ClockChoice::kFromTune, false},
      {TuneClock::kNtsc, ClockChoice::kPal, false},
      {TuneClock::kPal, ClockChoice::kNtsc, true},
      {TuneClock::kUnknown, ClockChoice::kNtsc, true},
      {TuneClock::kPalAndNtsc, ClockChoice::kPal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << static_cast<int>(c.clock) << " choice "
                                    << static_cast<int>(c.choice));
    PreciseOptions options;
    options.clock = c.choice;
    PrecisePlan plan;
    ASSERT_EQ(plan_precise_run(hardware(c.clock), options, plan), ConfigError::kNone);
    EXPECT_EQ(plan.video_standard, c.ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal);
    EXPECT_EQ(plan.clock_hz, c.ntsc ? 1022727u : 985248u);
    EXPECT_EQ(plan.engine.clock_hz, plan.clock_hz);
  }
}

// The 8580 alone gives the 8580; unknown, the 6581 and both the 6581; a
// further chip whose slot names nothing takes the first chip's model; an
// option sets every chip.
TEST(PrecisePlan, ModelsFromTheNamedModelsUnlessForced) {
  constexpr Named kNone = Named::kUnknown;
  constexpr Named kOld = Named::k6581;
  constexpr Named kNew = Named::k8580;
  constexpr Named kBoth = Named::k6581And8580;
  struct Case {
    std::array<Named, 3> named;
    uint8_t second;
    uint8_t third;
    ModelChoice choice;
    uint8_t chips;
    std::array<ChipModel, 3> models;
  };
  const Case cases[] = {
      {{kNone, kNone, kNone}, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {{kOld, kNone, kNone}, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {{kNew, kNone, kNone}, 0, 0, ModelChoice::kFromTune, 1, {k8580, k8580, k8580}},
      {{kBoth, kNone, kNone}, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {{kNew, kNone, kNone}, 0, 0, ModelChoice::kMos6581, 1, {k6581, k6581, k6581}},
      {{kOld, kNone, kNone}, 0, 0, ModelChoice::kMos8580, 1, {k8580, k8580, k8580}},
      // Two chips: the second's own model, or the first's when it names none.
      {{kOld, kNew, kNone}, 0x42, 0, ModelChoice::kFromTune, 2, {k6581, k8580, k6581}},
      {{kNew, kOld, kNone}, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k6581, k8580}},
      {{kNew, kNone, kNone}, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k8580, k8580}},
      {{kNew, kBoth, kNone}, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k6581, k8580}},
      // Three chips (the sample 3SID tune's: all 8580).
      {{kNew, kNew, kNew}, 0x42, 0x44, ModelChoice::kFromTune, 3, {k8580, k8580, k8580}},
      {{kOld, kOld, kOld}, 0x42, 0xE0, ModelChoice::kFromTune, 3, {k6581, k6581, k6581}},
      {{kOld, kNone, kNew}, 0x42, 0xE0, ModelChoice::kFromTune, 3, {k6581, k6581, k8580}},
      {{kOld, kNone, kNew}, 0x42, 0xE0, ModelChoice::kMos6581, 3, {k6581, k6581, k6581}},
      // Only a valid third address: it is the second chip, with its slot's
      // model.
      {{kOld, kNone, kNew}, 0x41, 0xE0, ModelChoice::kFromTune, 2, {k6581, k8580, k6581}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "models " << static_cast<int>(c.named[0])
                                    << static_cast<int>(c.named[1]) << static_cast<int>(c.named[2])
                                    << " second " << int{c.second} << " third " << int{c.third});
    PreciseOptions options;
    options.model = c.choice;
    PrecisePlan plan;
    ASSERT_EQ(
        plan_precise_run(hardware(TuneClock::kUnknown, c.named, c.second, c.third), options, plan),
        ConfigError::kNone);
    EXPECT_EQ(plan.engine.chip_count, c.chips);
    for (size_t k = 0; k < c.chips; ++k) EXPECT_EQ(plan.engine.models[k], c.models[k]) << k;
  }
}

// The address bytes give the chips, their map and their addresses; a
// header without valid bytes keeps the one-chip map.
TEST(PrecisePlan, ChipsFromTheAddressBytes) {
  struct Case {
    uint8_t second;
    uint8_t third;
    std::array<uint16_t, 3> addresses;
  };
  const Case cases[] = {
      {0x00, 0x00, {0xD400, 0, 0}},           {0x42, 0x00, {0xD400, 0xD420, 0}},
      {0x42, 0x44, {0xD400, 0xD420, 0xD440}}, {0x50, 0xFE, {0xD400, 0xD500, 0xDFE0}},
      {0x42, 0x42, {0xD400, 0xD420, 0}},      {0x40, 0x43, {0xD400, 0, 0}},
      {0x00, 0x7E, {0xD400, 0xD7E0, 0}},      {0xDE, 0x80, {0xD400, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.second} << " " << int{c.third});
    PrecisePlan plan;
    ASSERT_EQ(plan_precise_run(hardware(TuneClock::kUnknown, {}, c.second, c.third), {}, plan),
              ConfigError::kNone);
    EXPECT_EQ(plan.chip_addresses, c.addresses);
    uint8_t chips = 0;
    for (uint16_t a : c.addresses) {
      if (a != 0) ++chips;
    }
    EXPECT_EQ(plan.sid_map.chip_count, chips);
    EXPECT_EQ(plan.engine.chip_count, chips);
    for (uint8_t k = 0; k < chips; ++k) {
      EXPECT_EQ(plan.sid_map.home_index[k], c.addresses[k] - 0xD000) << int{k};
      EXPECT_EQ(plan.sid_map.chip_of_block[(c.addresses[k] - 0xD000) / 32], k);
    }
  }
  PrecisePlan plan;
  ASSERT_EQ(plan_precise_run({}, {}, plan), ConfigError::kNone);
  EXPECT_EQ(plan.sid_map.chip_of_block, c64::single_chip_sid_map().chip_of_block);
}

TEST(PrecisePlan, OptionsReachTheEngineAndOutOfRangeOnesAreRefused) {
  PreciseOptions options;
  options.output_rate = 96000;
  options.stereo = true;
  options.mute_mask = 0x19;  // bit 4 means nothing
  options.filter_curve = 0.25;
  options.filter = false;
  PrecisePlan plan;
  ASSERT_EQ(plan_precise_run({}, options, plan), ConfigError::kNone);
  EXPECT_EQ(plan.engine.output_rate, 96000u);
  EXPECT_TRUE(plan.engine.stereo);
  EXPECT_EQ(plan.engine.mute_mask, 0x09);
  EXPECT_EQ(plan.engine.filter_curve, 0.25);
  EXPECT_FALSE(plan.engine.filter);
  EXPECT_EQ(precise_frames_per_buffer(plan.engine.output_rate), 96000u);

  struct Refused {
    uint32_t rate;
    double curve;
    ConfigError error;
  };
  const Refused refused[] = {
      {7999, 0.5, ConfigError::kRateOutOfRange},
      {192001, 0.5, ConfigError::kRateOutOfRange},
      {48000, -0.01, ConfigError::kFilterCurveOutOfRange},
      {48000, 1.01, ConfigError::kFilterCurveOutOfRange},
  };
  for (const Refused& r : refused) {
    options.output_rate = r.rate;
    options.filter_curve = r.curve;
    PrecisePlan untouched;
    untouched.clock_hz = 1;
    EXPECT_EQ(plan_precise_run({}, options, untouched), r.error) << r.rate << " " << r.curve;
    EXPECT_EQ(untouched.clock_hz, 1u);
  }
  for (const uint32_t rate : {8000u, 192000u}) {
    options.output_rate = rate;
    options.filter_curve = 1.0;
    EXPECT_EQ(plan_precise_run({}, options, plan), ConfigError::kNone) << rate;
  }
}

}  // namespace

}  // namespace player
