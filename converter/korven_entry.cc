// The converter's entry, in the order of its start-up.
#include "converter/korven_entry.h"

#include "converter/conversion_driver.h"
#include "converter/run_settings.h"
#include "converter/wav_writer.h"

namespace converter {

int run_korven(const std::vector<std::string>& arguments, platform::TextOutput& out,
               platform::FileSystem& files, platform::Terminal& terminal) {
  // Standard output is unbuffered already: StdoutOutput writes every text
  // at once. No video mode is set and the screen is not cleared.
  switch (terminal.check_display()) {
    case platform::DisplayCheck::kReady: break;
    case platform::DisplayCheck::kNoScreen:
      out.write("Unable to initialize screen !\n");
      return kStartupExitStatus;
    case platform::DisplayCheck::kUnsupportedAdapter:
      out.write("Unsupported graphics adapter !\n");
      return kStartupExitStatus;
  }

  out.write(banner_text());

  if (!terminal.processor_supported()) {
    out.write(std::string(platform::kStatusMarker) +
              " ERROR - at least an 80386 compatible CPU required !\n");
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

}  // namespace converter
