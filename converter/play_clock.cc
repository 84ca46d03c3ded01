// The play-time clock and the progress lines.
#include "converter/play_clock.h"

#include "platform/terminal.h"

namespace converter {

void reset_play_clock(PlayClock& clock, const RunSettings& settings) {
  clock.frames_per_second = output_rate(settings);
  clock.frames_per_buffer = frames_per_buffer(settings);
  clock.accumulator = 0;
  clock.hours = 0;
  clock.minutes = 0;
  clock.seconds = 0;
}

void advance_play_clock(PlayClock& clock) {
  advance_play_clock(clock, clock.frames_per_buffer);
}

void advance_play_clock(PlayClock& clock, uint32_t frames) {
  if (clock.frames_per_second == 0) return;  // a clock that was never reset counts nothing
  clock.accumulator += frames;
  while (clock.accumulator >= clock.frames_per_second) {
    clock.accumulator -= clock.frames_per_second;
    clock.elapsed_seconds = static_cast<uint16_t>(clock.elapsed_seconds + 1u);
    if (++clock.seconds == 60) {
      clock.seconds = 0;
      if (++clock.minutes == 60) {
        clock.minutes = 0;
        if (++clock.hours == 24) clock.hours = 0;
      }
    }
  }
}

std::string progress_text(const PlayClock& clock, uint64_t size, OutputFormat format) {
  // The labels keep the colons in one column.
  const bool flac = format == OutputFormat::kFlac;
  std::string text(platform::kStatusMarker);
  text +=
      platform::format(" %s: %02d:%02d:%02d (h:m:s)\r\n", flac ? "FLAC playtime" : "WAV playtime ",
                       clock.hours, clock.minutes, clock.seconds);
  text += platform::kStatusMarker;
  text += platform::format(" %s: %llu KB\r\n", flac ? "FLAC length  " : "WAV length   ",
                           static_cast<unsigned long long>(size / 1024u));
  return text;
}

void show_progress(ProgressDisplay& display, const PlayClock& clock, uint64_t size,
                   platform::TextOutput& out) {
  const std::string lines = progress_text(clock, size, display.format);
  if (!display.in_place) {
    display.held_lines = lines;
    return;
  }
  // Each line ends with CR LF, so the cursor stands at the start of the
  // line below the second one: go up two lines and overwrite both.
  std::string text;
  if (display.lines_on_screen) text += platform::kCursorUpTwoLines;
  const size_t first_end = lines.find('\n') + 1;
  text += platform::kClearLine;
  text.append(lines, 0, first_end);
  text += platform::kClearLine;
  text.append(lines, first_end, std::string::npos);
  out.write(text);
  display.lines_on_screen = true;
}

void end_progress(ProgressDisplay& display, platform::TextOutput& out) {
  if (display.in_place || display.held_lines.empty()) return;
  out.write(display.held_lines);
  display.held_lines.clear();
}

}  // namespace converter
