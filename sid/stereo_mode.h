// The synthesizer's output layout, chosen once per run: mono, or stereo with
// one of two pannings. A mono frame is one unsigned byte, a stereo frame two
// (left, then right).
#pragma once

#include <cstdint>

namespace sid {

/// The mode numbers are 0, 1 and 3; there is no mode 2.
enum class StereoMode : uint8_t {
  kMono = 0,
  kSingleChannel = 1,  ///< stereo, each SID voice panned to one side at twice the level
  kQuality = 3,        ///< stereo, every voice on both sides with 3:1 weights
};

constexpr bool is_stereo(StereoMode mode) {
  return mode != StereoMode::kMono;
}

/// Bytes of one output frame.
constexpr uint32_t bytes_per_frame(StereoMode mode) {
  return is_stereo(mode) ? 2u : 1u;
}

}  // namespace sid
