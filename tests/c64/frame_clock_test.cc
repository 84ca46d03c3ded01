// Tests of the rule that places output frames in the clock's cycles
// (c64/frame_clock.h), against the plain product and quotient and against
// a search for the frame, for the C64's clocks at the output rates.
#include "c64/frame_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "c64/c64_clock.h"

namespace c64 {
namespace {

struct Clocking {
  uint32_t clock;
  uint32_t rate;
};
constexpr Clocking kClockings[] = {{kPalCpuClock, 48000}, {kPalCpuClock, 44100},
                                   {kNtscCpuClock, 8000}, {kNtscCpuClock, 192000},
                                   {kPalCpuClock, 22050}, {4000000, 96000}};

TEST(FrameClock, FrameStartIsTheFloorOfFramesTimesClockOverRate) {
  for (const Clocking& c : kClockings) {
    SCOPED_TRACE(c.rate);
    // Within a few seconds the product fits in 64 bits.
    for (const uint64_t frame :
         {0ull, 1ull, 2ull, 957ull, 958ull, 47999ull, 48000ull, 48001ull, 123457ull, 1000000ull}) {
      EXPECT_EQ(frame_start_cycle(frame, c.clock, c.rate), frame * c.clock / c.rate) << frame;
    }
    // 99 hours at the rate: the whole seconds taken apart keep it exact.
    const uint64_t seconds = 99ull * 3600;
    EXPECT_EQ(frame_start_cycle(seconds * c.rate + 1, c.clock, c.rate),
              seconds * c.clock + c.clock / c.rate);
  }
}

TEST(FrameClock, LastFrameAtOrBeforeACycleIsTheLargestThatStartsThere) {
  for (const Clocking& c : kClockings) {
    SCOPED_TRACE(c.rate);
    // Walk the frames: every cycle from one frame's start to the cycle
    // before the next one's belongs to that frame.
    uint64_t frame = 0;
    for (uint64_t cycle = 0; cycle < 5000; ++cycle) {
      while ((frame + 1) * c.clock / c.rate <= cycle) ++frame;
      ASSERT_EQ(last_frame_at_or_before(cycle, c.clock, c.rate), frame) << cycle;
    }
    const uint64_t late = 3'000'000'000ull;
    const uint64_t found = last_frame_at_or_before(late, c.clock, c.rate);
    EXPECT_LE(frame_start_cycle(found, c.clock, c.rate), late);
    EXPECT_GT(frame_start_cycle(found + 1, c.clock, c.rate), late);
  }
}

}  // namespace
}  // namespace c64
