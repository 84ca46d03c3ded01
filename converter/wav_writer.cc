// Writing the WAV file: headers, information chunk, the temporary file
// that replaces the output name when finished, the streams written header
// first, and the size rules.
#include "converter/wav_writer.h"

#include <algorithm>
#include <span>

#include "converter/play_time.h"
#include "converter/version_text.h"
#include "platform/byte_order.h"
#include "platform/terminal.h"

namespace converter {

namespace {

void put_text(std::span<uint8_t> bytes, size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

WavHeader make_header(uint32_t riff_size, uint16_t channels, uint32_t rate, uint32_t data_size) {
  WavLayout layout;
  layout.riff_size = riff_size;
  layout.data_size = data_size;
  return wav_header(layout, channels, rate, 8);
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

WavPlan designed_wav_plan(const RunSettings& settings) {
  WavPlan plan;
  plan.channels = output_channels(settings);
  plan.frames_per_second = output_rate(settings);
  plan.bits_per_sample = settings.sample_bits;
  plan.data_size = song_frames(settings) * bytes_per_frame(settings);
  const InfoChunk chunk = info_chunk();
  plan.trailing_chunk.assign(chunk.begin(), chunk.end());
  plan.pad = OddDataPad::kOmitted;
  return plan;
}

WavResult wav_create(WavWriter& writer, platform::FileSystem& files, const std::string& output_name,
                     const std::vector<platform::FileInfo>& inputs, const WavPlan& plan) {
  writer = WavWriter{};
  writer.files = &files;
  writer.plan = plan;
  writer.final_name = output_name;
  // No file can have an empty name: refuse it now rather than after the
  // whole conversion, when the rename fails.
  if (output_name.empty()) return WavResult::kOpenFailed;

  platform::FileInfo existing;
  bool exists = false;
  if (output_name == kStandardStreamName) {
    writer.standard_output = true;
    writer.streaming = true;
    writer.file = files.standard_output();
    exists = files.handle_info(writer.file, existing);
  } else {
    exists = files.file_info(output_name, existing);
  }
  if (exists) {
    for (const platform::FileInfo& input : inputs) {
      if (input.device == existing.device && input.inode == existing.inode) {
        return fail(writer, WavResult::kOpenFailed);  // would overwrite the tune being played
      }
    }
  }

  if (writer.standard_output) {
    // Written as it is, whatever standard output is.
  } else if (exists && !existing.is_regular) {
    // A directory cannot be written; a named pipe waits for its reader;
    // anything else (a character device) is opened as it is.
    if (existing.is_directory) return WavResult::kOpenFailed;
    writer.streaming = true;
    writer.file =
        existing.is_fifo ? files.open_stream(output_name) : files.open_write_existing(output_name);
    if (writer.file == platform::kNoFile) return WavResult::kOpenFailed;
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

  WavHeader header = placeholder_wav_header();
  if (writer.streaming) {
    // The final sizes at once: nothing goes back to the header.
    const std::optional<WavLayout> layout =
        wav_layout(plan.data_size, plan.trailing_chunk.size(), plan.pad);
    if (!layout) return fail(writer, WavResult::kWriteFailed);
    header = wav_header(*layout, plan.channels, plan.frames_per_second, plan.bits_per_sample);
  }
  if (!write_all(writer, header.data(), kWavHeaderSize)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  writer.running_size = static_cast<uint32_t>(kWavHeaderSize + plan.trailing_chunk.size());
  return WavResult::kOk;
}

WavResult wav_append(WavWriter& writer, const uint8_t* data, uint32_t count) {
  if (writer.file == platform::kNoFile) return WavResult::kWriteFailed;
  // The sizes are 32-bit; the play time is capped so that this never
  // happens, but a file whose sizes would wrap is not written.
  if (static_cast<uint64_t>(writer.running_size) + count > kLargestWavFile) {
    return fail(writer, WavResult::kWriteFailed);
  }
  if (!write_all(writer, data, count)) return fail(writer, WavResult::kWriteFailed);
  writer.running_size += count;
  return WavResult::kOk;
}

WavResult wav_finish(WavWriter& writer) {
  if (writer.file == platform::kNoFile) return WavResult::kWriteFailed;
  const WavPlan& plan = writer.plan;
  const uint64_t data_size = writer.running_size - kWavHeaderSize - plan.trailing_chunk.size();
  const std::optional<WavLayout> layout =
      wav_layout(data_size, plan.trailing_chunk.size(), plan.pad);
  // A stream's header stated the planned size already.
  if (!layout || (writer.streaming && data_size != plan.data_size)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  const uint8_t pad = 0;
  if (layout->data_pad != 0 && !write_all(writer, &pad, 1)) {
    return fail(writer, WavResult::kWriteFailed);
  }
  if (!write_all(writer, plan.trailing_chunk.data(),
                 static_cast<uint32_t>(plan.trailing_chunk.size()))) {
    return fail(writer, WavResult::kWriteFailed);
  }
  if (!writer.streaming) {
    const WavHeader header =
        wav_header(*layout, plan.channels, plan.frames_per_second, plan.bits_per_sample);
    if (!writer.files->seek(writer.file, 0) || !write_all(writer, header.data(), kWavHeaderSize)) {
      return fail(writer, WavResult::kWriteFailed);
    }
  }
  const bool closed = writer.standard_output || writer.files->close(writer.file);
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
    if (!writer.standard_output) writer.files->close(writer.file);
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
  return frames_per_buffer(settings) * bytes_per_frame(settings);
}

uint64_t buffers_for_run(const RunSettings& settings) {
  const uint64_t f = output_rate(settings);
  const uint64_t frames = frames_per_buffer(settings);
  if (frames == 0) return 1;
  // The clock counts floor(k x frames / f) whole seconds after k buffers;
  // the run stops at the first k >= 1 that reaches play_seconds.
  const uint64_t wanted = static_cast<uint64_t>(settings.play_seconds) * f;
  return std::max<uint64_t>(1, (wanted + frames - 1) / frames);
}

uint64_t song_frames(const RunSettings& settings) {
  if (settings.exact_milliseconds) {
    return frames_for_time(*settings.exact_milliseconds, output_rate(settings));
  }
  return buffers_for_run(settings) * frames_per_buffer(settings);
}

uint64_t wav_file_size(const RunSettings& settings) {
  return kWavOverhead + buffers_for_run(settings) * bytes_per_buffer(settings);
}

uint16_t play_seconds_within_size_limit(const RunSettings& settings) {
  RunSettings designed = settings;
  designed.exact_milliseconds.reset();
  const std::optional<uint32_t> reduced =
      fit_play_time(designed, kInfoChunkSize, OddDataPad::kOmitted);
  return reduced ? static_cast<uint16_t>(*reduced) : settings.play_seconds;
}

std::optional<uint32_t> fit_play_time(RunSettings& settings, uint64_t trailing_chunk_size,
                                      OddDataPad pad) {
  const uint64_t frame_bytes = bytes_per_frame(settings);
  auto fits = [&](const RunSettings& trial) {
    const uint64_t frames = song_frames(trial);
    // Frames beyond 4 GiB cannot fit; the product then need not be formed.
    return frames <= kLargestWavFile &&
           wav_layout(frames * frame_bytes, trailing_chunk_size, pad).has_value();
  };
  if (fits(settings)) return std::nullopt;
  // The size grows with the play time: find the largest whole number of
  // seconds that fits (0 always does: at most one buffer, of at most
  // 768,000 bytes).
  auto with_seconds = [&settings](uint64_t seconds) {
    RunSettings trial = settings;
    if (trial.exact_milliseconds) {
      trial.exact_milliseconds = seconds * 1000;
    } else {
      trial.play_seconds = static_cast<uint16_t>(seconds);
    }
    return trial;
  };
  uint64_t low = 0;  // fits
  // Does not fit; 2^32 seconds never does, even at the lowest rate.
  uint64_t high = settings.exact_milliseconds
                      ? std::min<uint64_t>(*settings.exact_milliseconds / 1000 + 1, 1ull << 32)
                      : settings.play_seconds;
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    if (fits(with_seconds(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  settings = with_seconds(low);
  return static_cast<uint32_t>(low);
}

}  // namespace converter
