// The VIC-II's raster, interrupt and bad lines, advanced lazily (see vic.h).
#include "c64/complete/vic.h"

#include <algorithm>

namespace c64::complete {
namespace {

RasterPosition position_of(const Vic& vic, uint64_t cycle) {
  RasterPosition p;
  p.frame = cycle / vic.frame_length;
  const auto in_frame = static_cast<uint32_t>(cycle - p.frame * vic.frame_length);
  p.line = static_cast<uint16_t>(in_frame / vic.timing.cycles_per_line);
  p.cycle_in_line = static_cast<uint16_t>(in_frame % vic.timing.cycles_per_line);
  p.line_start = cycle - p.cycle_in_line;
  return p;
}

uint64_t frame_start(const Vic& vic, uint64_t frame) {
  return multiply_cycles(frame, vic.frame_length);
}

uint64_t line_start(const Vic& vic, uint64_t frame, uint16_t line) {
  return add_cycles(frame_start(vic, frame), uint64_t{line} * vic.timing.cycles_per_line);
}

/// The cycle at which the compare line matches in `frame`, or kNever.
uint64_t match_cycle(const Vic& vic, uint64_t frame) {
  if (vic.compare_line >= vic.timing.lines) return kNever;
  return add_cycles(line_start(vic, frame, vic.compare_line), vic.compare_line == 0 ? 1 : 0);
}

uint64_t next_match_after(const Vic& vic, uint64_t cycle) {
  const uint64_t frame = cycle / vic.frame_length;
  const uint64_t here = match_cycle(vic, frame);
  if (here == kNever || here > cycle) return here;
  return match_cycle(vic, frame + 1);
}

void raise(Vic& vic, uint8_t source, uint64_t cycle) {
  vic.flags |= source;
  if ((vic.flags & vic.enabled) != 0 && vic.line_low_from == kNever) vic.line_low_from = cycle;
}

// ---------------------------------------------------------------------------
// Bad lines.

bool display_enabled(const Vic& vic) {
  return (vic.registers[vic_register::kControl1] & kVicDisplayEnable) != 0;
}

/// Bad lines are on in `frame`: DEN was set in a cycle of its line $30.
/// A line $30 that began after the last $D011 write saw the DEN of now.
bool frame_has_bad_lines(const Vic& vic, uint64_t frame) {
  if (line_start(vic, frame, kFirstBadLine) > vic.control_written) return display_enabled(vic);
  return vic.bad_line_frame == frame;
}

bool is_bad_line(const Vic& vic, uint64_t frame, uint16_t line) {
  const uint8_t y_scroll = vic.registers[vic_register::kControl1] & kVicYScroll;
  return line >= kFirstBadLine && line <= kLastBadLine && (line & kVicYScroll) == y_scroll &&
         frame_has_bad_lines(vic, frame);
}

struct Window {
  uint64_t from = kNever;
  uint64_t to = kNever;
};

/// The window of a bad line that starts at `start`: BA low from cycle 11
/// of the line, but not before the cycle after the last $D011 write.
Window bad_line_window(const Vic& vic, uint64_t start) {
  Window w;
  w.from = std::max(add_cycles(start, kBadLineBusFirst), add_cycles(vic.control_written, 1));
  w.to = add_cycles(start, kBadLineBusLast);
  if (w.from > w.to) return {};
  return w;
}

/// The first window that ends at or after `cycle`.
Window next_window(Vic& vic, uint64_t cycle) {
  const RasterPosition p = raster_position(vic, cycle);
  if (is_bad_line(vic, p.frame, p.line)) {
    const Window w = bad_line_window(vic, p.line_start);
    if (w.to != kNever && w.to >= cycle) return w;
  }
  const uint8_t y_scroll = vic.registers[vic_register::kControl1] & kVicYScroll;
  // The next line of this frame whose low bits are YSCROLL.
  uint16_t line = std::max<uint16_t>(static_cast<uint16_t>(p.line + 1), kFirstBadLine);
  line = static_cast<uint16_t>(line + ((y_scroll - line) & kVicYScroll));
  if (line <= kLastBadLine && frame_has_bad_lines(vic, p.frame)) {
    return bad_line_window(vic, line_start(vic, p.frame, line));
  }
  // Later frames begin after the last write: DEN as it is now decides.
  if (!display_enabled(vic) || p.frame == kNever / vic.frame_length) return {};
  return bad_line_window(vic, line_start(vic, p.frame + 1, kFirstBadLine + y_scroll));
}

void plan_hold(Vic& vic, uint64_t cycle) {
  const Window w = next_window(vic, cycle);
  vic.hold_from = w.from;
  vic.hold_to = w.to;
}

/// Before a $D011 write at `cycle`: a line $30 that began since the last
/// write saw the DEN that held until now.
void settle_bad_line_frame(Vic& vic, uint64_t cycle) {
  const RasterPosition p = raster_position(vic, cycle);
  const uint64_t start = line_start(vic, p.frame, kFirstBadLine);
  if (start <= cycle && start > vic.control_written && display_enabled(vic)) {
    vic.bad_line_frame = p.frame;
  }
}

/// After a write that changed the compare line from `old_line`: the flag is
/// set if the compare line now equals the current line.
void compare_written(Vic& vic, uint16_t old_line, uint64_t cycle) {
  const uint16_t line = raster_position(vic, cycle).line;
  if (vic.compare_line == line && old_line != line) raise(vic, vic_interrupt::kRaster, cycle);
}

}  // namespace

void reset_vic(Vic& vic, c64::VideoStandard standard) {
  vic = Vic{};
  vic.timing = vic_timing(standard);
  vic.frame_length = frame_cycles(vic.timing);
  vic.cached = position_of(vic, 0);
  plan_hold(vic, 0);
}

RasterPosition raster_position(Vic& vic, uint64_t cycle) {
  RasterPosition& c = vic.cached;
  if (cycle >= c.line_start) {
    const uint64_t into = cycle - c.line_start;
    if (into < vic.timing.cycles_per_line) {
      c.cycle_in_line = static_cast<uint16_t>(into);
      return c;
    }
    const uint64_t two_lines = 2 * uint64_t{vic.timing.cycles_per_line};
    if (into < two_lines && c.line_start <= kNever - two_lines) {
      c.line_start += vic.timing.cycles_per_line;
      c.cycle_in_line = static_cast<uint16_t>(into - vic.timing.cycles_per_line);
      if (++c.line == vic.timing.lines) {
        c.line = 0;
        ++c.frame;
      }
      return c;
    }
  }
  c = position_of(vic, cycle);
  return c;
}

void advance_vic(Vic& vic, uint64_t cycle) {
  if (cycle <= vic.now) return;
  if ((vic.flags & vic_interrupt::kRaster) == 0) {
    const uint64_t match = next_match_after(vic, vic.now);
    if (match <= cycle) raise(vic, vic_interrupt::kRaster, match);
  }
  vic.now = cycle;
}

uint8_t vic_read(Vic& vic, uint8_t reg, uint64_t cycle) {
  reg &= vic_register::kSpacing - 1;
  advance_vic(vic, cycle);
  const uint8_t value = vic.registers[reg];
  switch (reg) {
    case vic_register::kControl1: {
      const uint16_t line = raster_position(vic, vic.now).line;
      return static_cast<uint8_t>((value & ~kVicRasterBit8) | ((line >> 1) & kVicRasterBit8));
    }
    case vic_register::kRaster:
      return static_cast<uint8_t>(raster_position(vic, vic.now).line & 0xFF);
    case vic_register::kLightPenX:
    case vic_register::kLightPenY:
    case vic_register::kSpriteCollision:
    case vic_register::kBackgroundCollision: return 0;
    case vic_register::kControl2: return value | 0xC0;
    case vic_register::kMemoryPointers: return value | 0x01;
    case vic_register::kInterrupt:
      return static_cast<uint8_t>(vic.flags | 0x70 |
                                  ((vic.flags & vic.enabled) != 0 ? vic_interrupt::kLine : 0));
    case vic_register::kInterruptEnable: return vic.enabled | 0xF0;
    default:
      if (reg > vic_register::kLastColour) return 0xFF;
      if (reg >= vic_register::kFirstColour) return value | 0xF0;
      return value;
  }
}

void vic_write(Vic& vic, uint8_t reg, uint8_t value, uint64_t cycle) {
  reg &= vic_register::kSpacing - 1;
  advance_vic(vic, cycle);
  const uint64_t now = vic.now;
  switch (reg) {
    case vic_register::kControl1: {
      settle_bad_line_frame(vic, now);
      const uint16_t old_line = vic.compare_line;
      vic.registers[reg] = value;
      vic.compare_line =
          static_cast<uint16_t>((vic.compare_line & 0xFF) | (value & kVicRasterBit8) << 1);
      compare_written(vic, old_line, now);
      // DEN set by this write counts for line $30 if the line still has a
      // cycle to see it.
      const RasterPosition p = raster_position(vic, now);
      if (p.line == kFirstBadLine && p.cycle_in_line + 1u < vic.timing.cycles_per_line &&
          display_enabled(vic)) {
        vic.bad_line_frame = p.frame;
      }
      vic.control_written = now;
      plan_hold(vic, add_cycles(now, 1));
      break;
    }
    case vic_register::kRaster: {
      const uint16_t old_line = vic.compare_line;
      vic.registers[reg] = value;
      vic.compare_line = static_cast<uint16_t>((vic.compare_line & 0x100) | value);
      compare_written(vic, old_line, now);
      break;
    }
    case vic_register::kLightPenX:
    case vic_register::kLightPenY:
    case vic_register::kSpriteCollision:
    case vic_register::kBackgroundCollision: break;
    case vic_register::kInterrupt:
      vic.flags = static_cast<uint8_t>(vic.flags & ~(value & vic_interrupt::kSources));
      if ((vic.flags & vic.enabled) == 0) vic.line_low_from = kNever;
      break;
    case vic_register::kInterruptEnable:
      vic.registers[reg] = value;
      vic.enabled = value & vic_interrupt::kSources;
      if ((vic.flags & vic.enabled) == 0) {
        vic.line_low_from = kNever;
      } else if (vic.line_low_from == kNever) {
        vic.line_low_from = now;
      }
      break;
    default:
      if (reg < vic_register::kCount) vic.registers[reg] = value;
      break;
  }
}

uint64_t vic_hold_read(Vic& vic, uint64_t cycle) {
  // A window already passed gives way to the one ahead of the read, which
  // may hold it.
  if (cycle > vic.hold_to) plan_hold(vic, cycle);
  if (cycle >= vic.hold_from) {
    cycle = vic.hold_to + 1;
    plan_hold(vic, cycle);
  }
  return cycle;
}

uint64_t vic_next_event(const Vic& vic) {
  if ((vic.flags & vic_interrupt::kRaster) != 0) return kNever;
  return next_match_after(vic, vic.now);
}

uint64_t vic_line_low_from(const Vic& vic) {
  if (vic.line_low_from != kNever) return vic.line_low_from;
  if ((vic.enabled & vic_interrupt::kRaster) == 0) return kNever;
  return vic_next_event(vic);
}

}  // namespace c64::complete
