// Writing the WAV file: headers, information chunk, the two layouts, and
// the size rules.
#include "converter/wav_writer.h"

#include <algorithm>
#include <span>
#include <utility>

#include "converter/play_time.h"
#include "converter/version_text.h"
#include "platform/byte_order.h"
#include "platform/terminal.h"

namespace converter {

namespace {

// Copies only the characters, with no zero byte after them and no bounds check: offset plus the
// text's length must stay within `bytes`.
void put_text(std::span<uint8_t> bytes, size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Only the two size fields of the layout are filled in; data_pad and file_size stay 0. The bit
// depth is fixed at 8, so headers of 16-bit plans come from wav_header directly.
WavHeader make_header(uint32_t riff_size, uint16_t channels, uint32_t rate, uint32_t data_size) {
  WavLayout layout;
  layout.riff_size = riff_size;
  layout.data_size = data_size;
  return wav_header(layout, channels, rate, 8);
}

/// Writes all of `count` bytes; a short write counts as a failure.
bool write_all(WavWriter& writer, const void* data, size_t count) {
  return write_output(writer.output, data, count);
}

// Hands `result` back so that a caller can clean up and return in one statement; the output is
// abandoned before the caller sees the failure.
OutputResult fail(WavWriter& writer, OutputResult result) {
  abandon_output_file(writer.output);
  return result;
}

}  // namespace

WavHeader placeholder_wav_header() {
  return make_header(0, 1, 22050, 0);
}

// running_size must be at least 119, or the unsigned subtractions wrap. With 22050 sample bytes it
// is 22169, which gives a RIFF size of 22161 and a data size of 22050.
WavHeader final_wav_header(uint32_t running_size, sid::StereoMode stereo_mode,
                           uint16_t output_frequency) {
  const uint16_t channels = sid::is_stereo(stereo_mode) ? 2 : 1;
  return make_header(running_size - 8u, channels, output_frequency, running_size - kWavOverhead);
}

InfoChunk info_chunk() {
  // The zero initialisation supplies the two bytes after the text, at offsets 73 and 74, which
  // nothing below writes.
  InfoChunk c{};
  put_text(c, 0, "LIST");
  // A chunk's size leaves out its own id and size field: 75 - 8 = 67, made up of "INFO" (4), the
  // ISFT header (8) and its 55 bytes.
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

WavPlan designed_wav_plan(const RunSettings& settings) {
  WavPlan plan;
  plan.channels = output_channels(settings);
  plan.frames_per_second = output_rate(settings);
  plan.bits_per_sample = settings.sample_bits;
  plan.data_size = song_frames(settings) * bytes_per_frame(settings);
  const InfoChunk chunk = info_chunk();
  plan.info_chunk.assign(chunk.begin(), chunk.end());
  plan.pad = OddDataPad::kOmitted;
  return plan;
}

WavPlan tagged_wav_plan(const RunSettings& settings, std::vector<uint8_t> tagged_chunk) {
  WavPlan plan = designed_wav_plan(settings);
  plan.info_chunk = std::move(tagged_chunk);
  // wav_prefix and wav_finish both test this flag, one to write the chunk and the other to skip
  // it, so a finished file holds the chunk once.
  plan.info_before_samples = true;
  plan.pad = OddDataPad::kWritten;
  return plan;
}

// The length depends on the plan alone, not on the header's values. wav_finish relies on this: its
// second prefix covers exactly the bytes that wav_create wrote, and no sample is overwritten.
std::vector<uint8_t> wav_prefix(const WavPlan& plan, const WavHeader& header) {
  // The data chunk's id and size are the header's last 8 bytes.
  constexpr size_t kDataChunkStart = kWavHeaderSize - 8;
  std::vector<uint8_t> prefix(header.begin(), header.begin() + kDataChunkStart);
  if (plan.info_before_samples) {
    prefix.insert(prefix.end(), plan.info_chunk.begin(), plan.info_chunk.end());
  }
  prefix.insert(prefix.end(), header.begin() + kDataChunkStart, header.end());
  return prefix;
}

OutputResult wav_create(WavWriter& writer, platform::FileSystem& files,
                        const std::string& output_name,
                        const std::vector<platform::FileInfo>& inputs, const WavPlan& plan) {
  writer = WavWriter{};
  writer.plan = plan;
  const OutputResult opened = open_output_file(writer.output, files, output_name, inputs);
  if (opened != OutputResult::kOk) return opened;

  WavHeader header = placeholder_wav_header();
  if (writer.output.streaming) {
    // The final sizes at once: nothing goes back to the header.
    const std::optional<WavLayout> layout =
        wav_layout(plan.data_size, plan.info_chunk.size(), plan.pad);
    // The output is already open here, so a plan over the size limit has to abandon it, although
    // no byte has been written.
    if (!layout) return fail(writer, OutputResult::kWriteFailed);
    header = wav_header(*layout, plan.channels, plan.frames_per_second, plan.bits_per_sample);
  }
  const std::vector<uint8_t> prefix = wav_prefix(plan, header);
  if (!write_all(writer, prefix.data(), prefix.size())) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  // The information chunk is counted now even if it is written last: a designed file starts at 119
  // with only 44 bytes written. The limit check in wav_append thus keeps room for it.
  writer.running_size = static_cast<uint32_t>(kWavHeaderSize + plan.info_chunk.size());
  return OutputResult::kOk;
}

// The limit is checked in 64 bits before anything is written. In 32 bits, a running size of
// 4294967290 plus 10 would wrap to 4 and pass.
OutputResult wav_append(WavWriter& writer, const uint8_t* data, uint32_t count) {
  if (writer.output.file == platform::kNoFile) return OutputResult::kWriteFailed;
  // The sizes are 32-bit; the play time is capped so that this never
  // happens, but a file whose sizes would wrap is not written.
  if (static_cast<uint64_t>(writer.running_size) + count > kLargestWavFile) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  if (!write_all(writer, data, count)) return fail(writer, OutputResult::kWriteFailed);
  writer.running_size += count;
  return OutputResult::kOk;
}

// The cast to unsigned keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF. The byte count
// is passed on in 32 bits, so a call must hold fewer than 2^31 samples.
OutputResult wav_append(WavWriter& writer, std::span<const int16_t> samples) {
  writer.sample_bytes.resize(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    platform::write_le16(writer.sample_bytes, 2 * i, static_cast<uint16_t>(samples[i]));
  }
  return wav_append(writer, writer.sample_bytes.data(),
                    static_cast<uint32_t>(writer.sample_bytes.size()));
}

OutputResult wav_finish(WavWriter& writer) {
  if (writer.output.file == platform::kNoFile) return OutputResult::kWriteFailed;
  const WavPlan& plan = writer.plan;
  // Cannot go below zero: wav_create starts running_size at these two sizes and wav_append only
  // adds to it.
  const uint64_t data_size = writer.running_size - kWavHeaderSize - plan.info_chunk.size();
  // The pad byte is not part of running_size, so the limit is tested again here. A tagged file
  // with odd data that has reached 4294967295 bytes passes wav_append but has no room for its pad.
  const std::optional<WavLayout> layout = wav_layout(data_size, plan.info_chunk.size(), plan.pad);
  // A stream's header stated the planned size already.
  if (!layout || (writer.output.streaming && data_size != plan.data_size)) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  const uint8_t pad = 0;
  if (layout->data_pad != 0 && !write_all(writer, &pad, 1)) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  if (!plan.info_before_samples &&
      !write_all(writer, plan.info_chunk.data(), plan.info_chunk.size())) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  // Rewriting the prefix comes last, so the final sizes replace the placeholder only once the
  // samples, pad and chunk have been written.
  if (!writer.output.streaming) {
    const std::vector<uint8_t> prefix = wav_prefix(
        plan, wav_header(*layout, plan.channels, plan.frames_per_second, plan.bits_per_sample));
    if (!writer.output.files->seek(writer.output.file, 0) ||
        !write_all(writer, prefix.data(), prefix.size())) {
      return fail(writer, OutputResult::kWriteFailed);
    }
  }
  return close_output_file(writer.output);
}

void wav_abandon(WavWriter& writer) {
  abandon_output_file(writer.output);
}

uint32_t bytes_per_buffer(const RunSettings& settings) {
  return frames_per_buffer(settings) * bytes_per_frame(settings);
}

uint64_t buffers_for_run(const RunSettings& settings) {
  const uint64_t f = output_rate(settings);
  const uint64_t frames = frames_per_buffer(settings);
  // Avoids a division by zero below and keeps to the minimum of one buffer.
  if (frames == 0) return 1;
  // The clock counts floor(k x frames / f) whole seconds after k buffers;
  // the run stops at the first k >= 1 that reaches play_seconds.
  const uint64_t wanted = static_cast<uint64_t>(settings.play_seconds) * f;
  // Rounds up to whole buffers. For 2 seconds at f = 11025 with 5512 frames a buffer, 22050 frames
  // are wanted; 4 buffers hold 22048, so the result is 5. Zero seconds gives 0 here, which max
  // raises to 1.
  return std::max<uint64_t>(1, (wanted + frames - 1) / frames);
}

uint64_t song_frames(const RunSettings& settings) {
  if (settings.exact_milliseconds) {
    return frames_for_time(*settings.exact_milliseconds, output_rate(settings));
  }
  return buffers_for_run(settings) * frames_per_buffer(settings);
}

uint64_t wav_file_size(const RunSettings& settings) {
  // The 64-bit sum gives a run over the limit its true size instead of a wrapped one.
  return kWavOverhead + buffers_for_run(settings) * bytes_per_buffer(settings);
}

uint16_t play_seconds_within_size_limit(const RunSettings& settings) {
  // fit_play_time changes the settings it is given, so it works on a copy. Without
  // exact_milliseconds it searches play_seconds, and its result is below that 16-bit value, so the
  // cast loses nothing.
  RunSettings designed = settings;
  designed.exact_milliseconds.reset();
  const std::optional<uint32_t> reduced =
      fit_play_time(designed, kInfoChunkSize, OddDataPad::kOmitted);
  return reduced ? static_cast<uint16_t>(*reduced) : settings.play_seconds;
}

std::optional<uint32_t> fit_play_time(RunSettings& settings, uint64_t info_chunk_size,
                                      OddDataPad pad) {
  const uint64_t frame_bytes = bytes_per_frame(settings);
  auto fits = [&](const RunSettings& trial) {
    const uint64_t frames = song_frames(trial);
    // Frames beyond 4 GiB cannot fit; the product then need not be formed.
    return frames <= kLargestWavFile &&
           wav_layout(frames * frame_bytes, info_chunk_size, pad).has_value();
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
  // The search keeps `low` fitting and `high` not fitting. For exact times `high` is rounded up:
  // 5,000,500 ms gives 5001, because 5000 whole seconds might still fit.
  uint64_t low = 0;  // fits
  // Does not fit; 2^32 seconds never does, even at the lowest rate.
  uint64_t high = settings.exact_milliseconds
                      ? std::min<uint64_t>(*settings.exact_milliseconds / 1000 + 1, 1ull << 32)
                      : settings.play_seconds;
  while (high - low > 1) {
    // With a gap of at least 2, the middle lies strictly between the bounds, so each pass narrows
    // the range and the loop ends.
    const uint64_t middle = low + (high - low) / 2;
    if (fits(with_seconds(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  // Only the play time changes; the other settings are copied as they were. An exact time loses
  // its part of a second here.
  settings = with_seconds(low);
  return static_cast<uint32_t>(low);
}

}  // namespace converter
