// Tests of the VIC-II's timing: the raster counter of the PAL 6569 (312
// lines of 63 cycles, 19,656 cycles a frame) and the NTSC 6567R8 (263 of
// 65, 17,095), the raster compare interrupt, $D019/$D01A, the registers'
// read-back, and the bad lines that hold the processor's reads (BA low
// from cycle 11 of the line, counted from 0, to cycle 53; reads go on at
// 54; so a read in the window loses 54 - its cycle).
#include "c64/complete/vic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace c64::complete {
namespace {

namespace reg = vic_register;

struct Standard {
  c64::VideoStandard standard;
  uint64_t lines;
  uint64_t cycles_per_line;
  uint64_t frame;  // published cycles per frame
};
constexpr Standard kPal{c64::VideoStandard::kPal, 312, 63, 19656};
constexpr Standard kNtsc{c64::VideoStandard::kNtsc, 263, 65, 17095};

Vic fresh_vic(const Standard& s) {
  Vic vic;
  reset_vic(vic, s.standard);
  return vic;
}

/// A read cycle as the bus makes it: held through a window it falls in.
uint64_t read_cycle(Vic& vic, uint64_t cycle) {
  return cycle >= vic.hold_from ? vic_hold_read(vic, cycle) : cycle;
}

TEST(VicRaster, FrameIsLinesTimesCyclesPerLine) {
  EXPECT_EQ(frame_cycles(vic_timing(c64::VideoStandard::kPal)), kPal.frame);
  EXPECT_EQ(frame_cycles(vic_timing(c64::VideoStandard::kNtsc)), kNtsc.frame);
}

TEST(VicRaster, CounterShowsTheLineOfEachCycle) {
  struct Case {
    const Standard* standard;
    uint64_t cycle;
    uint16_t line;
  };
  const Case cases[] = {
      {&kPal, 0, 0},          {&kPal, 62, 0},
      {&kPal, 63, 1},         {&kPal, 3023, 47},
      {&kPal, 3024, 0x30},    {&kPal, 16127, 255},
      {&kPal, 16128, 256},    {&kPal, 19593, 311},
      {&kPal, 19655, 311},    {&kPal, 19656, 0},
      {&kPal, 19656 + 63, 1}, {&kPal, 19656 * 1000 + 63 * 200, 200},
      {&kNtsc, 64, 0},        {&kNtsc, 65, 1},
      {&kNtsc, 16640, 256},   {&kNtsc, 17029, 261},
      {&kNtsc, 17030, 262},   {&kNtsc, 17094, 262},
      {&kNtsc, 17095, 0},     {&kNtsc, 17095 * 7 + 65 * 262 + 64, 262},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    Vic vic = fresh_vic(*c.standard);
    vic_write(vic, reg::kControl1, 0x1B, 0);
    EXPECT_EQ(vic_read(vic, reg::kRaster, c.cycle), c.line & 0xFF);
    EXPECT_EQ(vic_read(vic, reg::kControl1, c.cycle), ((c.line & 0x100) != 0 ? 0x80 : 0) | 0x1B);
    EXPECT_EQ(raster_position(vic, c.cycle).cycle_in_line, c.cycle % c.standard->cycles_per_line);
  }
}

TEST(VicRaster, CounterReadsInOrderAcrossFrames) {
  // The same lines whether looked up one line after another or far apart.
  Vic vic = fresh_vic(kPal);
  for (uint64_t cycle = 0; cycle < 3 * kPal.frame; cycle += 7) {
    const uint64_t line = cycle % kPal.frame / kPal.cycles_per_line;
    ASSERT_EQ(raster_position(vic, cycle).line, line) << cycle;
  }
}

TEST(VicInterrupt, RasterCompareFlagsItsLineOncePerFrame) {
  struct Case {
    const Standard* standard;
    uint16_t line;
  };
  const Case cases[] = {{&kPal, 0},   {&kPal, 5},  {&kPal, 100},  {&kPal, 255},  {&kPal, 256},
                        {&kPal, 311}, {&kNtsc, 0}, {&kNtsc, 100}, {&kNtsc, 256}, {&kNtsc, 262}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Standard& s = *c.standard;
    Vic vic = fresh_vic(s);
    // Set up in line 7 of frame 0.
    vic_write(vic, reg::kRaster, static_cast<uint8_t>(c.line), 500);
    vic_write(vic, reg::kControl1, static_cast<uint8_t>(0x1B | (c.line >> 8) << 7), 501);
    vic_write(vic, reg::kInterrupt, 0x0F, 502);
    vic_write(vic, reg::kInterruptEnable, vic_interrupt::kRaster, 503);
    // At the start of the line; line 0 one cycle later.
    const uint64_t in_frame = c.line * s.cycles_per_line + (c.line == 0 ? 1 : 0);
    const uint64_t first = (c.line > 7 ? 0 : s.frame) + in_frame;
    EXPECT_EQ(vic_line_low_from(vic), first);
    EXPECT_EQ(vic_next_event(vic), first);
    EXPECT_EQ(vic_read(vic, reg::kInterrupt, first - 1), 0x70);
    EXPECT_EQ(vic_read(vic, reg::kInterrupt, first),
              0x70 | vic_interrupt::kLine | vic_interrupt::kRaster);
    EXPECT_EQ(vic.line_low_from, first);
    vic_write(vic, reg::kInterrupt, vic_interrupt::kRaster, first + 10);
    EXPECT_EQ(vic.line_low_from, kNever);
    // One frame later: 19,656 cycles on PAL, 17,095 on NTSC.
    EXPECT_EQ(vic_line_low_from(vic), first + s.frame);
  }
}

TEST(VicInterrupt, CompareLineBeyondTheFrameNeverMatches) {
  Vic vic = fresh_vic(kNtsc);
  vic_write(vic, reg::kRaster, 0x37, 500);
  vic_write(vic, reg::kControl1, 0x9B, 501);  // line $137 = 311
  vic_write(vic, reg::kInterrupt, 0x0F, 502);
  vic_write(vic, reg::kInterruptEnable, vic_interrupt::kRaster, 503);
  EXPECT_EQ(vic_line_low_from(vic), kNever);
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, 10 * kNtsc.frame), 0x70);
}

TEST(VicInterrupt, WritingTheCurrentLineAsCompareSetsTheFlagAtOnce) {
  Vic vic = fresh_vic(kPal);
  vic_write(vic, reg::kInterrupt, 0x0F, 2);  // the power-on compare line 0 matched at 1
  vic_write(vic, reg::kInterruptEnable, vic_interrupt::kRaster, 3);
  const uint64_t at = 40 * kPal.cycles_per_line + 20;  // line 40
  vic_write(vic, reg::kRaster, 40, at);
  EXPECT_EQ(vic.line_low_from, at);
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, at + 1), 0xF1);
  vic_write(vic, reg::kInterrupt, vic_interrupt::kRaster, at + 2);
  // The same value again in the same line: no new match.
  vic_write(vic, reg::kRaster, 40, at + 3);
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, at + 4), 0x70);
  EXPECT_EQ(vic_line_low_from(vic), 40 * kPal.cycles_per_line + kPal.frame);
}

TEST(VicInterrupt, OutputFollowsFlagAndEnable) {
  Vic vic = fresh_vic(kPal);
  vic_write(vic, reg::kInterrupt, 0x0F, 2);
  vic_write(vic, reg::kRaster, 10, 3);
  const uint64_t match = 10 * kPal.cycles_per_line;
  advance_vic(vic, match + 5);
  // Flagged but not enabled: bit 7 clear, the output high.
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, match + 5), 0x71);
  EXPECT_EQ(vic_line_low_from(vic), kNever);
  vic_write(vic, reg::kInterruptEnable, vic_interrupt::kRaster, match + 10);
  EXPECT_EQ(vic_line_low_from(vic), match + 10);
  EXPECT_EQ(vic_read(vic, reg::kInterruptEnable, match + 11), 0xF1);
  vic_write(vic, reg::kInterruptEnable, 0, match + 12);
  EXPECT_EQ(vic_line_low_from(vic), kNever);
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, match + 13), 0x71);
  vic_write(vic, reg::kInterrupt, vic_interrupt::kRaster, match + 14);
  EXPECT_EQ(vic_read(vic, reg::kInterrupt, match + 15), 0x70);
}

TEST(VicRegisters, ReadBackAsLatchesWithTheirUnusedBits) {
  struct Case {
    uint8_t reg;
    uint8_t written;
    uint8_t read;
  };
  const Case cases[] = {
      {0x00, 0x5A, 0x5A},
      {0x0F, 0xA5, 0xA5},
      {0x10, 0x81, 0x81},
      {0x15, 0xFF, 0xFF},
      {0x16, 0x08, 0xC8},
      {0x17, 0x12, 0x12},
      {0x18, 0x14, 0x15},
      {0x1A, 0x01, 0xF1},
      {0x1B, 0x34, 0x34},
      {0x1C, 0x56, 0x56},
      {0x1D, 0x78, 0x78},
      {0x20, 0x05, 0xF5},
      {0x21, 0xA6, 0xF6},
      {0x2E, 0x0F, 0xFF},
      {0x13, 0x55, 0x00},
      {0x14, 0x55, 0x00},
      {0x1E, 0x55, 0x00},
      {0x1F, 0x55, 0x00},
      {0x2F, 0x00, 0xFF},
      {0x3F, 0x00, 0xFF},
      // Mirrors every 64 bytes: the low 6 bits select the register.
      {0x60, 0x03, 0xF3},
      {0x40 | 0x15, 0x42, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.reg});
    Vic vic = fresh_vic(kPal);
    vic_write(vic, c.reg, c.written, 100);
    EXPECT_EQ(vic_read(vic, c.reg, 101), c.read);
    EXPECT_EQ(vic_read(vic, static_cast<uint8_t>(c.reg & 0x3F), 102), c.read);
  }
}

// ---------------------------------------------------------------------------
// Bad lines.

TEST(VicBadLines, ReadInTheWindowWaitsForItsEnd) {
  struct Case {
    const Standard* standard;
    uint16_t cycle_in_line;
    uint16_t lost;
  };
  const Case cases[] = {
      {&kPal, 0, 0},    {&kPal, 10, 0},  {&kPal, 11, 43}, {&kPal, 12, 42},
      {&kPal, 13, 41},  {&kPal, 14, 40}, {&kPal, 40, 14}, {&kPal, 53, 1},
      {&kPal, 54, 0},   {&kPal, 62, 0},  {&kNtsc, 10, 0}, {&kNtsc, 11, 43},
      {&kNtsc, 14, 40}, {&kNtsc, 53, 1}, {&kNtsc, 54, 0}, {&kNtsc, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle_in_line);
    const Standard& s = *c.standard;
    Vic vic = fresh_vic(s);
    vic_write(vic, reg::kControl1, 0x1B, 10);  // DEN, YSCROLL 3: line $33 is a bad line
    const uint64_t line_start = 0x33 * s.cycles_per_line;
    const uint64_t at = line_start + c.cycle_in_line;
    EXPECT_EQ(read_cycle(vic, at), at + c.lost);
  }
}

TEST(VicBadLines, EveryEighthLineFrom0x30To0xF7CostsItsCycles) {
  // A processor that reads in every cycle loses 43 cycles in each of the
  // 25 bad lines of a frame, and the windows lie in the lines whose low
  // bits are YSCROLL.
  for (const Standard* s : {&kPal, &kNtsc}) {
    for (uint8_t y_scroll = 0; y_scroll < 8; ++y_scroll) {
      SCOPED_TRACE(int{y_scroll});
      Vic vic = fresh_vic(*s);
      vic_write(vic, reg::kControl1, static_cast<uint8_t>(0x18 | y_scroll), 0);
      std::vector<uint64_t> held_lines;
      uint64_t lost = 0;
      for (uint64_t cycle = 1; cycle < s->frame;) {
        const uint64_t done = read_cycle(vic, cycle);
        if (done != cycle) held_lines.push_back(cycle / s->cycles_per_line);
        lost += done - cycle;
        cycle = done + 1;
      }
      std::vector<uint64_t> expected;
      for (uint64_t line = 0x30 + y_scroll; line <= 0xF7; line += 8) expected.push_back(line);
      EXPECT_EQ(held_lines, expected);
      EXPECT_EQ(lost, 25u * 43u);
    }
  }
}

TEST(VicBadLines, NoneWithoutDisplayEnableOnLine0x30) {
  // DEN off: no window at all.
  Vic off = fresh_vic(kPal);
  vic_write(off, reg::kControl1, 0x0B, 10);
  EXPECT_EQ(off.hold_from, kNever);
  // DEN set after line $30 of frame 0: bad lines come back in frame 1.
  Vic late = fresh_vic(kPal);
  vic_write(late, reg::kControl1, 0x0B, 10);
  vic_write(late, reg::kControl1, 0x1B, 0x31 * kPal.cycles_per_line + 5);
  EXPECT_EQ(late.hold_from, kPal.frame + 0x33 * kPal.cycles_per_line + 11);
  // DEN cleared after line $30 began with it set: bad lines stay on for the
  // rest of the frame, and are gone in the next.
  Vic cleared = fresh_vic(kPal);
  vic_write(cleared, reg::kControl1, 0x1B, 10);
  vic_write(cleared, reg::kControl1, 0x0B, 0x30 * kPal.cycles_per_line + 20);
  EXPECT_EQ(cleared.hold_from, 0x33 * kPal.cycles_per_line + 11);
  const uint64_t after_last = 0xF3 * kPal.cycles_per_line + 54;
  EXPECT_EQ(read_cycle(cleared, 0xF3 * kPal.cycles_per_line + 20), after_last);
  EXPECT_EQ(cleared.hold_from, kNever);
}

TEST(VicBadLines, WriteThatMakesTheCurrentLineBadHoldsFromTheNextCycle) {
  struct Case {
    uint16_t write_cycle;  // in line $40, whose low bits are 0
    uint64_t hold_from;    // in the line; 0: no window in the line
  };
  const Case cases[] = {{2, 11}, {10, 11}, {11, 12}, {30, 31}, {52, 53}, {53, 0}, {60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write_cycle);
    Vic vic = fresh_vic(kPal);
    vic_write(vic, reg::kControl1, 0x1B, 10);  // YSCROLL 3
    const uint64_t line_start = 0x40 * kPal.cycles_per_line;
    vic_write(vic, reg::kControl1, 0x18, line_start + c.write_cycle);  // YSCROLL 0
    const uint64_t expected =
        c.hold_from != 0 ? line_start + c.hold_from : (0x48 * kPal.cycles_per_line + 11);
    EXPECT_EQ(vic.hold_from, expected);
    if (c.hold_from != 0) {
      EXPECT_EQ(vic.hold_to, line_start + 53);
    }
  }
}

TEST(VicBadLines, DisplayEnabledDuringLine0x30CountsForItsFrame) {
  // YSCROLL 0: line $30 itself is a bad line once DEN is set in it.
  Vic vic = fresh_vic(kPal);
  vic_write(vic, reg::kControl1, 0x08, 10);
  const uint64_t line_start = 0x30 * kPal.cycles_per_line;
  vic_write(vic, reg::kControl1, 0x18, line_start + 20);
  EXPECT_EQ(vic.hold_from, line_start + 21);
  EXPECT_EQ(read_cycle(vic, line_start + 21), line_start + 54);
  EXPECT_EQ(vic.hold_from, 0x38 * kPal.cycles_per_line + 11);
}

TEST(VicBadLines, WriteThatEndsTheBadLineFreesTheRestOfIt) {
  Vic vic = fresh_vic(kPal);
  vic_write(vic, reg::kControl1, 0x1B, 10);
  const uint64_t line_start = 0x33 * kPal.cycles_per_line;
  // A write in the window's first cycles (the processor's writes go on
  // while BA is low) changes YSCROLL away from the line.
  vic_write(vic, reg::kControl1, 0x1C, line_start + 12);
  EXPECT_EQ(read_cycle(vic, line_start + 14), line_start + 14);
  EXPECT_EQ(vic.hold_from, 0x34 * kPal.cycles_per_line + 11);
}

}  // namespace
}  // namespace c64::complete
