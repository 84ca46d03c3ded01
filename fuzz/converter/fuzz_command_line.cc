// Fuzz target: any bytes, split at zero bytes into arguments, read as the
// converter's command line. Checks the rules that hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "converter/run_settings.h"
#include "converter/wav_writer.h"
#include "platform/console.h"
#include "tests/support/fault_injecting_files.h"
#include "tunes/tune_file_name.h"

namespace {

/// Whether every line of `text` (split at line feeds) is safe for a
/// terminal: valid UTF-8 without a control byte, which is exactly when
/// escaping it only doubles its backslashes.
bool safe_lines(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    std::string doubled;
    for (const char c : line) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    if (platform::printable_text(line) != doubled) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  // Every name is an existing regular file when its first byte is odd, and
  // nothing else exists; no file is ever touched.
  test_support::FaultInjectingFiles files;
  files.file_info_answer = [](const std::string& path) -> std::optional<platform::FileInfo> {
    if (path.empty() || (static_cast<unsigned char>(path[0]) & 1) == 0) return std::nullopt;
    platform::FileInfo info;
    info.is_regular = true;
    return info;
  };
  platform::StringOutput out;
  converter::CommandLine line;
  const converter::ParseResult parsed = converter::parse_command_line(arguments, out, files, line);
  // The notes echo names and values with what could act on a terminal
  // escaped, and so do the settings lines.
  if (!safe_lines(out.text())) abort();
  if (parsed == converter::ParseResult::kConvert && !safe_lines(converter::settings_text(line))) {
    abort();
  }
  if (parsed == converter::ParseResult::kConvert) {
    const converter::RunSettings& s = line.settings;
    if (s.output_frequency < converter::kLowestOutputFrequency ||
        s.output_frequency > converter::kHighestOutputFrequency)
      abort();
    if (s.stereo_mode != sid::StereoMode::kMono &&
        s.stereo_mode != sid::StereoMode::kSingleChannel &&
        s.stereo_mode != sid::StereoMode::kQuality)
      abort();
    if (s.mute_mask > 15) abort();
    if (s.video_standard != c64::VideoStandard::kPal &&
        s.video_standard != c64::VideoStandard::kNtsc)
      abort();
    converter::RunSettings capped = s;
    capped.play_seconds = converter::play_seconds_within_size_limit(s);
    if (converter::wav_file_size(capped) > converter::kLargestWavFile) abort();
  }
  for (const std::string& a : arguments) {
    (void)converter::option_number(a);
    if (tunes::find_extension_position(a, tunes::find_name_part(a)) > a.size()) abort();
    if (converter::derive_output_name(a).size() > a.size() + 4) abort();
  }
  return 0;
}
