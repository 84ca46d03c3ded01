// The converter's entry: from the program arguments to the hand-over to the
// conversion driver. main builds the real services and calls run_korven;
// tests call it with their own.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace converter {

/// Exit status of the endings during start-up (syntax shown, display or
/// processor unsuitable).
inline constexpr int kStartupExitStatus = 255;

/// Runs the converter on `arguments` (program name excluded): display and
/// processor checks, banner, command line, settings lines, the play-time
/// cap, then the conversion. The banner, the syntax, the settings and the
/// rest of the run's report go to `out`, the notes and the error ending to
/// `err`. Returns the exit status for main; an allocation that fails on the
/// way ends the run with report_no_memory.
int run_korven(const std::vector<std::string>& arguments, platform::TextOutput& out,
               platform::TextOutput& err, platform::FileSystem& files,
               platform::Terminal& terminal);

/// The same with both streams in one output, in the order written (what a
/// terminal shows when both streams go to it).
inline int run_korven(const std::vector<std::string>& arguments, platform::TextOutput& out,
                      platform::FileSystem& files, platform::Terminal& terminal) {
  return run_korven(arguments, out, out, files, terminal);
}

/// The ending of an allocation that fails anywhere in the run: the error
/// prefix and "not enough conventional RAM !" on `err`, status 1
/// (kConversionFailed). Asks for no memory itself. run_korven ends with it;
/// main too, when even the arguments cannot be had.
int report_no_memory(platform::TextOutput& err);

}  // namespace converter
