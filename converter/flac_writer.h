// The converter's FLAC output: the same samples as the WAV file of the run
// (16-bit signed, or 8-bit unsigned ones taken as signed around 128),
// encoded losslessly by libFLAC at compression level 5, with the tags of
// --tags as Vorbis comments.
//
// The file goes through an output file (output_file.h), as the WAV file
// does. A regular file is written under a temporary name; libFLAC seeks
// back at the end to complete its STREAMINFO block (the MD5 digest of the
// samples, the frame sizes) and the seek table, which holds a point every
// ten seconds. A stream is written front to back: its STREAMINFO states the
// song's frames from the start (known before the first sample), its
// digest is left unset as the format allows, and it has no seek table.
//
// Metadata: STREAMINFO | VORBIS_COMMENT | SEEKTABLE (files only) | frames.
// The comments are ENCODER (the converter's identification, in every file
// as the WAV file's ISFT) and, with --tags, TITLE, ARTIST, DATE (the year
// the release text begins with), COPYRIGHT (the whole release text) and,
// for a tune of several songs, TRACKNUMBER and TRACKTOTAL; an empty text
// is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "converter/output_file.h"
#include "converter/run_settings.h"
#include "converter/wav_tags.h"
#include "platform/file_system.h"

namespace converter {

/// libFLAC's compression level: its default, a balance of size and speed.
inline constexpr uint32_t kFlacCompressionLevel = 5;
/// The most frames a FLAC stream can state: its sample count has 36 bits.
inline constexpr uint64_t kLargestFlacFrames = (uint64_t{1} << 36) - 1;
/// The seek table's spacing, in seconds.
inline constexpr uint32_t kFlacSeekPointSeconds = 10;

/// What one FLAC file is to hold, known before its first sample.
struct FlacPlan {
  uint16_t channels = 1;
  uint32_t frames_per_second = 22050;
  uint16_t bits_per_sample = 8;  ///< 8 or 16
  /// The frames the file will hold: what a stream's STREAMINFO states.
  uint64_t total_frames = 0;
  /// The most frames one append hands over (the run's buffer).
  uint32_t frames_per_buffer = 0;
  /// The Vorbis comments, "NAME=value" in UTF-8.
  std::vector<std::string> comments;
};

/// The Vorbis comments of a file: ENCODER, then the tags when there are
/// any (--tags), each text as tag_text keeps it.
std::vector<std::string> flac_comments(const SongTags* tags);

/// The plan of a file of a run: its channels, rate and sample bits, the
/// frames of song_frames, one buffer's frames and the comments.
FlacPlan flac_plan(const RunSettings& settings, const SongTags* tags);

/// The encoder, its file and its counters: held on the heap, since libFLAC's
/// callbacks keep its address while the writer record may move.
struct FlacEncoding;
struct FlacEncodingDeleter {
  void operator()(FlacEncoding* encoding) const;
};

/// One FLAC file from flac_create to flac_finish (or flac_abandon).
struct FlacWriter {
  FlacPlan plan;
  std::unique_ptr<FlacEncoding, FlacEncodingDeleter> encoding;
};

/// Opens the output for a file of `plan` (open_output_file: the checks, the
/// temporary file or the stream), sets up the encoder and writes the
/// metadata blocks.
OutputResult flac_create(FlacWriter& writer, platform::FileSystem& files,
                         const std::string& output_name,
                         const std::vector<platform::FileInfo>& inputs, const FlacPlan& plan);
/// Encodes the next frames: 16-bit signed samples, interleaved, or 8-bit
/// unsigned ones (silence 128); whole frames of the plan's width. More
/// frames than the plan holds fail.
OutputResult flac_append(FlacWriter& writer, std::span<const int16_t> samples);
OutputResult flac_append(FlacWriter& writer, std::span<const uint8_t> samples);
/// Encodes what is left, completes the metadata (in a file), closes the
/// file and puts it under the output name (close_output_file). A stream
/// must have received the plan's frames, as its STREAMINFO said.
OutputResult flac_finish(FlacWriter& writer);
/// Cleanup of an error ending: the encoder dropped, the file abandoned
/// (abandon_output_file). Safe at any time and more than once.
void flac_abandon(FlacWriter& writer);

/// The bytes of the file so far (the progress lines' length).
uint64_t flac_bytes_written(const FlacWriter& writer);
/// The output file being written; nothing before flac_create or after the
/// end.
const OutputFile* flac_output_file(const FlacWriter& writer);

/// The 4 GiB rule's counterpart for FLAC: when the run's song lasts more
/// frames than a FLAC stream can state, reduces its play time to the
/// largest whole number of seconds that fits and returns it; nothing when
/// it fits as it is.
std::optional<uint32_t> fit_flac_play_time(RunSettings& settings);

}  // namespace converter
