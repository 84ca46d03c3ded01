// The converter's run settings and its command line: the options read into
// one RunSettings record, the input name as typed and the output name
// derived from it. Written once before the conversion starts, read-only
// afterwards (the driver, the WAV writer and the synthesizer read it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "c64/c64_clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "player/precise_run.h"
#include "sid/stereo_mode.h"

namespace converter {

/// Lowest and highest output sample rate in Hz.
inline constexpr uint16_t kLowestOutputFrequency = 4000;
inline constexpr uint16_t kHighestOutputFrequency = 44100;

/// The form of the output files: the output name's extension (".flac" in any
/// case) or --format chooses it.
enum class OutputFormat {
  kWav,   ///< RIFF WAVE, PCM (the designed output)
  kFlac,  ///< FLAC, lossless
};

/// The range of --loudness, in LUFS.
inline constexpr double kQuietestLoudness = -60.0;
inline constexpr double kLoudestLoudness = -5.0;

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
  /// --time: the play time in milliseconds, written as exactly that many
  /// frames (rounded to the nearest frame); none: play_seconds in whole
  /// buffers.
  std::optional<uint64_t> exact_milliseconds;
  /// --fade: the level falls to silence over the song's last milliseconds
  /// (0: no fade).
  uint64_t fade_milliseconds = 0;
  /// --tags: the tune's texts go into the WAV file's LIST/INFO chunk.
  bool tags = false;
  /// --precise: the precise renderer, with precise_options and sample_bits;
  /// otherwise the designed renderer's 8-bit frames at output_frequency.
  bool precise = false;
  /// The precise run's rate (--rate, or output_frequency when it is not
  /// given), stereo and mute mask (as stereo_mode and mute_mask), clock
  /// (-n, --pal), chip model (--model), 6581 curve (--filter-curve) and
  /// filter (--no-filter). Read only when `precise` is set.
  player::PreciseOptions precise_options{};
  /// Bits of one output sample: 8 (unsigned) or 16 (signed; the precise
  /// renderer's default, --bits).
  uint8_t sample_bits = 8;
  /// The form of every output file of the run.
  OutputFormat output_format = OutputFormat::kWav;
  /// --loudness (with --precise): the integrated loudness in LUFS each
  /// song's mix is scaled to; none: the mix as the renderer gives it.
  std::optional<double> loudness_lufs;
};

/// Clamps f to 4000..44100, stores it in output_frequency and returns the
/// stored value.
uint16_t set_output_frequency(RunSettings& settings, uint16_t f);

/// Frames per second of the run's output: the precise rate, or
/// output_frequency.
uint32_t output_rate(const RunSettings& settings);

/// Frames of one output buffer: output_frequency in mono, half of it
/// (rounded down) in stereo; with --precise, one second at the output
/// rate. The driver fills buffers of this many frames, the WAV writer and
/// the play clock count them.
uint32_t frames_per_buffer(const RunSettings& settings);

/// Channels of a frame: 2 in stereo, else 1.
uint16_t output_channels(const RunSettings& settings);

/// Bytes of one output frame: channels x sample_bits / 8.
uint32_t bytes_per_frame(const RunSettings& settings);

/// The extension of a file of `format`: ".wav" or ".flac".
std::string_view format_extension(OutputFormat format);
/// The form a file name's extension stands for: ".flac" and ".wav" in any
/// case; nothing for any other extension or none.
std::optional<OutputFormat> format_of_name(std::string_view name);

/// The name that stands for standard input (as the tune) and standard
/// output (as the output).
inline constexpr std::string_view kStandardStreamName = "-";

/// What --info prints instead of converting.
enum class InfoFormat {
  kNone,  ///< convert
  kText,  ///< the tune's facts as lines of text
  kJson,  ///< the same as one JSON object
};

/// What the command line asks for, as parse_command_line leaves it.
struct CommandLine {
  RunSettings settings;
  /// The input name exactly as typed ("-": standard input).
  std::string input_name;
  /// Every tune named, in the order typed: input_name alone for a
  /// conversion, any number of names for --info.
  std::vector<std::string> tune_names;
  /// The output name as typed, or derived from the input name ("-":
  /// standard output).
  std::string output_name;
  /// An output name was typed.
  bool output_named = false;
  /// -t or --time was given (a song-length database then gives no times).
  bool play_time_given = false;
  /// --quiet: no banner, settings, progress, closing note or prompt.
  bool quiet = false;
  /// --all-songs: every song of the tune into a file of its own.
  bool all_songs = false;
  /// --stems: one file per voice.
  bool stems = false;
  /// --info: print the tune's facts, do not convert.
  InfoFormat info = InfoFormat::kNone;
  /// --songlengths: the song-length database to read; empty for none.
  std::string song_lengths_file;
  /// --rate and --bits were given.
  bool rate_given = false;
  bool bits_given = false;
  /// The first option of the precise renderer read ("--rate"), empty for
  /// none: refused without --precise.
  std::string precise_option_seen;
  /// --format was given (its form is in settings.output_format).
  bool format_given = false;
};

/// How reading the command line ended.
enum class ParseResult {
  kConvert,      ///< settings complete: print them and convert (or --info)
  kShowSyntax,   ///< no input, a third positional argument, -h, -? or an unknown option
  kShowHelp,     ///< --help: the syntax and the long options, status 0
  kShowVersion,  ///< --version: the program's name and release, status 0
};

/// Whether a long option takes a value.
enum class OptionValue {
  kNone,      ///< "--name" only
  kRequired,  ///< "--name=value" or "--name value"
  kOptional,  ///< "--name" or "--name=value"
};

/// What a long option's value did.
enum class OptionOutcome {
  kTaken,        ///< stored in the command line
  kInvalid,      ///< not a value the option takes: the syntax is shown
  kShowHelp,     ///< the option ends the reading with the help text
  kShowVersion,  ///< the option ends the reading with the version
};

/// One long option ("--name"): how it takes its value, how it stores it and
/// its line of the help text. The table of them (long_options()) is the
/// only place an option is defined; adding a row adds an option.
struct LongOption {
  std::string_view name;  ///< without the leading "--"
  OptionValue value;
  /// Stores the option; `value` is empty when none was given.
  OptionOutcome (*apply)(CommandLine& line, std::optional<std::string_view> value);
  std::string_view value_help;  ///< "=T", "[=json]"; empty without a value
  std::string_view help;        ///< what it does, for --help
  /// The values taken, for the note of an invalid one ("8000 to 192000");
  /// empty: the note names only the value.
  std::string_view accepted = {};
  /// The option belongs to the precise renderer: without --precise it is
  /// refused.
  bool precise_only = false;
};

/// The long options, in the order --help lists them.
std::span<const LongOption> long_options();

/// Reads the arguments (program name excluded) from the first to the last.
/// An argument beginning with "--" is a long option (the table above; an
/// unknown name shows the syntax), except "--" alone, which ends the
/// options: every argument after it is positional. A bare "-" is
/// positional (standard input or output); any other argument beginning
/// with '-' is an option; one beginning with '/' is an option too unless it
/// contains another '/' or names an existing regular file (an absolute
/// path; `files` answers that). Other arguments (the empty one too) are
/// positional: input, output, and a third one shows the syntax with a note
/// (with --info every positional argument is a tune and there is no
/// output name). The NTSC
/// note of -n is written to `out` at once, for each -n (not with
/// --precise, whose NTSC clock plays at the right speed), and so is a note
/// naming a long option's invalid value. An option of the precise renderer
/// without --precise shows the syntax with a note naming it, and so does a
/// -f frequency below the precise renderer's lowest rate when --rate does
/// not give the rate. An unknown option letter shows the syntax with a note
/// naming the option (-h and -? without one), an unknown long option with a
/// note that names the nearest long option too when it is at most two
/// edits away; a bare number that follows a -t, -f or -o without a value
/// as the tune or output name gets a note and is taken as the name, as
/// ever. Stops at the first argument that shows the syntax, the help or the
/// version. The output name's extension chooses FLAC (".flac" in any case)
/// where --format does not, and a --format that disagrees with the
/// extension (".wav" or ".flac") shows the syntax with a note. On kConvert,
/// `line` holds the settings with the frequency applied, the mute bits and
/// play time stored, and the output name (derived when none was typed, with
/// the format's extension). Names that cannot name the files show the
/// syntax with a note, before any sound is made: standard output or an
/// empty name as the output of several files (--all-songs, --stems), an
/// existing output that is neither a folder nor a regular file (a device,
/// a FIFO) for several files, standard input as the tune of a conversion
/// without an output name or with a folder as the output, and --stems
/// with every voice muted.
ParseResult parse_command_line(const std::vector<std::string>& arguments, platform::TextOutput& out,
                               platform::FileSystem& files, CommandLine& line);

/// The number an option carries from its third character on, read as atol
/// reads it (blanks, a sign, decimal digits up to the first other
/// character; none give 0), reduced to its low 16 bits: the exact value
/// modulo 65536, a minus sign negating modulo 65536. Defined for any
/// length of digit string.
uint16_t option_number(std::string_view argument);

/// The long option nearest to `name` (without "--") when it is at most two
/// edits away (a character inserted, removed or replaced, or two
/// neighbours swapped); of several equally near, the first in the table.
std::optional<std::string_view> nearest_long_option(std::string_view name);

/// The output name for a typed input name: its directory and base name as
/// typed, followed by the extension of `format` (".wav", ".flac").
std::string derive_output_name(std::string_view input_name,
                               OutputFormat format = OutputFormat::kWav);

// --- console texts of the entry ---

/// The banner with the version and two credit lines, then an empty line.
std::string banner_text();
/// The syntax lines (-h, -? and every command-line error).
std::string syntax_text();
/// The lines of the long options that --help prints after the syntax.
std::string long_options_text();
/// The one line of --version: the program's name and release version.
std::string version_text();
/// The note printed for each -n.
std::string ntsc_note_text();
/// The three settings lines: input file, output file, frequency (without
/// the output file for several files, which the driver names as it writes
/// them); with --precise a fourth names the renderer and its samples.
std::string settings_text(const CommandLine& line);

}  // namespace converter
