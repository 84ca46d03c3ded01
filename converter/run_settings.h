// The converter's run settings and its command line: the options read into
// one RunSettings record, the input name as typed and the output name
// derived from it. Written once before the conversion starts, read-only
// afterwards (the driver, the WAV writer and the synthesizer read it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "c64/c64_clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "sid/stereo_mode.h"

namespace converter {

/// Lowest and highest output sample rate in Hz.
inline constexpr uint16_t kLowestOutputFrequency = 4000;
inline constexpr uint16_t kHighestOutputFrequency = 44100;

/// Everything the options choose for the one run of the process.
struct RunSettings {
  /// Output sample rate in Hz; 4000..44100 once set_output_frequency stored it.
  uint16_t output_frequency = 22050;
  /// Seconds of sound to write (at least one buffer is always written).
  uint16_t play_seconds = 60;
  /// 0: the tune's own start song; n >= 1: song n.
  uint16_t song_choice = 0;
  /// kNtsc: NTSC C64 cycle speed (-n).
  c64::VideoStandard video_standard = c64::VideoStandard::kPal;
  /// Mono, or stereo with single-channel (-st) or quality (-s) panning.
  sid::StereoMode stereo_mode = sid::StereoMode::kMono;
  /// Bit v set (v = 0..3): voice v + 1 is muted.
  uint8_t mute_mask = 0;
};

/// Clamps f to 4000..44100, stores it in output_frequency and returns the
/// stored value.
uint16_t set_output_frequency(RunSettings& settings, uint16_t f);

/// Frames of one output buffer: output_frequency in mono, half of it
/// (rounded down) in stereo. The driver fills buffers of this many frames,
/// the WAV writer and the play clock count them.
uint32_t frames_per_buffer(const RunSettings& settings);

/// What the command line asks for, as parse_command_line leaves it.
struct CommandLine {
  RunSettings settings;
  /// The input name exactly as typed.
  std::string input_name;
  /// The output name as typed, or derived from the input name.
  std::string output_name;
};

/// How reading the command line ended.
enum class ParseResult {
  kConvert,     ///< settings complete: print them and convert
  kShowSyntax,  ///< no input, a third positional argument, -h, -? or an unknown option
};

/// Reads the arguments (program name excluded) from the first to the last.
/// An argument beginning with '-' is an option; one beginning with '/' is
/// an option too unless it contains another '/' or names an existing
/// regular file (an absolute path; `files` answers that). The first "--"
/// ends the options: every argument after it is positional. Other
/// arguments (the empty one too) are positional: input, output, and a
/// third one shows the syntax. The
/// NTSC note of -n is written to `out` at once, for each -n. Stops at the
/// first argument that shows the syntax. On kConvert, `line` holds the
/// settings with the frequency applied, the mute bits and play time stored,
/// and the output name (derived when none was typed).
ParseResult parse_command_line(const std::vector<std::string>& arguments, platform::TextOutput& out,
                               platform::FileSystem& files, CommandLine& line);

/// The number an option carries from its third character on, read as atol
/// reads it (blanks, a sign, decimal digits up to the first other
/// character; none give 0), reduced to its low 16 bits: the exact value
/// modulo 65536, a minus sign negating modulo 65536. Defined for any
/// length of digit string.
uint16_t option_number(std::string_view argument);

/// The output name for a typed input name: its directory and base name as
/// typed, followed by ".wav".
std::string derive_output_name(std::string_view input_name);

// --- console texts of the entry ---

/// The banner with the version and two credit lines, then an empty line.
std::string banner_text();
/// The syntax lines (-h, -? and every command-line error).
std::string syntax_text();
/// The note printed for each -n.
std::string ntsc_note_text();
/// The three settings lines: input file, output file, frequency.
std::string settings_text(const CommandLine& line);

}  // namespace converter
