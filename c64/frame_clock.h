// Where an output frame lies in the emulated clock's cycles. A renderer at
// `rate` frames a second over a clock of `clock_hz` places frame n at
// n × clock_hz / rate cycles from its start: a whole part and a remainder
// that is carried, so that nothing drifts however long the run. The machine
// that feeds the renderer runs each chunk of frames up to the cycle of the
// chunk's end by the same rule, so that both count the same time.
#pragma once

#include <cstdint>

namespace c64 {

/// The whole cycles from the start to output frame `frame`:
/// floor(frame × clock_hz / rate) (rate at least 1). Exact for every frame
/// count a run can reach (the whole seconds are taken apart first).
constexpr uint64_t frame_start_cycle(uint64_t frame, uint32_t clock_hz, uint32_t rate) {
  const uint64_t seconds = frame / rate;
  const uint64_t rest = frame % rate;
  return seconds * clock_hz + rest * clock_hz / rate;
}

/// The last frame that starts at or before `cycles` cycles from the start:
/// the largest n with frame_start_cycle(n) <= cycles (clock_hz at least
/// rate, as every C64 clock is at every output rate).
constexpr uint64_t last_frame_at_or_before(uint64_t cycles, uint32_t clock_hz, uint32_t rate) {
  const uint64_t seconds = cycles / clock_hz;
  const uint64_t rest = cycles % clock_hz;
  uint64_t frame = seconds * rate + rest * rate / clock_hz;
  // The division's floor can fall one frame short of the last one at or
  // before `cycles`; with frames at least a cycle apart, never more.
  if (frame_start_cycle(frame + 1, clock_hz, rate) <= cycles) ++frame;
  return frame;
}

}  // namespace c64
