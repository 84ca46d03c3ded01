// Reading the converter's command line into the run settings.
#include "converter/run_settings.h"

#include "converter/version_text.h"
#include "tunes/tune_file_name.h"

namespace converter {

namespace {

constexpr std::string_view kMarker = platform::kStatusMarker;

bool is_blank(char c) {
  // The blanks atol skips: the C locale's white space.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// An argument that begins with '/' is an absolute path, not an option,
/// when it contains another '/' or names an existing regular file.
bool is_absolute_path(const std::string& argument, platform::FileSystem& files) {
  if (argument.find('/', 1) != std::string::npos) return true;
  platform::FileInfo info;
  return files.file_info(argument, info) && info.is_regular;
}

}  // namespace

uint16_t set_output_frequency(RunSettings& settings, uint16_t f) {
  if (f < kLowestOutputFrequency) f = kLowestOutputFrequency;
  if (f > kHighestOutputFrequency) f = kHighestOutputFrequency;
  settings.output_frequency = f;
  return f;
}

uint32_t frames_per_buffer(const RunSettings& settings) {
  const uint32_t f = settings.output_frequency;
  return sid::is_stereo(settings.stereo_mode) ? f / 2u : f;
}

uint16_t option_number(std::string_view argument) {
  size_t i = argument.size() < 2 ? argument.size() : 2;
  while (i < argument.size() && is_blank(argument[i])) ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
    negative = argument[i] == '-';
    ++i;
  }
  // Only the low 16 bits are kept, so the value is accumulated modulo 65536:
  // any number of digits reads without overflow.
  uint32_t value = 0;
  while (i < argument.size() && argument[i] >= '0' && argument[i] <= '9') {
    value = (value * 10u + static_cast<uint32_t>(argument[i] - '0')) & 0xFFFFu;
    ++i;
  }
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return static_cast<uint16_t>(value);
}

std::string derive_output_name(std::string_view input_name) {
  // The tune's directory and base name: the same extension position the
  // loaders use for their derived names.
  const size_t extension =
      tunes::find_extension_position(input_name, tunes::find_name_part(input_name));
  std::string name(input_name.substr(0, extension));
  name += ".wav";
  return name;
}

std::string banner_text() {
  std::string text = "\nKORVEN   Synthetic waveform generator   Version ";
  text += kVersionText;
  text += "\n";
  text += "Plays Commodore 64 tunes on an emulated C64 and SID into RIFF WAVE files.\n";
  text += "Written for the command line of Linux and other POSIX systems.\n";
  text += "\n";
  return text;
}

std::string syntax_text() {
  return std::string(kMarker) +
         " Syntax: korven <inputfile> [-|/<commands>] [outputfile]\n\n"
         "  -h|?    display command line parameter syntax\n"
         "  -f<num> set mixing frequency [Hz, default: 22050]\n"
         "  -t<num> set seconds to play (default: 60)\n"
         "  -o<num> set song number (default: default)\n"
         "  -n      set C64 NTSC cycle speed\n"
         "  -s      enable stereo mode (quality panning)\n"
         "  -st     enable stereo mode (single channel panning)\n"
         "  -m<num> mute voices out of 1,2,3,4 (default: all on)\n"
         "          example: /m13 (voice 1 and 3 off)\n";
}

std::string ntsc_note_text() {
  return std::string(kMarker) +
         " C64 NTSC-mode enabled.\n"
         "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";
}

std::string settings_text(const CommandLine& line) {
  std::string text;
  text += std::string(kMarker) + " Input file   : " + line.input_name + "\n";
  text += std::string(kMarker) + " Output file  : " + line.output_name + "\n";
  text += std::string(kMarker) +
          platform::format(" Frequency    : %u Hz\n",
                           static_cast<unsigned>(line.settings.output_frequency));
  return text;
}

ParseResult parse_command_line(const std::vector<std::string>& arguments, platform::TextOutput& out,
                               platform::FileSystem& files, CommandLine& line) {
  line = CommandLine{};
  RunSettings& settings = line.settings;
  uint16_t frequency = settings.output_frequency;
  uint16_t play_seconds = settings.play_seconds;
  uint8_t mute_bits = 0;
  int positional = 0;
  bool have_output = false;
  bool options_ended = false;

  for (const std::string& argument : arguments) {
    // "--" ends the options: every later argument is a name.
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    const bool option =
        !options_ended && !argument.empty() &&
        (argument[0] == '-' || (argument[0] == '/' && !is_absolute_path(argument, files)));
    if (!option) {
      ++positional;
      if (positional == 1) {
        line.input_name = argument;
      } else if (positional == 2) {
        line.output_name = argument;
        have_output = true;
      } else {
        return ParseResult::kShowSyntax;
      }
      continue;
    }
    const char letter = argument.size() > 1 ? argument[1] : '\0';
    switch (letter) {
      case 'f': frequency = option_number(argument); break;
      case 't': play_seconds = option_number(argument); break;
      case 'o': settings.song_choice = option_number(argument); break;
      case 'n':
        settings.video_standard = c64::VideoStandard::kNtsc;
        out.write(ntsc_note_text());
        break;
      case 's':
        // Only the third character is looked at: -stereo is -st, -sx is -s.
        settings.stereo_mode = (argument.size() > 2 && argument[2] == 't')
                                   ? sid::StereoMode::kSingleChannel
                                   : sid::StereoMode::kQuality;
        break;
      case 'm':
        for (size_t i = 2; i < argument.size(); ++i) {
          if (argument[i] >= '1' && argument[i] <= '4') {
            mute_bits = static_cast<uint8_t>(mute_bits | (1u << (argument[i] - '1')));
          }
        }
        break;
      default:  // -h, -?, a bare '-' or '/', any other letter
        return ParseResult::kShowSyntax;
    }
  }

  if (positional == 0) return ParseResult::kShowSyntax;
  if (!have_output) line.output_name = derive_output_name(line.input_name);
  settings.mute_mask = mute_bits;
  set_output_frequency(settings, frequency);
  settings.play_seconds = play_seconds;
  return ParseResult::kConvert;
}

}  // namespace converter
