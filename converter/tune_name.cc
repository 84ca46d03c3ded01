// The tune's name in notes.
#include "converter/tune_name.h"

namespace converter {

std::string typed_tune_name(std::string_view input_name) {
  // An exact match is needed; any other name, even an empty one, is returned unchanged.
  return std::string(input_name == kStandardStreamName ? kStandardInputName : input_name);
}

std::string note_subject(const CommandLine& line, unsigned song_number) {
  std::string subject = typed_tune_name(line.input_name);
  // Without --all-songs the number is ignored.
  if (line.all_songs) subject += " song " + std::to_string(song_number);
  return subject;
}

}  // namespace converter
