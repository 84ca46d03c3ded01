// The converter's WAV output: an 8-bit PCM RIFF WAVE file (16-bit or 8-bit
// from the precise renderer) with a LIST/INFO chunk: the designed one naming
// the program after the samples, or the tagged one of --tags before them.
//
// The file goes through an output file (output_file.h): a regular file is
// written under a temporary name, its header twice, first as a fixed
// placeholder, then, after the samples and the information chunk, over
// the placeholder with the final sizes. A stream gets the header with the
// final sizes first, which the plan gives before the first sample.
//
// File layouts, D sample bytes:
//   designed: header (44) | samples (D) | information chunk (75)
//   tagged:   RIFF and fmt chunks (36) | LIST/INFO chunk | data chunk's id
//             and size (8) | samples (D) | pad (D odd: 1, else 0)
// The tagged chunk comes before the samples so that a reader of a stream,
// which never sees what follows the samples, finds the tags.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/output_file.h"
#include "converter/run_settings.h"
#include "converter/wav_tags.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "sid/stereo_mode.h"

namespace converter {

inline constexpr uint32_t kWavHeaderSize = 44;
inline constexpr uint32_t kInfoChunkSize = 75;
/// Header plus information chunk: the size of a file without samples.
inline constexpr uint32_t kWavOverhead = kWavHeaderSize + kInfoChunkSize;  // 119
/// The largest file the 32-bit sizes can describe: 4 GiB - 1 byte.
inline constexpr uint64_t kLargestWavFile = 0xFFFFFFFFu;

/// The 44 header bytes, little-endian fields.
using WavHeader = std::array<uint8_t, kWavHeaderSize>;
/// The 75 bytes of the LIST/INFO chunk: "LIST", 67, "INFO", "ISFT", 55, the
/// converter's 53-character identification text and two zero bytes.
using InfoChunk = std::array<uint8_t, kInfoChunkSize>;

/// The placeholder: always the same template (mono, 22050 Hz, sizes 0).
WavHeader placeholder_wav_header();
/// The final header of a designed file of running_size bytes (header and
/// info chunk included): RIFF size running_size - 8, data size
/// running_size - 119, channels 2 in stereo, else 1.
WavHeader final_wav_header(uint32_t running_size, sid::StereoMode stereo_mode,
                           uint16_t output_frequency);
/// The fixed information chunk.
InfoChunk info_chunk();

/// What one output file is to hold, known before its first byte.
struct WavPlan {
  uint16_t channels = 1;
  uint32_t frames_per_second = 22050;
  /// 8: unsigned samples; 16: signed little-endian samples.
  uint16_t bits_per_sample = 8;
  /// The sample bytes the file will hold: what a stream's header states.
  uint64_t data_size = 0;
  /// The LIST/INFO chunk.
  std::vector<uint8_t> info_chunk;
  /// Where it stands: after the samples (the designed file) or between the
  /// fmt chunk and the data chunk (the tagged file).
  bool info_before_samples = false;
  /// Whether a pad byte follows an odd number of sample bytes.
  OddDataPad pad = OddDataPad::kOmitted;
};

/// The plan of a designed file of a run: its channels, rate and sample
/// bits, the samples of song_frames frames, the fixed information chunk
/// after them and no pad.
WavPlan designed_wav_plan(const RunSettings& settings);
/// The plan of a tagged file: the designed plan with `tagged_chunk`
/// (tagged_info_chunk) before the samples and a pad byte after odd data.
WavPlan tagged_wav_plan(const RunSettings& settings, std::vector<uint8_t> tagged_chunk);

/// The bytes in front of the samples: the 44-byte header, with the
/// tagged information chunk between its fmt chunk and its data chunk's id
/// and size when the plan puts it there.
std::vector<uint8_t> wav_prefix(const WavPlan& plan, const WavHeader& header);

/// One WAV file from wav_create to wav_finish (or wav_abandon).
struct WavWriter {
  OutputFile output;
  WavPlan plan;
  /// The size the file has if it is finished now: the header, the samples
  /// and the information chunk (119 plus the samples in a designed file).
  uint32_t running_size = 0;
  /// 16-bit samples as the file holds them, little-endian (one buffer;
  /// its capacity kept).
  std::vector<uint8_t> sample_bytes;
};

/// Opens the output for a file of `plan` (open_output_file: the checks, the
/// temporary file or the stream) and writes what comes before the samples:
/// in a stream the header with the plan's final sizes, in a file the
/// placeholder header (with the tagged chunk in its place). Sets
/// running_size to the header and the information chunk.
OutputResult wav_create(WavWriter& writer, platform::FileSystem& files,
                        const std::string& output_name,
                        const std::vector<platform::FileInfo>& inputs, const WavPlan& plan);
/// Appends `count` sample bytes and adds them to running_size.
OutputResult wav_append(WavWriter& writer, const uint8_t* data, uint32_t count);
/// Appends 16-bit samples, each as two bytes little-endian, and adds them
/// to running_size.
OutputResult wav_append(WavWriter& writer, std::span<const int16_t> samples);
/// Appends the pad byte (when the plan has one), the information chunk
/// when it follows the samples and, in a file, the final header (and the
/// tagged chunk) at offset 0; closes the file and puts it under the output
/// name (close_output_file). A stream must have received the plan's
/// samples, as its header said.
OutputResult wav_finish(WavWriter& writer);
/// Cleanup of an error ending: closes the file, removes the temporary file
/// (a direct output keeps what was written). Safe to call at any time and
/// more than once; the failing writer operations have called it already.
void wav_abandon(WavWriter& writer);

/// Sample bytes of one output buffer: frames_per_buffer times the bytes of
/// a frame (designed: output_frequency in mono, 2 x floor(output_frequency
/// / 2) in stereo; precise: one second of frames).
uint32_t bytes_per_buffer(const RunSettings& settings);
/// Buffers a run writes: at least one, then until the whole seconds counted
/// reach play_seconds (a buffer holds frames_per_buffer frames).
uint64_t buffers_for_run(const RunSettings& settings);
/// The frames a song of the run lasts: exact_milliseconds rounded to the
/// nearest frame when it is set, else buffers_for_run whole buffers.
uint64_t song_frames(const RunSettings& settings);
/// The exact size of the file the run writes (the designed 119 bytes of
/// header and information chunk around the samples).
uint64_t wav_file_size(const RunSettings& settings);
/// play_seconds when the file fits in 4 GiB - 1 byte; otherwise the largest
/// whole number of seconds that does.
uint16_t play_seconds_within_size_limit(const RunSettings& settings);
/// The 4 GiB rule for a file whose information chunk has
/// `info_chunk_size` bytes (and, with OddDataPad::kWritten, a pad byte
/// after an odd number of samples): when the run's play time makes the file
/// larger than 4 GiB - 1 byte, reduces it to the largest whole number of
/// seconds that fits (play_seconds, or exact_milliseconds as whole seconds)
/// and returns that number; nothing when it fits as it is.
std::optional<uint32_t> fit_play_time(RunSettings& settings, uint64_t info_chunk_size,
                                      OddDataPad pad);

}  // namespace converter
