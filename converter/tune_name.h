// The tune as the notes about it name it: the name as typed ("standard
// input" for "-"), with the song's number in a run of every song.
#pragma once

#include <string>
#include <string_view>

#include "converter/run_settings.h"

namespace converter {

/// What notes call standard input as the tune.
inline constexpr std::string_view kStandardInputName = "standard input";

/// The tune's name in a note: `input_name` as typed, "standard input" for
/// "-".
std::string typed_tune_name(std::string_view input_name);

/// The start of a note about song `song_number` of the run's tune ("■ NOTE -
/// SUBJECT: ..."): the tune's name, followed by " song N" with --all-songs.
std::string note_subject(const CommandLine& line, unsigned song_number);

}  // namespace converter
