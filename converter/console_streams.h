// Where the converter's texts go: the report of a run (banner, settings
// lines, progress lines, closing note and key prompt) and its diagnostics
// (every note and the error ending). The program sends the report to
// standard output and the diagnostics to standard error, so that a log of
// the diagnostics holds exactly what went wrong; when the WAV file itself
// goes to standard output, the report goes to standard error too.
#pragma once

#include "platform/console.h"

namespace converter {

/// The two destinations of the converter's texts (possibly the same one).
struct ConsoleStreams {
  platform::TextOutput& report;
  platform::TextOutput& diagnostics;
};

}  // namespace converter
