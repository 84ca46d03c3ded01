// A song's file in the run's form.
#include "converter/sound_file.h"

namespace converter {

// Stores the plan's form in the file before opening the matching writer. Appending, finishing and
// sizing pick their writer by that stored form, so this call has to come before them.
OutputResult sound_file_create(SoundFile& file, platform::FileSystem& files,
                               const std::string& output_name,
                               const std::vector<platform::FileInfo>& inputs,
                               const SoundPlan& plan) {
  file.format = plan.format;
  if (plan.format == OutputFormat::kFlac) {
    return flac_create(file.flac, files, output_name, inputs, plan.flac);
  }
  return wav_create(file.wav, files, output_name, inputs, plan.wav);
}

OutputResult sound_file_append(SoundFile& file, std::span<const int16_t> samples) {
  if (file.format == OutputFormat::kFlac) return flac_append(file.flac, samples);
  return wav_append(file.wav, samples);
}

OutputResult sound_file_append(SoundFile& file, std::span<const uint8_t> samples) {
  if (file.format == OutputFormat::kFlac) return flac_append(file.flac, samples);
  // The count is narrowed to 32 bits, so one span must hold fewer than 2^32 samples.
  return wav_append(file.wav, samples.data(), static_cast<uint32_t>(samples.size()));
}

OutputResult sound_file_finish(SoundFile& file) {
  return file.format == OutputFormat::kFlac ? flac_finish(file.flac) : wav_finish(file.wav);
}

void sound_file_abandon(SoundFile& file) {
  // Both writers are abandoned whatever the form, so the call does not depend on a create having
  // set it; each writer must accept this without having been opened.
  flac_abandon(file.flac);
  wav_abandon(file.wav);
}

uint64_t sound_file_size(const SoundFile& file) {
  return file.format == OutputFormat::kFlac ? flac_bytes_written(file.flac) : file.wav.running_size;
}

}  // namespace converter
