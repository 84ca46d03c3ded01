// The texts of the conversion's messages.
#include "converter/conversion_messages.h"

#include "c64/complete/machine.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace converter {

// The shared text carries neither marker nor line end, since --info=json uses it bare as its
// "error"; both are added here.
std::string terminal_input_note() {
  std::string note(platform::kStatusMarker);
  note += " NOTE - ";
  note += kTerminalInputText;
  note += " !\r\n";
  return note;
}

// kErrorPrefix begins with its own space, so it follows the marker directly. The system's reason
// for the number goes between the parentheses.
std::string standard_output_error_text(int error_number) {
  std::string text(platform::kStatusMarker);
  text += kErrorPrefix;
  text += "unable to write to standard output (";
  text += platform::system_error_text(error_number);
  text += ") !\r\n";
  return text;
}

// The marker is made a std::string first so that + can join the formatted text to it; the cast
// gives %u exactly the unsigned it expects.
std::string play_time_reduced_note(uint32_t seconds) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - play time reduced to %u seconds (WAV size limit) !\r\n",
                          static_cast<unsigned>(seconds));
}

std::string malformed_song_lengths_note(size_t count) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - %zu malformed lines of the song-length database skipped !\r\n",
                          count);
}

// Unlike the notes above, this is the bare text, without marker or line end.
std::string song_not_listed_text(unsigned song_number) {
  return platform::format("song %u not in the song-length database, playing the default time",
                          song_number);
}

std::string precise_chips_text(const player::PrecisePlan& plan) {
  std::string text(platform::kStatusMarker);
  text += " SID chips    : ";
  const sid::precise::EngineConfig& engine = plan.engine;
  for (size_t k = 0; k < engine.chip_count; ++k) {
    if (k != 0) text += ", ";
    // A model other than kMos8580 is printed as 6581. The address has at least four hex digits:
    // 0xD420 gives "$D420".
    text += platform::format(
        "%s at $%04X", engine.models[k] == sid::precise::ChipModel::kMos8580 ? "8580" : "6581",
        static_cast<unsigned>(plan.chip_addresses[k]));
  }
  // A standard other than kNtsc reads as PAL. The filter is mentioned only when it is off.
  text += plan.video_standard == c64::VideoStandard::kNtsc ? ", NTSC clock" : ", PAL clock";
  if (!engine.filter) text += ", no filter";
  // Report lines like this one end in LF alone, while the notes and errors end in CR LF.
  text += "\n";
  return text;
}

std::string machine_text(c64::VideoStandard standard) {
  std::string text(platform::kStatusMarker);
  text += " Machine      : ";
  text += c64::complete::machine_description(standard);
  text += "\n";
  return text;
}

std::string flac_play_time_reduced_note(uint32_t seconds) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - play time reduced to %u seconds (FLAC size limit) !\r\n",
                          static_cast<unsigned>(seconds));
}

// The name is an argument and not part of the format, so a percent sign in it stays as it is. The
// temporary string behind c_str() lives until the return expression is complete.
std::string song_failed_text(unsigned song_number, const std::string& file_name) {
  return platform::format("song %u not written (%s)", song_number,
                          platform::printable_text(file_name).c_str());
}

std::string stem_failed_text(const std::string& file_name) {
  return "stem not written (" + platform::printable_text(file_name) + ")";
}

std::string song_progress_text(unsigned song_number, unsigned song_count) {
  return std::string(platform::kStatusMarker) +
         platform::format(" Song         : %u of %u\n", song_number, song_count);
}

// With 10 and 1 the counts read "10 written, 1 failed"; they are printed as given, with no check
// against the number of songs.
std::string songs_summary_text(unsigned written, unsigned failed) {
  return std::string(platform::kStatusMarker) +
         platform::format(" Songs        : %u written, %u failed\n", written, failed);
}

}  // namespace converter
