// Fuzz target: any bytes, split at zero bytes into arguments, read as the
// converter's command line. Checks the rules that hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/run_settings.h"
#include "converter/wav_writer.h"
#include "tunes/tune_file_name.h"

namespace {

/// A file system in which every name is an existing regular file when the
/// name's first byte is odd, and nothing else exists; it is never touched.
class OddFiles : public platform::FileSystem {
 public:
  bool file_info(const std::string& path, platform::FileInfo& info) override {
    if (path.empty() || (static_cast<unsigned char>(path[0]) & 1) == 0) return false;
    info = platform::FileInfo{};
    info.is_regular = true;
    return true;
  }
};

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
  OddFiles files;
  platform::StringOutput out;
  converter::CommandLine line;
  if (converter::parse_command_line(arguments, out, files, line) ==
      converter::ParseResult::kConvert) {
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
