// The converter's entry, in the order of its start-up.
#include "converter/korven_entry.h"

#include <new>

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

int report_no_memory(platform::TextOutput& out) {
  out.write(platform::kStatusMarker);
  out.write(kErrorPrefix);
  out.write(kNoMemoryMessage);
  return kConversionFailed;
}

namespace {

int start_up_and_convert(const std::vector<std::string>& arguments, platform::TextOutput& out,
                         platform::FileSystem& files, platform::Terminal& terminal) {
  // Standard output is unbuffered already: StdoutOutput writes every text
  // at once. No video mode is set and the screen is not cleared.
  if (const std::string failure = display_failure(terminal); !failure.empty()) {
    out.write(failure);
    return kStartupExitStatus;
  }

  out.write(banner_text());

  if (const std::string failure = processor_failure(terminal); !failure.empty()) {
    out.write(failure);
    return kStartupExitStatus;
  }

  CommandLine line;
  if (parse_command_line(arguments, out, files, line) != ParseResult::kConvert) {
    out.write(syntax_text());
    return kStartupExitStatus;
  }
  out.write(settings_text(line));

  const uint16_t fitting_seconds = play_seconds_within_size_limit(line.settings);
  if (fitting_seconds != line.settings.play_seconds) {
    line.settings.play_seconds = fitting_seconds;
    out.write(std::string(platform::kStatusMarker) +
              platform::format(" NOTE - play time reduced to %u seconds (WAV size limit) !\r\n",
                               static_cast<unsigned>(fitting_seconds)));
  }

  return convert_tune(line, out, files, terminal);
}

}  // namespace

int run_korven(const std::vector<std::string>& arguments, platform::TextOutput& out,
               platform::FileSystem& files, platform::Terminal& terminal) {
  try {
    return start_up_and_convert(arguments, out, files, terminal);
  } catch (const std::bad_alloc&) {
    return report_no_memory(out);
  }
}

}  // namespace converter
