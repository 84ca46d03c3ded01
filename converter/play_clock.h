// The play-time clock, which decides when enough seconds are written, and
// the two progress lines shown while rendering.
//
// On a terminal that can move its cursor the progress lines are rewritten
// in place after every buffer. Anywhere else (a pipe, a file, TERM=dumb) no
// control sequence is ever written: the lines are held back and written
// once by end_progress, after the last buffer or just before an error
// message.
#pragma once

#include <cstdint>
#include <string>

#include "converter/run_settings.h"
#include "platform/console.h"

namespace converter {

/// Counts the frames written as whole seconds and as h:m:s for display.
struct PlayClock {
  /// Frames of one buffer: output_frequency in mono, half of it (rounded
  /// down) in stereo.
  uint32_t frames_per_buffer = 0;
  uint32_t frames_per_second = 0;
  /// Frames written that do not yet make a whole second.
  uint32_t accumulator = 0;
  /// Whole seconds written; not touched by reset_play_clock.
  uint16_t elapsed_seconds = 0;
  uint8_t hours = 0;    ///< 0..23, wrapping to 0 after 23
  uint8_t minutes = 0;  ///< 0..59
  uint8_t seconds = 0;  ///< 0..59
};

/// Takes the frame counts from the settings and clears the accumulator and
/// the display time (elapsed_seconds stays).
void reset_play_clock(PlayClock& clock, const RunSettings& settings);
/// Accounts for one written buffer of frames_per_buffer frames.
void advance_play_clock(PlayClock& clock);
/// Accounts for `frames` written frames (the short last buffer of an exact
/// play time).
void advance_play_clock(PlayClock& clock, uint32_t frames);

/// The two progress lines: play time (h:m:s) and the length in KB the file
/// would have if it were finished now (a FLAC file: its bytes so far). CR
/// LF endings. They name the file's form: "WAV playtime", "WAV length" (the
/// designed lines), or "FLAC playtime", "FLAC length".
std::string progress_text(const PlayClock& clock, uint64_t size,
                          OutputFormat format = OutputFormat::kWav);

/// Where the progress lines stand. The driver makes one per run with
/// in_place = platform::Terminal::rewrites_in_place(), calls show_progress
/// after every buffer and end_progress after the last buffer, or before its
/// error message on an error ending.
struct ProgressDisplay {
  /// Rewrite the lines in place with cursor movement (platform::Terminal
  /// rewrites_in_place()); false: write them once at the end.
  bool in_place = false;
  /// The lines are on the screen (in place) and are to be overwritten next.
  bool lines_on_screen = false;
  /// The latest lines, not yet written (not in place).
  std::string held_lines;
  /// The form of the file the lines describe.
  OutputFormat format = OutputFormat::kWav;
};

/// Shows the progress after one buffer: rewrites the two lines in place, or
/// keeps them for end_progress.
void show_progress(ProgressDisplay& display, const PlayClock& clock, uint64_t size,
                   platform::TextOutput& out);
/// Writes the held-back lines, if any (once). Call it after the last
/// buffer and before any error message once show_progress has run; does
/// nothing in place or when nothing was shown.
void end_progress(ProgressDisplay& display, platform::TextOutput& out);

}  // namespace converter
