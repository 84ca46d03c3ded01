// The converter's entry, in the order of its start-up.
#include "converter/korven_entry.h"

#include <cerrno>
#include <new>

#include "converter/console_streams.h"
#include "converter/conversion_driver.h"
#include "converter/run_settings.h"
#include "converter/wav_writer.h"

namespace converter {

namespace {

// The display and processor checks of the start-up. On POSIX every console
// will do (any terminal, or none) and every host processor will, so
// platform::Terminal always passes both and neither message is ever printed
// by the real program. The checks stay in the start-up path, where the
// converter has always made them (the display before the banner, the
// processor after it), so that a terminal that answers otherwise still ends
// the start-up with its message and status 255.

/// The message of a display the converter cannot use, or "" when it can.
std::string display_failure(platform::Terminal& terminal) {
  switch (terminal.check_display()) {
    case platform::DisplayCheck::kReady: return "";
    case platform::DisplayCheck::kNoScreen: return "Unable to initialize screen !\n";
    case platform::DisplayCheck::kUnsupportedAdapter: return "Unsupported graphics adapter !\n";
  }
  return "";
}

/// The message of a processor the converter cannot run on, or "".
std::string processor_failure(platform::Terminal& terminal) {
  if (terminal.processor_supported()) return "";
  return std::string(platform::kStatusMarker) +
         " ERROR - at least an 80386 compatible CPU required !\n";
}

}  // namespace

int report_no_memory(platform::TextOutput& err) {
  err.write(platform::kStatusMarker);
  err.write(kErrorPrefix);
  err.write(kNoMemoryMessage);
  return kConversionFailed;
}

namespace {

/// The status of a run whose output is what it writes to `out` (the facts
/// of --info, --help, --version): `status`, or the write error's ending on
/// `err` and status 1 when any of it could not be written.
int facts_written(const platform::TextOutput& out, platform::TextOutput& err, int status) {
  if (out.write_error() == 0) return status;
  err.write(standard_output_error_text(out.write_error()));
  return kConversionFailed;
}

int start_up_and_convert(const std::vector<std::string>& arguments, platform::TextOutput& out,
                         platform::TextOutput& err, platform::FileSystem& files,
                         platform::Terminal& terminal) {
  // Standard output is unbuffered already: StdoutOutput writes every text
  // at once. No video mode is set and the screen is not cleared.
  if (const std::string failure = display_failure(terminal); !failure.empty()) {
    out.write(failure);
    return kStartupExitStatus;
  }

  // The command line is read first and its notes (one for each -n) are
  // held back, so that they follow the banner as they always have.
  CommandLine line;
  platform::StringOutput parse_notes;
  const ParseResult parsed = parse_command_line(arguments, parse_notes, files, line);
  if (parsed == ParseResult::kShowVersion) {
    out.write(version_text());
    return facts_written(out, err, kConversionSucceeded);
  }

  // The report goes to standard output, unless the WAV file goes there;
  // a quiet run has none.
  platform::DiscardedOutput discarded;
  const bool wav_to_standard_output = parsed == ParseResult::kConvert &&
                                      line.info == InfoFormat::kNone &&
                                      line.output_name == kStandardStreamName;
  platform::TextOutput& report = line.quiet ? discarded : wav_to_standard_output ? err : out;
  const ConsoleStreams console{report, err};

  if (parsed == ParseResult::kShowHelp) {
    out.write(banner_text() + syntax_text() + long_options_text());
    return facts_written(out, err, kConversionSucceeded);
  }
  // --info prints the facts alone, so that they can be read by a program.
  const bool info = parsed == ParseResult::kConvert && line.info != InfoFormat::kNone;
  if (!info) report.write(banner_text());

  if (const std::string failure = processor_failure(terminal); !failure.empty()) {
    (wav_to_standard_output ? err : out).write(failure);
    return kStartupExitStatus;
  }
  err.write(parse_notes.text());

  if (parsed != ParseResult::kConvert) {
    out.write(syntax_text());
    return kStartupExitStatus;
  }
  if (info) return facts_written(out, err, print_tune_facts(line, out, err, files, terminal));
  report.write(settings_text(line));
  // A standard output that was closed at the start is open on /dev/null
  // now, which is not where the sound was meant to go.
  if (wav_to_standard_output && files.standard_output() == platform::kNoFile) {
    err.write(standard_output_error_text(EBADF));
    return kConversionFailed;
  }

  // The size of a tagged file depends on the tune's texts: the driver caps
  // its play time once the tune is loaded, and a FLAC file's by its own
  // limit.
  if (!line.settings.tags && line.settings.output_format == OutputFormat::kWav) {
    if (const std::optional<uint32_t> reduced =
            fit_play_time(line.settings, kInfoChunkSize, OddDataPad::kOmitted)) {
      err.write(play_time_reduced_note(*reduced));
    }
  }

  return convert_tune(line, console, files, terminal);
}

}  // namespace

int run_korven(const std::vector<std::string>& arguments, platform::TextOutput& out,
               platform::TextOutput& err, platform::FileSystem& files,
               platform::Terminal& terminal) {
  try {
    return start_up_and_convert(arguments, out, err, files, terminal);
  } catch (const std::bad_alloc&) {
    return report_no_memory(err);
  }
}

}  // namespace converter
