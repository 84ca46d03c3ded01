// The fade-out at the end of a song (--fade): over its last n frames the
// level falls in a straight line to silence, frame by frame, while the
// frames are produced.
//
// A song of T frames faded over n frames (n = the fade frames, or T when the
// fade is longer than the song: the fade then starts at frame 0) keeps
// frames 0 .. T-n-1 as they are. Frame T-1-r for r = n-1 down to 0 has the
// gain r/n: a sample's distance d from silence (d = s - 128 in 8-bit
// unsigned PCM, d = s in signed 16-bit PCM) becomes d x r / n rounded
// towards silence, exactly. So the gain only falls, the last frame is
// silent, and a sample never overshoots silence. With a fade, frames past
// the end of the song are silent; without one (n = 0) nothing is changed.
//
// Exactness without a division per sample: the gain is kept as the 47-bit
// fraction g = ceil(r x 2^47 / n), stepped once per frame by a remainder
// counter (one division when the fade starts). For |d| <= 2^15 and
// n < 2^32, (|d| x g) >> 47 is floor(|d| x r / n): the error of g is below
// 1/n of a sample step, less than the distance of d x r / n from the next
// integer above it.
#pragma once

#include <cstdint>
#include <span>

namespace converter {

/// The fade of one song, from the song's first frame to its last: made by
/// start_fade, advanced by the fade functions, one per run of a song.
struct FadeState {
  uint64_t total_frames = 0;  ///< frames of the whole song
  uint64_t fade_frames = 0;   ///< n: frames over which the level falls (<= total_frames)
  uint64_t next_frame = 0;    ///< index in the song of the next frame to be scaled
  /// ceil(r x 2^47 / n) for the r of the last faded frame (2^47 before the
  /// first), with gain x n - gain_excess = r x 2^47, 0 <= gain_excess < n.
  uint64_t gain = 0;
  uint64_t gain_excess = 0;
  uint64_t step_whole = 0;      ///< floor(2^47 / n): the gain falls by this per frame
  uint64_t step_remainder = 0;  ///< 2^47 mod n: and by this many n-ths of a unit
};

/// The fade state at the start of a song of `total_frames` frames with
/// `fade_frames` frames of fade (0: no fade, the song is left as it is).
FadeState start_fade(uint64_t total_frames, uint64_t fade_frames);

/// Scales the next frames of the song in place: 8-bit unsigned samples
/// (silence 128), `channels` samples a frame, interleaved. False, with
/// nothing changed, when channels is 0 or the buffer holds no whole number
/// of frames.
bool fade_pcm8(FadeState& fade, std::span<uint8_t> samples, uint32_t channels);

/// The same for signed 16-bit samples (silence 0).
bool fade_pcm16(FadeState& fade, std::span<int16_t> samples, uint32_t channels);

}  // namespace converter
