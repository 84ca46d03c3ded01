// Writing the WAV file: headers, information chunk, the temporary file
// that replaces the output name when finished, and the size rules.
#include "converter/wav_writer.h"

#include <algorithm>
#include <span>

#include "converter/version_text.h"
#include "platform/byte_order.h"
#include "platform/terminal.h"

namespace converter {

namespace {

/// The converter's identification in the information chunk: the version
/// text between these two, 53 characters in all.
constexpr std::string_view kIdentificationStart = "KORVEN ";
constexpr std::string_view kIdentificationEnd = " Synthetic waveform generator, free to use";
constexpr size_t kIdentificationLength = 53;
static_assert(kIdentificationStart.size() + kVersionText.size() + kIdentificationEnd.size() ==
                  kIdentificationLength,
              "the text fills 53 bytes of the info chunk");

void put_text(std::span<uint8_t> bytes, size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

WavHeader make_header(uint32_t riff_size, uint16_t channels, uint32_t rate, uint32_t data_size) {
  WavHeader h{};
  put_text(h, 0, "RIFF");
  platform::write_le32(h, 4, riff_size);
  put_text(h, 8, "WAVE");
  put_text(h, 12, "fmt ");
  platform::write_le32(h, 16, 16);
  platform::write_le16(h, 20, 1);  // PCM
  platform::write_le16(h, 22, channels);
  platform::write_le32(h, 24, rate);
  platform::write_le32(h, 28, channels * rate);  // bytes per second = block alignment x rate
  platform::write_le16(h, 32, channels);         // block alignment: channels x 8 bits / 8
  platform::write_le16(h, 34, 8);
  put_text(h, 36, "data");
  platform::write_le32(h, 40, data_size);
  return h;
}

/// Writes all of `count` bytes; a short write counts as a failure.
bool write_all(WavWriter& writer, const void* data, uint32_t count) {
  return writer.files->write(writer.file, data, count) == static_cast<int64_t>(count);
}

WavResult fail(WavWriter& writer, WavResult result) {
  wav_abandon(writer);
  return result;
}

/// The checks before a regular output file is replaced or made, and the
/// name it gets: a symbolic link stays and its target is replaced (or
/// made, when the link points to no file yet). Each refusal is one that
/// the end of the conversion would meet otherwise, after all the work.
bool prepare_replacement(WavWriter& writer, platform::FileSystem& files, bool exists) {
  platform::FileInfo link;
  if (files.link_info(writer.final_name, link) && link.is_symlink) {
    // A chain of links that does not end (a loop) names no file.
    std::string target;
    if (!files.resolve_links(writer.final_name, target)) return false;
    writer.final_name = target;
  }
  if (exists) {
    // A file this process may not write is not replaced behind its
    // permissions, and a sticky directory refuses the final rename over
    // someone else's file.
    const platform::FileHandle probe = files.open_write_existing(writer.final_name);
    if (probe == platform::kNoFile) return false;
    files.close(probe);
    if (!files.may_replace(writer.final_name)) return false;
  }
  // The temporary file's name is cut to fit; the final name must fit as
  // it is.
  const size_t slash = writer.final_name.find_last_of('/');
  const size_t name_length =
      slash == std::string::npos ? writer.final_name.size() : writer.final_name.size() - slash - 1;
  const uint64_t limit = files.name_limit(platform::directory_of(writer.final_name));
  return limit == 0 || name_length <= limit;
}

/// Gives the temporary file the owner, group and permission bits of the
/// file it replaces. The owner first: changing it may clear set-id bits
/// that the mode then restores. Only a privileged process may give a file
/// away, so a refused owner change is no failure.
bool take_over_owner_and_mode(WavWriter& writer, platform::FileSystem& files,
                              const platform::FileInfo& existing) {
  platform::FileInfo made;
  if (files.handle_info(writer.file, made) &&
      (made.owner != existing.owner || made.group != existing.group)) {
    files.set_owner(writer.file, existing.owner, existing.group);
  }
  return files.set_mode(writer.file, existing.mode);
}

}  // namespace

WavHeader placeholder_wav_header() {
  return make_header(0, 1, 22050, 0);
}

WavHeader final_wav_header(uint32_t running_size, sid::StereoMode stereo_mode,
                           uint16_t output_frequency) {
  const uint16_t channels = sid::is_stereo(stereo_mode) ? 2 : 1;
  return make_header(running_size - 8u, channels, output_frequency, running_size - kWavOverhead);
}

InfoChunk info_chunk() {
  InfoChunk c{};
  put_text(c, 0, "LIST");
  platform::write_le32(c, 4, kInfoChunkSize - 8);
  put_text(c, 8, "INFO");
  put_text(c, 12, "ISFT");
  platform::write_le32(c, 16, 55);
  // The 53 characters from offset 20, then two zero bytes.
  put_text(c, 20, kIdentificationStart);
  put_text(c, 20 + kIdentificationStart.size(), kVersionText);
  put_text(c, 20 + kIdentificationStart.size() + kVersionText.size(), kIdentificationEnd);
  return c;
}

std::string_view wav_failure_message(WavResult result) {
  switch (result) {
    case WavResult::kOk: return "";
    case WavResult::kOpenFailed: return "unable to open output file !\r\n";
    case WavResult::kWriteFailed: return "unable to write to output file !\r\n";
    case WavResult::kCloseFailed: return "unable to close output file !\r\n";
  }
  return "";
}

WavResult wav_create(WavWriter& writer, platform::FileSystem& files, const std::string& output_name,
                     const std::vector<platform::FileInfo>& inputs) {
  writer = WavWriter{};
  writer.files = &files;
  writer.final_name = output_name;
  // No file can have an empty name: refuse it now rather than after the
  // whole conversion, when the rename fails.
  if (output_name.empty()) return WavResult::kOpenFailed;

  platform::FileInfo existing;
  const bool exists = files.file_info(output_name, existing);
  if (exists) {
    for (const platform::FileInfo& input : inputs) {
      if (input.device == existing.device && input.inode == existing.inode) {
        return WavResult::kOpenFailed;  // would overwrite the tune being played
      }
    }
  }

  if (exists && !existing.is_regular) {
    // A directory cannot be written; a named pipe cannot be finished (the
    // final header goes back to offset 0), so neither is opened.
    if (existing.is_directory || existing.is_fifo) return WavResult::kOpenFailed;
    writer.file = files.open_write_existing(output_name);
    if (writer.file == platform::kNoFile) return WavResult::kOpenFailed;
    // The final header goes back to offset 0: an output that cannot seek
    // (a FIFO) cannot be finished.
    if (!files.seek(writer.file, 0)) return fail(writer, WavResult::kOpenFailed);
  } else {
    if (!prepare_replacement(writer, files, exists)) return WavResult::kOpenFailed;
    {
      const platform::SignalHold hold;  // created and registered as one step
      writer.file = files.create_temporary(writer.final_name, writer.temporary_name);
      if (writer.file == platform::kNoFile) {
        writer.temporary_name.clear();
        return WavResult::kOpenFailed;
      }
      writer.temporary_slot = platform::register_temporary_file(writer.temporary_name);
      // A file that a signal would leave behind is not written at all.
      if (writer.temporary_slot == platform::kNoTemporarySlot) {
        return fail(writer, WavResult::kOpenFailed);
      }
    }
    if (exists && !take_over_owner_and_mode(writer, files, existing)) {
      return fail(writer, WavResult::kOpenFailed);
    }
  }

  const WavHeader header = placeholder_wav_header();
  if (!write_all(writer, header.data(), kWavHeaderSize)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  writer.running_size = kWavOverhead;
  return WavResult::kOk;
}

WavResult wav_append(WavWriter& writer, const uint8_t* data, uint32_t count) {
  if (writer.file == platform::kNoFile) return WavResult::kWriteFailed;
  // The sizes are 32-bit; the entry caps the play time so that this never
  // happens, but a file whose sizes would wrap is not written.
  if (static_cast<uint64_t>(writer.running_size) + count > kLargestWavFile) {
    return fail(writer, WavResult::kWriteFailed);
  }
  if (!write_all(writer, data, count)) return fail(writer, WavResult::kWriteFailed);
  writer.running_size += count;
  return WavResult::kOk;
}

WavResult wav_finish(WavWriter& writer, sid::StereoMode stereo_mode, uint16_t output_frequency) {
  if (writer.file == platform::kNoFile) return WavResult::kWriteFailed;
  const InfoChunk chunk = info_chunk();
  if (!write_all(writer, chunk.data(), kInfoChunkSize)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  const WavHeader header = final_wav_header(writer.running_size, stereo_mode, output_frequency);
  if (!writer.files->seek(writer.file, 0) || !write_all(writer, header.data(), kWavHeaderSize)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  const bool closed = writer.files->close(writer.file);
  writer.file = platform::kNoFile;
  if (!closed) return fail(writer, WavResult::kCloseFailed);
  if (!writer.temporary_name.empty()) {
    // Renamed and forgotten as one step for the handlers: a signal never
    // removes a name that is already the finished file's.
    platform::SignalHold hold;
    if (!writer.files->rename(writer.temporary_name, writer.final_name)) {
      return fail(writer, WavResult::kCloseFailed);
    }
    writer.temporary_name.clear();
    platform::forget_temporary_file(writer.temporary_slot);
    writer.temporary_slot = platform::kNoTemporarySlot;
    // The file is finished and in place: a signal that came during the
    // rename has no work left to stop, and the run reports the file.
    hold.drop_held_signals();
  }
  return WavResult::kOk;
}

void wav_abandon(WavWriter& writer) {
  if (writer.files == nullptr) return;
  if (writer.file != platform::kNoFile) {
    writer.files->close(writer.file);
    writer.file = platform::kNoFile;
  }
  const platform::SignalHold hold;  // removed and forgotten as one step
  if (!writer.temporary_name.empty()) {
    writer.files->remove(writer.temporary_name);
    writer.temporary_name.clear();
  }
  platform::forget_temporary_file(writer.temporary_slot);
  writer.temporary_slot = platform::kNoTemporarySlot;
}

uint32_t bytes_per_buffer(const RunSettings& settings) {
  return frames_per_buffer(settings) * sid::bytes_per_frame(settings.stereo_mode);
}

uint64_t buffers_for_run(const RunSettings& settings) {
  const uint64_t f = settings.output_frequency;
  const uint64_t frames = frames_per_buffer(settings);
  if (frames == 0) return 1;
  // The clock counts floor(k x frames / f) whole seconds after k buffers;
  // the run stops at the first k >= 1 that reaches play_seconds.
  const uint64_t wanted = static_cast<uint64_t>(settings.play_seconds) * f;
  return std::max<uint64_t>(1, (wanted + frames - 1) / frames);
}

uint64_t wav_file_size(const RunSettings& settings) {
  return kWavOverhead + buffers_for_run(settings) * bytes_per_buffer(settings);
}

uint16_t play_seconds_within_size_limit(const RunSettings& settings) {
  if (wav_file_size(settings) <= kLargestWavFile) return settings.play_seconds;
  // The size grows with the play time: find the largest time that fits
  // (0 always does: one buffer of at most 44100 bytes).
  RunSettings trial = settings;
  uint32_t low = 0;                       // fits
  uint32_t high = settings.play_seconds;  // does not fit
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    trial.play_seconds = static_cast<uint16_t>(middle);
    if (wav_file_size(trial) <= kLargestWavFile) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return static_cast<uint16_t>(low);
}

}  // namespace converter
