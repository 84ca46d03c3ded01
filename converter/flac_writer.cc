// Encoding the FLAC file through libFLAC's stream interface, whose callbacks
// write, seek and tell through the output file.
#include "converter/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "converter/version_text.h"
#include "converter/wav_writer.h"

namespace converter {

// Encodes a run's PCM samples as one FLAC file or stream. flac_create opens the output, builds the
// metadata blocks and starts the encoder; flac_append widens samples into a shared buffer and
// hands it to libFLAC, whose bytes come back through the callbacks; flac_finish flushes the
// encoder and closes the output. All of them share one heap record, which the callbacks reach
// through client_data. An error that goes through `fail` destroys that record, so later appends
// and the finish find no encoder and return kWriteFailed.
struct FlacEncoding {
  OutputFile output;
  FLAC__StreamEncoder* encoder = nullptr;
  /// The metadata blocks the encoder writes; they must outlive it.
  FLAC__StreamMetadata* comments = nullptr;
  FLAC__StreamMetadata* seek_table = nullptr;
  /// One buffer of samples as libFLAC takes them.
  std::vector<FLAC__int32> samples;
  /// Where the next write goes, and the end of what was written.
  uint64_t position = 0;
  uint64_t size = 0;
  uint64_t frames_appended = 0;
  /// A write of the encoder's failed: every later one fails too.
  bool write_failed = false;
};

void FlacEncodingDeleter::operator()(FlacEncoding* encoding) const {
  // The file goes first: an encoder deleted while it is working finishes
  // its stream, and those last writes must go nowhere.
  abandon_output_file(encoding->output);
  // The pointers can still be null here, since flac_create may fail at opening the output, before
  // it makes any of them.
  if (encoding->encoder != nullptr) FLAC__stream_encoder_delete(encoding->encoder);
  if (encoding->comments != nullptr) FLAC__metadata_object_delete(encoding->comments);
  if (encoding->seek_table != nullptr) FLAC__metadata_object_delete(encoding->seek_table);
  delete encoding;
}

namespace {

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t bytes, uint32_t, uint32_t, void* client_data) {
  FlacEncoding& encoding = *static_cast<FlacEncoding*>(client_data);
  // Once a write or seek has failed, nothing more reaches the file, even if libFLAC goes on
  // calling.
  if (encoding.write_failed || !write_output(encoding.output, buffer, bytes)) {
    encoding.write_failed = true;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
  encoding.position += bytes;
  // Writing after a seek back must not shrink the size: with 5000 bytes written, a seek to 8 and a
  // write of 34 bytes leave position 42 and size 5000.
  encoding.size = std::max(encoding.size, encoding.position);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                      void* client_data) {
  FlacEncoding& encoding = *static_cast<FlacEncoding*>(client_data);
  if (encoding.write_failed || !encoding.output.files->seek(encoding.output.file, offset)) {
    // A failed seek counts as a failed write, so that flac_finish sees it in the same flag. The
    // position moves only when the seek succeeded.
    encoding.write_failed = true;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  encoding.position = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

// Answers from the tracked position without asking the file system, which is why write_bytes and
// seek_to must both keep it exact.
FLAC__StreamEncoderTellStatus tell_position(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                            void* client_data) {
  *offset = static_cast<FlacEncoding*>(client_data)->position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Destroys the encoding before handing the result back: any reference a caller holds to
// *writer.encoding dangles afterwards, so callers return at once.
OutputResult fail(FlacWriter& writer, OutputResult result) {
  flac_abandon(writer);
  return result;
}

/// The comment block of `comments`; nothing when memory runs out. A
/// comment libFLAC refuses (no "=", a text that is no UTF-8) is left out.
FLAC__StreamMetadata* comment_block(const std::vector<std::string>& comments) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (block == nullptr) return nullptr;
  for (const std::string& comment : comments) {
    // Only the first "=" separates name and value: "TITLE=a=b" becomes the name TITLE with the
    // value "a=b".
    const size_t equals = comment.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = comment.substr(0, equals);
    FLAC__StreamMetadata_VorbisComment_Entry entry{};
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
            &entry, name.c_str(), comment.c_str() + equals + 1)) {
      continue;
    }
    // The block takes the entry's bytes over.
    if (!FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false)) {
      std::free(entry.entry);  // libFLAC made it with malloc
      FLAC__metadata_object_delete(block);
      return nullptr;
    }
  }
  // The caller owns the block; flac_create keeps it in the encoding, whose deleter frees it.
  return block;
}

/// Encodes `frames` frames from the conversion buffer.
OutputResult encode(FlacWriter& writer, uint32_t frames) {
  FlacEncoding& encoding = *writer.encoding;
  // The count is in frames, not samples: 8 interleaved stereo samples are 4 frames.
  if (!FLAC__stream_encoder_process_interleaved(encoding.encoder, encoding.samples.data(),
                                                frames)) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  encoding.frames_appended += frames;
  return OutputResult::kOk;
}

/// Converts and encodes `samples` a buffer at a time; `sample_value` gives
/// sample i as libFLAC takes it.
template <typename Sample, typename Convert>
OutputResult append_samples(FlacWriter& writer, std::span<const Sample> samples,
                            Convert sample_value) {
  if (!writer.encoding || writer.encoding->encoder == nullptr) return OutputResult::kWriteFailed;
  FlacEncoding& encoding = *writer.encoding;
  const size_t channels = writer.plan.channels;
  // Takes whole frames only, and no more than the plan has left: with 900 of 1000 frames appended,
  // 100 more pass and 101 fail. As each append is checked, frames_appended never exceeds
  // total_frames and the subtraction cannot wrap.
  if (samples.size() % channels != 0 ||
      samples.size() / channels > writer.plan.total_frames - encoding.frames_appended) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  // The buffer holds a whole number of frames, at least one, so each pass advances and no frame is
  // split. With room for 8 stereo samples, a span of 20 goes out as 8, 8 and 4 samples, that is 4,
  // 4 and 2 frames. An empty span encodes nothing and succeeds.
  const size_t room = encoding.samples.size();
  for (size_t start = 0; start < samples.size(); start += room) {
    const size_t count = std::min(room, samples.size() - start);
    FLAC__int32* const out = encoding.samples.data();
    for (size_t i = 0; i < count; ++i) out[i] = sample_value(samples[start + i]);
    const OutputResult encoded = encode(writer, static_cast<uint32_t>(count / channels));
    // On failure `encode` has already destroyed the encoding, so the loop must not touch the
    // buffer again.
    if (encoded != OutputResult::kOk) return encoded;
  }
  return OutputResult::kOk;
}

}  // namespace

std::vector<std::string> flac_comments(const SongTags* tags) {
  std::vector<std::string> comments = {"ENCODER=" + identification_text()};
  if (tags == nullptr) return comments;
  const auto add = [&comments](std::string_view name, std::string_view text) {
    const std::string_view kept = tag_text(text);
    if (!kept.empty()) comments.push_back(std::string(name) + "=" + std::string(kept));
  };
  add("TITLE", tags->title);
  add("ARTIST", tags->author);
  add("DATE", release_year(tag_text(tags->released)));
  add("COPYRIGHT", tags->released);
  if (tags->track_count != 0) {
    add("TRACKNUMBER", std::to_string(tags->track));
    add("TRACKTOTAL", std::to_string(tags->track_count));
  }
  return comments;
}

// The frame total is fixed here from the settings, so a cut by fit_flac_play_time has to be made
// before the plan is built.
FlacPlan flac_plan(const RunSettings& settings, const SongTags* tags) {
  FlacPlan plan;
  plan.channels = output_channels(settings);
  plan.frames_per_second = output_rate(settings);
  plan.bits_per_sample = settings.sample_bits;
  plan.total_frames = song_frames(settings);
  plan.frames_per_buffer = frames_per_buffer(settings);
  plan.comments = flac_comments(tags);
  return plan;
}

OutputResult flac_create(FlacWriter& writer, platform::FileSystem& files,
                         const std::string& output_name,
                         const std::vector<platform::FileInfo>& inputs, const FlacPlan& plan) {
  // A file still in progress on this writer is abandoned before the new one is opened.
  flac_abandon(writer);
  writer.plan = plan;
  writer.encoding.reset(new FlacEncoding);
  FlacEncoding& encoding = *writer.encoding;
  const OutputResult opened = open_output_file(encoding.output, files, output_name, inputs);
  if (opened != OutputResult::kOk) return fail(writer, opened);

  // What libFLAC cannot allocate ends the run as any lack of memory does.
  encoding.samples.resize(size_t{std::max<uint32_t>(plan.frames_per_buffer, 1)} * plan.channels);
  encoding.encoder = FLAC__stream_encoder_new();
  encoding.comments = comment_block(plan.comments);
  // A throw leaves the half-built encoding in the writer; its deleter cleans up when the writer is
  // abandoned, reused or destroyed.
  if (encoding.encoder == nullptr || encoding.comments == nullptr) throw std::bad_alloc();
  FLAC__StreamMetadata* blocks[2] = {encoding.comments, nullptr};
  uint32_t block_count = 1;
  const bool seekable = !encoding.output.streaming;
  // The table's points are laid out in advance, so the length must be known, and their offsets are
  // filled in later, so the output must be seekable. At 44100 frames a second the spacing is
  // 441000: a song of 1000000 frames gets points at 0, 441000 and 882000.
  if (seekable && plan.total_frames != 0) {
    encoding.seek_table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    if (encoding.seek_table == nullptr ||
        !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            encoding.seek_table, plan.frames_per_second * kFlacSeekPointSeconds,
            plan.total_frames) ||
        !FLAC__metadata_object_seektable_template_sort(encoding.seek_table, true)) {
      throw std::bad_alloc();
    }
    blocks[block_count++] = encoding.seek_table;
  }

  FLAC__StreamEncoder* const encoder = encoding.encoder;
  // libFLAC accepts these settings only before the encoder is initialised; the chain stops at the
  // first one it refuses.
  const bool configured =
      FLAC__stream_encoder_set_channels(encoder, plan.channels) &&
      FLAC__stream_encoder_set_bits_per_sample(encoder, plan.bits_per_sample) &&
      FLAC__stream_encoder_set_sample_rate(encoder, plan.frames_per_second) &&
      FLAC__stream_encoder_set_compression_level(encoder, kFlacCompressionLevel) &&
      FLAC__stream_encoder_set_total_samples_estimate(encoder, plan.total_frames) &&
      FLAC__stream_encoder_set_metadata(encoder, blocks, block_count);
  if (!configured) return fail(writer, OutputResult::kOpenFailed);
  // The metadata blocks are written by the initialisation.
  const FLAC__StreamEncoderInitStatus status =
      FLAC__stream_encoder_init_stream(encoder, write_bytes, seekable ? seek_to : nullptr,
                                       seekable ? tell_position : nullptr, nullptr, &encoding);
  if (status == FLAC__STREAM_ENCODER_INIT_STATUS_OK) return OutputResult::kOk;
  // Initialisation already writes through write_bytes, so the flag tells a failed output from a
  // lack of memory and from a format libFLAC refuses, which ends as kOpenFailed.
  if (encoding.write_failed) return fail(writer, OutputResult::kWriteFailed);
  if (FLAC__stream_encoder_get_state(encoder) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR) {
    throw std::bad_alloc();
  }
  return fail(writer, OutputResult::kOpenFailed);
}

OutputResult flac_append(FlacWriter& writer, std::span<const int16_t> samples) {
  return append_samples(writer, samples, [](int16_t sample) { return FLAC__int32{sample}; });
}

// Moves the unsigned range around zero: 0 becomes -128, 128 becomes 0 and 255 becomes 127. The
// overload used has to match the plan's bits_per_sample, which the encoder was set to.
OutputResult flac_append(FlacWriter& writer, std::span<const uint8_t> samples) {
  return append_samples(writer, samples, [](uint8_t sample) { return FLAC__int32{sample} - 128; });
}

OutputResult flac_finish(FlacWriter& writer) {
  if (!writer.encoding || writer.encoding->encoder == nullptr) return OutputResult::kWriteFailed;
  FlacEncoding& encoding = *writer.encoding;
  // A stream's header cannot be corrected afterwards, so 900 frames of a planned 1000 fail here;
  // in a file libFLAC rewrites the count when it finishes.
  if (encoding.output.streaming && encoding.frames_appended != writer.plan.total_frames) {
    return fail(writer, OutputResult::kWriteFailed);
  }
  // Finishing encodes the last partial block and rewrites metadata through the callbacks, so
  // write_failed has to be looked at after it.
  const bool finished = FLAC__stream_encoder_finish(encoding.encoder);
  if (!finished || encoding.write_failed) return fail(writer, OutputResult::kWriteFailed);
  // The close comes before the reset, because the deleter abandons the output.
  const OutputResult closed = close_output_file(encoding.output);
  writer.encoding.reset();
  return closed;
}

void flac_abandon(FlacWriter& writer) {
  writer.encoding.reset();
}

// Counts what libFLAC has delivered, which can lag behind the samples appended. It is 0 again
// after flac_finish or a failure, so a final length must be read earlier.
uint64_t flac_bytes_written(const FlacWriter& writer) {
  return writer.encoding ? writer.encoding->size : 0;
}

// The pointer leads into the encoding and is valid only until that is finished, abandoned or
// replaced.
const OutputFile* flac_output_file(const FlacWriter& writer) {
  return writer.encoding ? &writer.encoding->output : nullptr;
}

std::optional<uint32_t> fit_flac_play_time(RunSettings& settings) {
  if (song_frames(settings) <= kLargestFlacFrames) return std::nullopt;
  // Only an exact time can pass the limit: 65535 seconds of -t at the
  // highest rate stay far below it.
  const uint64_t seconds = kLargestFlacFrames / output_rate(settings);
  if (settings.exact_milliseconds) {
    // Rounding down keeps the song within the limit: at 44100 frames a second, 68719476735 frames
    // give 1558264 seconds, stored as 1558264000 milliseconds.
    settings.exact_milliseconds = seconds * 1000;
  } else {
    settings.play_seconds = static_cast<uint16_t>(std::min<uint64_t>(seconds, 0xFFFF));
  }
  return static_cast<uint32_t>(seconds);
}

}  // namespace converter
