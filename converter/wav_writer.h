// The converter's output: an 8-bit PCM RIFF WAVE file (16-bit or 8-bit
// from the precise renderer) with a trailing LIST/INFO chunk (the designed
// one naming the program, or the tagged one of --tags).
//
// A regular output file is never written in place: the samples go to a
// temporary file beside it, which is renamed over the output name when the
// file is finished, so an error ending (or a terminating signal) leaves a
// file that already had that name as it was. Its header is written twice,
// first as a fixed placeholder, then, after the samples and the information
// chunk, over the placeholder with the final sizes.
//
// Standard output ("-") and an existing output that is not a regular file
// (a pipe, a FIFO, a character device such as /dev/null) are written as a
// stream: the header first with the final sizes, which the plan gives
// before the first sample, then the samples and the information chunk; an
// error ends the stream short.
//
// File layout, D sample bytes: header (44) | samples (D) | pad (0 or 1) |
// information chunk (75 designed, or the tagged chunk's size).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// How a writer operation ended. Every failure is also an error ending of
/// the run: the writer has already cleaned up (temporary file removed).
enum class WavResult {
  kOk,
  kOpenFailed,   ///< "unable to open output file !"
  kWriteFailed,  ///< "unable to write to output file !"
  kCloseFailed,  ///< "unable to close output file !"
};

/// The message the driver prints after its error prefix, CR LF included
/// ("" for kOk).
std::string_view wav_failure_message(WavResult result);

/// What one output file is to hold, known before its first byte.
struct WavPlan {
  uint16_t channels = 1;
  uint32_t frames_per_second = 22050;
  /// 8: unsigned samples; 16: signed little-endian samples.
  uint16_t bits_per_sample = 8;
  /// The sample bytes the file will hold: what a stream's header states.
  uint64_t data_size = 0;
  /// The LIST/INFO chunk after the samples.
  std::vector<uint8_t> trailing_chunk;
  /// Whether a pad byte follows an odd number of sample bytes.
  OddDataPad pad = OddDataPad::kOmitted;
};

/// The plan of a designed file of a run: its channels, rate and sample
/// bits, the samples of song_frames frames, the fixed information chunk
/// and no pad.
WavPlan designed_wav_plan(const RunSettings& settings);

/// One output file from wav_create to wav_finish (or wav_abandon).
struct WavWriter {
  platform::FileSystem* files = nullptr;
  platform::FileHandle file = platform::kNoFile;
  /// The file is standard output, which the writer does not close.
  bool standard_output = false;
  /// Written as a stream: header first, never a seek.
  bool streaming = false;
  WavPlan plan;
  /// The name the finished file gets (a symbolic link's target, so the link
  /// stays).
  std::string final_name;
  /// The temporary file being written; empty when writing directly.
  std::string temporary_name;
  /// Its slot in the signal handlers' list of files to remove.
  platform::TemporarySlot temporary_slot = platform::kNoTemporarySlot;
  /// The size the file has if it is finished now: the header, the samples
  /// and the information chunk (119 plus the samples in a designed file).
  uint32_t running_size = 0;
};

/// Creates the output for a file of `plan`. "-" is standard output, and an
/// existing file that is neither regular nor a directory (a FIFO, whose
/// open waits for its reader; a character device) is opened as it is: both
/// are streams and get the header with the plan's final sizes at once.
/// Refuses, before any sound is made, what could only fail at the end or
/// would go behind the file's permissions: a name that is the same file as
/// one of `inputs` (the files the loader read), a directory, a symbolic
/// link whose chain does not end, an existing file this process may not
/// write, a file in a sticky directory that the final rename may not
/// replace, and a name longer than its directory allows. Otherwise opens a
/// temporary file beside the output (an existing regular file's owner,
/// group and permission bits carried over, a refused owner change ignored)
/// and writes the placeholder header. Sets running_size to the header and
/// the information chunk.
WavResult wav_create(WavWriter& writer, platform::FileSystem& files, const std::string& output_name,
                     const std::vector<platform::FileInfo>& inputs, const WavPlan& plan);
/// Appends `count` sample bytes and adds them to running_size.
WavResult wav_append(WavWriter& writer, const uint8_t* data, uint32_t count);
/// Appends the pad byte (when the plan has one), the information chunk
/// and, in a file, the final header at offset 0; closes the file and puts
/// it under the output name. A stream must have received the plan's
/// samples, as its header said. The terminating signals are held across
/// the rename: one that arrives before it removes the temporary file, one
/// that arrives during it finds the file finished and is dropped, and one
/// that arrives during a rename that fails ends the run once the temporary
/// file is removed.
WavResult wav_finish(WavWriter& writer);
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
/// The 4 GiB rule for a file whose samples are followed by
/// `trailing_chunk_size` bytes (and, with OddDataPad::kWritten, a pad byte
/// after an odd number of them): when the run's play time makes the file
/// larger than 4 GiB - 1 byte, reduces it to the largest whole number of
/// seconds that fits (play_seconds, or exact_milliseconds as whole seconds)
/// and returns that number; nothing when it fits as it is.
std::optional<uint32_t> fit_play_time(RunSettings& settings, uint64_t trailing_chunk_size,
                                      OddDataPad pad);

}  // namespace converter
