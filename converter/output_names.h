// The names of the files of a run with several outputs (--all-songs,
// --stems), from the tune's name and the output name as typed:
//
//   output named     files
//   none             NAME-NN.wav beside the tune (the tune's directory and
//                    base name, as a single output's name)
//   a directory      DIR/NAME-NN.wav (NAME: the tune's base name)
//   OUT.wav          OUT-NN.wav (OUT's own extension, or .wav without one)
//
// (.flac in place of .wav for FLAC files.) NN is the song number from 01,
// with three digits when the tune has more
// than 99 songs; stems add -voiceV (V = 1 to 4, the fourth the sample
// voice), after the song number when both are asked for. A single output
// keeps the name the command line gave it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "converter/run_settings.h"

namespace converter {

/// What the several-output names of a run are made of.
struct OutputNaming {
  std::string prefix;     ///< everything before the suffixes
  std::string extension;  ///< the form's (".wav", ".flac") or the typed output's extension
  bool song_suffix = false;
  bool voice_suffix = false;
  int song_digits = 2;
};

/// The naming of `line`'s files for a tune of `song_count` songs, the typed
/// output being a directory or not. Empty when the files need a name the
/// tune cannot give (a directory for a tune from standard input).
std::optional<OutputNaming> output_naming(const CommandLine& line, bool output_is_directory,
                                          uint16_t song_count);

/// The name of the file of song `song_number` (from 1) and voice `voice`
/// (0 to 3; ignored without stems).
std::string output_file_name(const OutputNaming& naming, uint16_t song_number, int voice);

}  // namespace converter
