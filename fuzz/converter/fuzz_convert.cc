// Fuzz target: converts random tunes for one second of output at 4000 Hz
// (8000 Hz with the precise renderer) with small instruction bounds. The first bytes of an input
// choose the run settings and the header fields of a PSID file around the rest; an input that
// starts with "PSID" or "RSID" is taken as a whole file, an RSID file played with the precise
// renderer on the complete C64 (without it, it is refused at once). The output goes to /dev/null,
// so nothing is left behind; with bit 3 of the first byte set, the run writes tagged, faded stems
// of an exact 0.75 s into the fuzzer's own folder instead (FLAC files scaled to -20 LUFS with the
// precise renderer, which scales its stereo mix to -30 LUFS where bit 1 is set and bit 3 is not).
#include <cstdint>
#include <string>
#include <vector>

#include "converter/conversion_driver.h"
#include "converter/run_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "tests/support/temporary_folder.h"

namespace {

/// No key wait and no cursor movement.
class QuietTerminal : public platform::Terminal {
 public:
  bool rewrites_in_place() override { return false; }
  bool can_wait_for_key() override { return false; }
  void wait_for_key() override {}
};

/// Whether the input starts with the magic of a PSID (first letter `P`)
/// or RSID (`R`) file.
bool starts_with_magic(const uint8_t* data, size_t size, uint8_t first) {
  return size >= 4 && data[0] == first && data[1] == 'S' && data[2] == 'I' && data[3] == 'D';
}

std::vector<uint8_t> tune_image(const uint8_t* data, size_t size) {
  if (starts_with_magic(data, size, 'P') || starts_with_magic(data, size, 'R')) {
    return {data, data + size};
  }
  std::vector<uint8_t> file(0x7C, 0);
  const char magic[] = "PSID";
  for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(magic[i]);
  file[0x05] = 2;     // version
  file[0x07] = 0x7C;  // data offset
  // Load, init and play addresses and the speed field from the input.
  for (size_t i = 0; i < 6 && 2 + i < size; ++i) file[0x08 + i] = data[2 + i];
  file[0x0F] = 4;  // songs
  file[0x11] = 1;
  if (size > 8) file[0x15] = data[8];
  if (size > 9) file.insert(file.end(), data + 9, data + size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The tune file's folder, removed when the fuzzer exits.
  static const test_support::TemporaryFolder folder;
  const std::string tune = folder.path("tune.sid");
  folder.write("tune.sid", tune_image(data, size));

  converter::CommandLine line;
  line.input_name = tune;
  line.output_name = "/dev/null";
  const uint8_t options = size > 0 ? data[0] : 0;
  converter::set_output_frequency(line.settings, 4000);
  line.settings.play_seconds = 1;
  line.settings.stereo_mode = (options & 1) == 0   ? sid::StereoMode::kMono
                              : (options & 2) != 0 ? sid::StereoMode::kQuality
                                                   : sid::StereoMode::kSingleChannel;
  line.settings.video_standard =
      ((options >> 2) & 1) != 0 ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
  line.settings.mute_mask = static_cast<uint8_t>((options >> 4) & 0x0F);
  // The second byte: the song (bits 0-6) and the precise renderer (bit 7,
  // always for an RSID file), at its lowest rate, 16-bit (8-bit for stems).
  line.settings.song_choice = size > 1 ? data[1] & 0x7F : 0;
  if ((size > 1 && (data[1] & 0x80) != 0) || starts_with_magic(data, size, 'R')) {
    line.settings.precise = true;
    line.settings.precise_options.output_rate = 8000;
    line.settings.precise_options.stereo = sid::is_stereo(line.settings.stereo_mode);
    line.settings.precise_options.mute_mask = line.settings.mute_mask;
    if ((options & 4) != 0) line.settings.precise_options.clock = player::ClockChoice::kNtsc;
    line.settings.sample_bits = ((options >> 3) & 1) != 0 ? 8 : 16;
  }
  if (((options >> 3) & 1) != 0) {
    // With the precise renderer the stems are FLAC files at one loudness.
    line.output_name = folder.path(line.settings.precise ? "out.flac" : "out.wav");
    line.output_named = true;
    line.stems = true;
    line.settings.tags = true;
    line.settings.fade_milliseconds = 300;
    line.settings.exact_milliseconds = 750;
    if (line.settings.precise) {
      line.settings.output_format = converter::OutputFormat::kFlac;
      line.settings.loudness_lufs = -20.0;
    }
  } else if (line.settings.precise && (options & 2) != 0) {
    line.settings.loudness_lufs = -30.0;  // the mix alone, measured and scaled
  }

  platform::StringOutput out;
  platform::FileSystem files;
  QuietTerminal terminal;
  converter::convert_tune(line, out, files, terminal, converter::ConversionBounds{20'000, 200'000});
  return 0;
}
