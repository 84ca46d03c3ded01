// Tests of the precise run's set-up: the clock from the header's clock bits
// and the clock option; the chip models from the model bits and the model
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

// Clock bits 2-3: 0 unknown, 1 PAL, 2 NTSC, 3 both; only NTSC alone gives
// the NTSC clock, unless an option forces one.
TEST(PrecisePlan, ClockFromTheClockBitsUnlessForced) {
  struct Case {
    uint16_t flags;
    ClockChoice choice;
    bool ntsc;
  };
  const Case cases[] = {
      {0x0000, ClockChoice::kFromTune, false}, {0x0004, ClockChoice::kFromTune, false},
      {0x0008, ClockChoice::kFromTune, true},  {0x000C, ClockChoice::kFromTune, false},
      {0x03F8, ClockChoice::kFromTune, true},  {0x03F4, ClockChoice::kFromTune, false},
      {0x0008, ClockChoice::kPal, false},      {0x0004, ClockChoice::kNtsc, true},
      {0x0000, ClockChoice::kNtsc, true},      {0x000C, ClockChoice::kPal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << " choice " << static_cast<int>(c.choice));
    PreciseOptions options;
    options.clock = c.choice;
    PrecisePlan plan;
    ASSERT_EQ(plan_precise_run({c.flags, 0, 0}, options, plan), ConfigError::kNone);
    EXPECT_EQ(plan.video_standard, c.ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal);
    EXPECT_EQ(plan.clock_hz, c.ntsc ? 1022727u : 985248u);
    EXPECT_EQ(plan.engine.clock_hz, plan.clock_hz);
  }
}

// Model bits: first chip 4-5, second 6-7, third 8-9; 2 (8580 alone) gives
// the 8580, 0, 1 and 3 the 6581; a further chip's 0 takes the first chip's
// model; an option sets every chip.
TEST(PrecisePlan, ModelsFromTheModelBitsUnlessForced) {
  struct Case {
    uint16_t flags;
    uint8_t second;
    uint8_t third;
    ModelChoice choice;
    uint8_t chips;
    std::array<ChipModel, 3> models;
  };
  const Case cases[] = {
      {0x0000, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {0x0010, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {0x0020, 0, 0, ModelChoice::kFromTune, 1, {k8580, k8580, k8580}},
      {0x0030, 0, 0, ModelChoice::kFromTune, 1, {k6581, k6581, k6581}},
      {0x0020, 0, 0, ModelChoice::kMos6581, 1, {k6581, k6581, k6581}},
      {0x0010, 0, 0, ModelChoice::kMos8580, 1, {k8580, k8580, k8580}},
      // Two chips: the second's own bits, or the first's model for 0.
      {0x0090, 0x42, 0, ModelChoice::kFromTune, 2, {k6581, k8580, k6581}},
      {0x0060, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k6581, k8580}},
      {0x0020, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k8580, k8580}},
      {0x00E0, 0x42, 0, ModelChoice::kFromTune, 2, {k8580, k6581, k8580}},
      // Three chips (the sample 3SID tune's flags: all 8580).
      {0x02A4, 0x42, 0x44, ModelChoice::kFromTune, 3, {k8580, k8580, k8580}},
      {0x0150, 0x42, 0xE0, ModelChoice::kFromTune, 3, {k6581, k6581, k6581}},
      {0x0210, 0x42, 0xE0, ModelChoice::kFromTune, 3, {k6581, k6581, k8580}},
      {0x0210, 0x42, 0xE0, ModelChoice::kMos6581, 3, {k6581, k6581, k6581}},
      // Only a valid third address: it is the second chip, with its own bits.
      {0x0210, 0x41, 0xE0, ModelChoice::kFromTune, 2, {k6581, k8580, k6581}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " second " << int{c.second}
                                    << " third " << int{c.third});
    PreciseOptions options;
    options.model = c.choice;
    PrecisePlan plan;
    ASSERT_EQ(plan_precise_run({c.flags, c.second, c.third}, options, plan), ConfigError::kNone);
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
    ASSERT_EQ(plan_precise_run({0, c.second, c.third}, {}, plan), ConfigError::kNone);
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
  EXPECT_EQ(precise_frames_per_buffer(plan), 96000u);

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
