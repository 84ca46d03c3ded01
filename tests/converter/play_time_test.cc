// Play times: the three forms with and without fractions, the texts that are
// refused, the 64-bit limit, and frame counts rounded to the nearest frame.
#include "converter/play_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using converter::frames_for_time;
using converter::parse_play_time;

constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();

TEST(PlayTime, ReadsSecondsMinutesAndHours) {
  struct Case {
    const char* text;
    uint64_t milliseconds;
  };
  const Case cases[] = {
      {"0", 0},
      {"90", 90'000},
      {"007", 7'000},
      {"90.5", 90'500},
      {"90.05", 90'050},
      {"90.005", 90'005},
      {"90.250", 90'250},
      {"3600", 3'600'000},
      {"1:30", 90'000},
      {"0:00", 0},
      {"1:30.250", 90'250},
      {"0:59.999", 59'999},
      {"90:00", 5'400'000},  // minutes are not limited to 59
      {"1:02:03", 3'723'000},
      {"1:02:03.4", 3'723'400},
      {"0:00:00.001", 1},
      {"100:00:00", 360'000'000},
      {"01:00:00", 3'600'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_play_time(c.text), std::optional<uint64_t>(c.milliseconds));
  }
}

TEST(PlayTime, RefusesMalformedText) {
  const char* const cases[] = {
      "",      "a",       "1a",      "90s",        "-5",    "+5",     " 5",     "5 ",
      "1,5",   "1e3",     "0x10",    ".5",         "1.",    "1.2345", "1..5",   "1.5.",
      "1:",    ":30",     "1:5",     "1:005",      "1:60",  "1:99",   "1:0a",   "1:00.",
      "1:2:3", "1:00:60", "1:60:00", "1:00:00:00", "1::00", "1:00:",  "1.5:00", "1:00.5:00",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_play_time(text), std::nullopt);
  }
}

TEST(PlayTime, RefusesTimesBeyondSixtyFourBitsOfMilliseconds) {
  // 2^64 - 1 = 18446744073709551615 ms, reached exactly in each form:
  // 18446744073709551.615 s; 307445734561825 min 51.615 s (x 60 =
  // 18446744073709500, + 51); 5124095576030 h 25 min 51.615 s.
  struct Case {
    const char* text;
    std::optional<uint64_t> milliseconds;
  };
  const Case cases[] = {
      {"18446744073709551", 18'446'744'073'709'551'000u},
      {"18446744073709551.615", kLargest},
      {"18446744073709551.616", std::nullopt},
      {"18446744073709552", std::nullopt},
      {"18446744073709551616", std::nullopt},  // the number itself overflows
      {"99999999999999999999999", std::nullopt},
      {"307445734561825:51.615", kLargest},
      {"307445734561825:51.616", std::nullopt},
      {"307445734561825:52", std::nullopt},
      {"5124095576030:25:51.615", kLargest},
      {"5124095576030:25:51.616", std::nullopt},
      {"5124095576030:26:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_play_time(c.text), c.milliseconds);
  }
}

TEST(PlayTime, FramesRoundToTheNearestFrame) {
  struct Case {
    uint64_t milliseconds;
    uint32_t rate;
    uint64_t frames;
  };
  const Case cases[] = {
      {0, 44100, 0},
      {1000, 44100, 44100},
      {90'500, 22050, 1'995'525},  // 90.5 x 22050
      {1, 44100, 44},              // 44.1
      {1, 22050, 22},              // 22.05
      {1, 499, 0},                 // 0.499
      {1, 500, 1},                 // 0.5: a half frame rounds up
      {3, 500, 2},                 // 1.5
      {999, 1001, 1000},           // 999.999
      {1'500, 4001, 6002},         // 6001.5
      {60'000, 192'000, 11'520'000},
      {5'000, 0, 0},
      // 18446744073709551.615 s at 1 Hz: the fraction rounds up.
      {kLargest, 1, 18'446'744'073'709'552u},
      // 18446744073709551.615 s x 1000 frames: exactly the milliseconds.
      {kLargest, 1000, kLargest},
      {kLargest, 1001, kLargest},  // beyond 64 bits: the largest count
      {kLargest, 0xFFFFFFFFu, kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.milliseconds << " ms at " << c.rate << " Hz");
    EXPECT_EQ(frames_for_time(c.milliseconds, c.rate), c.frames);
  }
}

}  // namespace
