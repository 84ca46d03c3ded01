// The conversion driver: the whole run from complete settings to the exit
// status. It chooses the run's machine and renderer (song_sound.h), obtains
// the working memory, reads the song-length database when one is named,
// loads the tune, and then, for each song it converts, starts the song on
// the machine and fills and writes one output buffer after the other until
// the song's frames are written. Every failure ends with the error prefix
// and one message (conversion_messages.h, tune_notes.h); only main ends
// the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/console_streams.h"
#include "converter/conversion_messages.h"
#include "converter/interpreter_song.h"
#include "converter/run_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace converter {

/// Exit statuses of the conversion.
inline constexpr int kConversionSucceeded = 0;
inline constexpr int kConversionFailed = 1;

/// --info: loads each tune named (line.tune_names) as a conversion would
/// and prints its facts to `out`, in the order named: as text, a block of
/// lines for each tune with an empty line between them, or as JSON, one
/// object on a line of its own for each tune. A tune that cannot be loaded
/// gets its note on `diagnostics` (text), or an object with its name and
/// the note's text as "error" (JSON), and the others go on. Returns 0, or
/// 1 when any tune could not be loaded (or the song-length database not be
/// read). Standard input ("-") on a terminal is not read: it gets the note
/// of kTerminalInputText. Stops after the tune whose facts could not be written to `out`
/// (its write_error), as nobody reads the rest; the caller reports it.
int print_tune_facts(const CommandLine& line, platform::TextOutput& out,
                     platform::TextOutput& diagnostics, platform::FileSystem& files,
                     platform::Terminal& terminal);

/// Converts the tune `line.input_name` into the WAV file `line.output_name`
/// with `line.settings`. Prints the progress lines and the closing note to
/// `console.report`, the notes and the error ending to
/// `console.diagnostics`, reaches every file through `files` and waits for a
/// key through `terminal` (the key prompt only when it really waits).
/// Returns the exit status: 0 after a successful conversion, 1 after an
/// error ending.
int convert_tune(const CommandLine& line, const ConsoleStreams& console,
                 platform::FileSystem& files, platform::Terminal& terminal,
                 const ConversionBounds& bounds = {});

/// The same with both streams in one output, in the order written.
inline int convert_tune(const CommandLine& line, platform::TextOutput& out,
                        platform::FileSystem& files, platform::Terminal& terminal,
                        const ConversionBounds& bounds = {}) {
  return convert_tune(line, ConsoleStreams{out, out}, files, terminal, bounds);
}

}  // namespace converter
