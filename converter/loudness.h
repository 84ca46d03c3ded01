// The loudness of --loudness: a song's mix measured as EBU R128 integrated
// loudness (ITU-R BS.1770: K-weighting, 400 ms blocks, the absolute gate at
// -70 LUFS and the relative gate 10 LU below), through libebur128, and the
// one gain that brings it to the loudness asked for.
//
// Every file of the song (the mix, or each stem) is its unscaled 16-bit
// samples times that gain: 16-bit samples rounded to the nearest, 8-bit
// ones with the precise renderer's triangular dither before the rounding
// (sid::precise::dither_to_u8, a generator of its own for each file
// started from the renderer's seed, so a file of a given song and gain is
// the same whichever run writes it). The gain never lifts the
// song's peak sample above kLoudnessCeiling, 32000 (about -0.2 dBFS); where the loudness asked for
// would, the gain stops there.
//
// Channels are measured as libebur128 and ffmpeg's ebur128 filter measure
// them by default: stereo as left and right, a mono file as one channel
// (not as two loudspeakers playing the same signal).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace converter {

/// The largest |sample| a gain may lift a song's peak to, in 16-bit units:
/// 32000, about -0.2 dBFS.
inline constexpr int32_t kLoudnessCeiling = 32000;

/// libebur128's state (ebur128_state), kept out of this header.
struct LoudnessState;
struct LoudnessStateDeleter {
  void operator()(LoudnessState* state) const;
};

/// The measurement of one song: made by start_loudness_meter, fed every
/// frame of the mix in order.
struct LoudnessMeter {
  std::unique_ptr<LoudnessState, LoudnessStateDeleter> state;
  /// The largest |sample| seen.
  int32_t peak = 0;
};

/// Starts measuring `channels` channels (1 or 2) at `rate` Hz. Throws
/// std::bad_alloc when libebur128 has no memory.
void start_loudness_meter(LoudnessMeter& meter, uint32_t channels, uint32_t rate);
/// Adds interleaved 16-bit frames (whole frames) to the measurement.
void measure_loudness(LoudnessMeter& meter, std::span<const int16_t> samples);
/// The integrated loudness of what was added, in LUFS; -infinity when no
/// block passed the gates (silence, or less than 400 ms of sound).
double integrated_loudness(const LoudnessMeter& meter);

/// The gain of a song and what it reaches.
struct LoudnessGain {
  /// The factor for every sample (1 when the song cannot be measured).
  double gain = 1.0;
  /// The song's integrated loudness after the gain, in LUFS.
  double reached_lufs = 0.0;
  /// The loudness could be measured (a song with sound).
  bool measured = false;
  /// The ceiling lowered the gain: reached_lufs is below the target.
  bool limited = false;
};

/// The gain that takes a song measured at `measured_lufs`, whose largest
/// |sample| is `peak`, to `target_lufs`: 10^((target - measured) / 20),
/// lowered to ceiling / peak where it would lift the peak past `ceiling`.
LoudnessGain loudness_gain(double measured_lufs, int32_t peak, double target_lufs, double ceiling);

/// `samples` times `gain` into `out` (as many samples): 16-bit, rounded
/// to the nearest; or 8-bit unsigned, dithered by the generator `dither`
/// (advanced; a file's starts at sid::precise::kDitherSeed) as the precise
/// renderer dithers its 8-bit samples, a sample of exactly 0 staying 128.
/// The results are clamped to their range, which a gain of loudness_gain
/// never reaches.
void scale_samples(std::span<const int16_t> samples, double gain, std::span<int16_t> out);
void scale_samples(std::span<const int16_t> samples, double gain, std::span<uint8_t> out,
                   uint64_t& dither);

/// The text of the note of a gain that the ceiling stopped (for
/// tune_note): "reached -18.2 LUFS, not -16.0: louder would pass the
/// ceiling", one decimal each.
std::string loudness_limited_text(double reached_lufs, double target_lufs);

/// The text of the note of a song with no loudness to measure (silent, or
/// shorter than one 400 ms block), which is written as it is.
inline constexpr std::string_view kLoudnessUnmeasuredText =
    "no loudness to measure, written as it is";

}  // namespace converter
