// One file of a song in the run's form, WAV or FLAC: the one record the
// conversion driver creates, fills buffer by buffer, finishes or abandons,
// whatever the form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "converter/flac_writer.h"
#include "converter/output_file.h"
#include "converter/run_settings.h"
#include "converter/wav_writer.h"
#include "platform/file_system.h"

namespace converter {

/// The samples of one buffer, as a renderer leaves them for a file:
/// 16-bit signed when `samples16` is not empty, else 8-bit unsigned;
/// interleaved in stereo.
struct PcmSamples {
  std::span<int16_t> samples16;
  std::span<uint8_t> samples8;
};

/// What a file of a song is to hold: the plan of its form.
struct SoundPlan {
  OutputFormat format = OutputFormat::kWav;
  WavPlan wav;    ///< kWav
  FlacPlan flac;  ///< kFlac
};

/// One file of a song, from sound_file_create to sound_file_finish (or
/// sound_file_abandon).
struct SoundFile {
  OutputFormat format = OutputFormat::kWav;
  WavWriter wav;
  FlacWriter flac;
};

/// Opens the output and writes what comes before the samples (wav_create,
/// flac_create).
OutputResult sound_file_create(SoundFile& file, platform::FileSystem& files,
                               const std::string& output_name,
                               const std::vector<platform::FileInfo>& inputs,
                               const SoundPlan& plan);
/// Appends the next samples: 16-bit signed or 8-bit unsigned, interleaved,
/// as the plan's sample bits say.
OutputResult sound_file_append(SoundFile& file, std::span<const int16_t> samples);
OutputResult sound_file_append(SoundFile& file, std::span<const uint8_t> samples);
/// Completes the file and gives it its name (wav_finish, flac_finish).
OutputResult sound_file_finish(SoundFile& file);
/// Cleanup of an error ending; safe at any time and more than once.
void sound_file_abandon(SoundFile& file);
/// The size of the file so far, as the progress lines show it: a WAV file's
/// size if it were finished now, a FLAC file's bytes written.
uint64_t sound_file_size(const SoundFile& file);

}  // namespace converter
