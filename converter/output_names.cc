// Names of the files of several outputs.
#include "converter/output_names.h"

#include <cstdio>

#include "tunes/tune_file_name.h"

namespace converter {

std::optional<OutputNaming> output_naming(const CommandLine& line, bool output_is_directory,
                                          uint16_t song_count) {
  OutputNaming naming;
  naming.song_suffix = line.all_songs;
  naming.voice_suffix = line.stems;
  // 99 songs give 01 to 99, 100 songs give 001 to 100.
  naming.song_digits = song_count > 99 ? 3 : 2;
  naming.extension = std::string(format_extension(line.settings.output_format));
  const std::string& input = line.input_name;
  const size_t input_name_part = tunes::find_name_part(input);
  const size_t input_extension = tunes::find_extension_position(input, input_name_part);
  if (!line.output_named) {
    // The directory stays in the prefix: "music/tune.sid" gives "music/tune".
    naming.prefix = input.substr(0, input_extension);
  } else if (output_is_directory) {
    // A tune from standard input has no base name to put into the directory.
    if (input == kStandardStreamName) return std::nullopt;
    naming.prefix = line.output_name;
    // "out" and "out/" both lead to "out/tune".
    if (!naming.prefix.ends_with('/')) naming.prefix += '/';
    naming.prefix += input.substr(input_name_part, input_extension - input_name_part);
  } else {
    const std::string& output = line.output_name;
    const size_t extension = tunes::find_extension_position(output, tunes::find_name_part(output));
    naming.prefix = output.substr(0, extension);
    // An extension typed by the user wins over the format's own, which stays only when the output
    // name has none.
    if (extension < output.size()) naming.extension = output.substr(extension);
  }
  return naming;
}

std::string output_file_name(const OutputNaming& naming, uint16_t song_number, int voice) {
  std::string name = naming.prefix;
  if (naming.song_suffix) {
    char number[8];
    // The width comes from song_digits and is a minimum. The longest text, "-65535" with its
    // terminator, takes 7 of the 8 bytes.
    std::snprintf(number, sizeof number, "-%0*u", naming.song_digits,
                  static_cast<unsigned>(song_number));
    name += number;
  }
  // Voices count from 0 here and from 1 in the name: prefix "mix", song 7 and voice 0 give
  // "mix-07-voice1.wav".
  if (naming.voice_suffix) name += "-voice" + std::to_string(voice + 1);
  return name + naming.extension;
}

}  // namespace converter
