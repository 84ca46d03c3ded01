// The play-time clock and the progress lines.
#include "converter/play_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/converter/status_marker.h"

namespace converter {

namespace {

using test_text::kMarker;

// Steps a PlayClock one buffer at a time and compares its counters, then the progress lines made
// from it. reset_play_clock takes the frames per buffer and per second from the settings built
// here, and each advance adds one buffer to an accumulator that yields a second once it holds
// enough frames. At stereo mode 0 a buffer is a full second, so advances count seconds; at mode 3
// it is half a second, rounded down.
RunSettings settings_for(uint16_t frequency, uint8_t stereo) {
  RunSettings s;
  s.output_frequency = frequency;
  s.stereo_mode = static_cast<sid::StereoMode>(stereo);
  return s;
}

TEST(PlayClock, OddFrequencyInStereoCountsThroughTheAccumulator) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(22051, 3));
  EXPECT_EQ(clock.frames_per_buffer, 11025u);
  EXPECT_EQ(clock.frames_per_second, 22051u);
  struct Step {
    uint16_t elapsed;
    uint32_t accumulator;
  };
  // 11025 frames a buffer against 22051 frames a second.
  const Step steps[] = {{0, 11025}, {0, 22050}, {1, 11024}, {1, 22049}, {2, 11023}};
  // Half of 22051 is cut to 11025, so two buffers reach 22050, one frame short of a second. The
  // third makes 33075, which counts a second and leaves 33075 - 22051 = 11024.
  for (const Step& s : steps) {
    advance_play_clock(clock);
    EXPECT_EQ(clock.elapsed_seconds, s.elapsed);
    EXPECT_EQ(clock.accumulator, s.accumulator);
    EXPECT_EQ(clock.seconds, s.elapsed);
  }
}

TEST(PlayClock, HourAndDayBoundaries) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(4000, 0));
  for (int i = 0; i < 3599; ++i) advance_play_clock(clock);
  EXPECT_EQ(clock.hours, 0);
  EXPECT_EQ(clock.minutes, 59);
  EXPECT_EQ(clock.seconds, 59);
  advance_play_clock(clock);
  EXPECT_EQ(clock.hours, 1);
  EXPECT_EQ(clock.minutes, 0);
  EXPECT_EQ(clock.seconds, 0);
  EXPECT_EQ(clock.elapsed_seconds, 3600);
  EXPECT_EQ(clock.accumulator, 0u);
  // With the 3600 advances above, this makes 86399, one second short of a full day.
  for (int i = 0; i < 23 * 3600 - 1; ++i) advance_play_clock(clock);
  EXPECT_EQ(clock.hours, 23);
  EXPECT_EQ(clock.minutes, 59);
  EXPECT_EQ(clock.seconds, 59);
  advance_play_clock(clock);
  EXPECT_EQ(clock.hours, 0);  // wraps after 23
  EXPECT_EQ(clock.minutes, 0);
  EXPECT_EQ(clock.seconds, 0);
  // The day's wrap does not touch this counter, which overflows on its own at 65536 and so reads
  // 20864 here.
  EXPECT_EQ(clock.elapsed_seconds, 86400 % 65536);  // 16 bits
}

// A second reset clears the displayed time and takes the new buffer size, 8000 / 2 = 4000, but the
// two seconds already counted must survive it.
TEST(PlayClock, ResetKeepsElapsedSeconds) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(4000, 0));
  advance_play_clock(clock);
  advance_play_clock(clock);
  reset_play_clock(clock, settings_for(8000, 3));
  EXPECT_EQ(clock.elapsed_seconds, 2);
  EXPECT_EQ(clock.seconds, 0);
  EXPECT_EQ(clock.frames_per_buffer, 4000u);
}

// An advance before the first reset must be harmless and count no second.
TEST(PlayClock, NeverResetCountsNothing) {
  PlayClock clock;
  advance_play_clock(clock);
  EXPECT_EQ(clock.elapsed_seconds, 0);
}

TEST(Progress, LinesOfTheWorkedExamples) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(44100, 0));
  for (int i = 0; i < 60; ++i) advance_play_clock(clock);
  // The size is in whole units of 1024 bytes, rounded down: 60 s of 44100 one-byte frames plus 119
  // bytes are 2646119, or 2584.1 KB.
  EXPECT_EQ(progress_text(clock, 2646119), kMarker + " WAV playtime : 00:01:00 (h:m:s)\r\n" +
                                               kMarker + " WAV length   : 2584 KB\r\n");
  // The offset of "length" can come from a text with size 0, because the size is printed after
  // that word.
  EXPECT_EQ(progress_text(clock, 1323119).substr(progress_text(clock, 0).find("length")),
            "length   : 1292 KB\r\n");
  EXPECT_EQ(progress_text(clock, 0xFFFFFFFFu).substr(progress_text(clock, 0).find("length")),
            "length   : 4194303 KB\r\n");
}

TEST(Progress, RewrittenInPlaceOnATerminal) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(4000, 0));
  ProgressDisplay display;
  display.in_place = true;
  platform::StringOutput out;
  advance_play_clock(clock);
  show_progress(display, clock, 4119, out);
  const std::string first = "\x1b[2K" + kMarker + " WAV playtime : 00:00:01 (h:m:s)\r\n" +
                            "\x1b[2K" + kMarker + " WAV length   : 4 KB\r\n";
  EXPECT_EQ(out.text(), first);
  advance_play_clock(clock);
  show_progress(display, clock, 8119, out);
  // From the second call on, the cursor first goes up two lines, then each line is erased and
  // rewritten. 8119 bytes are 7.9 KB, shown as 7.
  EXPECT_EQ(out.text(), first + "\x1b[2A" + "\x1b[2K" + kMarker +
                            " WAV playtime : 00:00:02 (h:m:s)\r\n" + "\x1b[2K" + kMarker +
                            " WAV length   : 7 KB\r\n");
  end_progress(display, out);  // nothing more on a terminal
  // Both updates have equally long lines, so the only extra bytes are the four of the cursor-up
  // sequence.
  EXPECT_EQ(out.text().size(), first.size() * 2 + 4);
}

TEST(Progress, ElsewhereWrittenOnceWithoutControlSequences) {
  PlayClock clock;
  reset_play_clock(clock, settings_for(4000, 0));
  ProgressDisplay display;
  platform::StringOutput out;
  end_progress(display, out);  // nothing shown yet: an error before the first buffer
  EXPECT_EQ(out.text(), "");
  // Off a terminal, show_progress writes nothing; the lines appear at the end with the values of
  // the last call, 12119 bytes or 11 KB.
  for (uint32_t b = 1; b <= 3; ++b) {
    advance_play_clock(clock);
    show_progress(display, clock, 119 + b * 4000, out);
  }
  EXPECT_EQ(out.text(), "");
  end_progress(display, out);
  // A repeated end must not print the lines again.
  end_progress(display, out);
  EXPECT_EQ(out.text(), kMarker + " WAV playtime : 00:00:03 (h:m:s)\r\n" + kMarker +
                            " WAV length   : 11 KB\r\n");
}

}  // namespace

}  // namespace converter
