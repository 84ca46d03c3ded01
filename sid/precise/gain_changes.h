// The records of a voice's gain changing inside a pass (the volume written
// between two samples, without cutting the voice's passes): the change as
// the timed render schedules it, and the split it makes of its interval's
// events for the waveform pass (timed_writes.h, voices.h).
#pragma once

#include <array>
#include <cstdint>

namespace sid::precise {

/// A change of a voice's gain inside a segment of its passes: heard from
/// the segment's sample `sample` on, which lies `before_sample` samples
/// after it; `instant` whole cycles after the segment's start; `gain` the
/// new gain on the voice's bus; `write` the index of the write's steps
/// (LevelStep) in the block.
struct GainChange {
  uint32_t sample = 0;
  uint32_t instant = 0;
  float before_sample = 0.0f;
  float gain = 0.0f;
  uint32_t write = 0;
};

/// The steps and ramps that a write which changes levels makes on a chip's
/// buses, [bus][lane] (bus 0 direct, 1 filter), summed over its voices and
/// the DC offset, so that they are added as one correction per lane.
struct LevelStep {
  std::array<std::array<float, 2>, 2> step{};
  std::array<std::array<float, 2>, 2> ramp{};
  /// Bit 2 x bus + lane: that entry holds something.
  uint8_t used = 0;
};

/// A gain change for the events of its interval: those more than
/// `before_sample` samples before sample `sample` (earlier than the change)
/// take `level_before` (the level x gain before the change) instead of the
/// sample's level.
struct GainSplit {
  uint32_t sample = 0;
  float before_sample = 0.0f;
  float level_before = 0.0f;
};

/// The splits of a pass in time order, and the first one not yet passed.
struct GainSplits {
  const GainSplit* next = nullptr;
  const GainSplit* end = nullptr;
};

}  // namespace sid::precise
