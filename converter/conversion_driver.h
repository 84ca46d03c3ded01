// The conversion driver: the whole run from complete settings to the exit
// status. It obtains the working memory, sets up the synthesizer, loads the
// tune, puts the C64 environment in place, runs the init routine once and
// then fills and writes one output buffer after the other until the play
// time is reached. Every failure goes through one error ending, which
// prints the error prefix and one message; only main ends the process.
#pragma once

#include <cstdint>
#include <string_view>

#include "c64/cpu6510.h"
#include "converter/run_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "player/play_scheduler.h"

namespace converter {

/// Exit statuses of the conversion.
inline constexpr int kConversionSucceeded = 0;
inline constexpr int kConversionFailed = 1;

/// Instruction bounds of the emulated runs: of one run (init or play), and
/// of the play runs of each second of sound together (a buffer gets its
/// share: all of it in mono, half in stereo). Tests and fuzz targets set
/// small ones.
struct ConversionBounds {
  uint64_t run_instructions = c64::kRunInstructionBound;
  uint64_t instructions_per_second = player::kInstructionBoundPerSecond;
};

// --- the driver's messages ---
// The error prefix and the texts after it, CR LF included.
inline constexpr std::string_view kErrorPrefix = " ERROR - ";  // after the status marker
inline constexpr std::string_view kNoMemoryMessage = "not enough conventional RAM !\r\n";
inline constexpr std::string_view kNoTuneMessage = "file not found/invalid music file !\r\n";
inline constexpr std::string_view kInterpreterErrorMessage =
    "illegal instruction occured (6510-interpreter error) !\r\n";
/// Notes and the end of a successful run (the status marker leads the note
/// and the closing note's second line).
inline constexpr std::string_view kSongTooLargeNote =
    " NOTE - specified song number is to large, playing default song !\r\n";
inline constexpr std::string_view kClosingNoteStart = "\r\n";
inline constexpr std::string_view kClosingNoteText =
    " Please don't forget to give the credits whenever using a waveform created\r\n"
    "  by this application !\r\n";
inline constexpr std::string_view kKeyPrompt = "\r\n<<< press any key >>>\r\n";

/// Converts the tune `line.input_name` into the WAV file `line.output_name`
/// with `line.settings`. Prints the driver's messages to `out`, reaches
/// every file through `files` and waits for a key through `terminal`.
/// Returns the exit status: 0 after a successful conversion, 1 after an
/// error ending.
int convert_tune(const CommandLine& line, platform::TextOutput& out, platform::FileSystem& files,
                 platform::Terminal& terminal, const ConversionBounds& bounds = {});

}  // namespace converter
