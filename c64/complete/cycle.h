// Cycles of the complete C64: the processor's clock, counted from 0 at power
// on in a uint64_t (2^64 cycles are over half a million years of emulated
// time). Every chip of the machine takes its time in these cycles, and a
// chip's prediction of an event is the cycle at which it happens, or kNever.
#pragma once

#include <cstdint>

namespace c64::complete {

/// The cycle of an event that does not come: no chip holds a line, no timer
/// runs out.
inline constexpr uint64_t kNever = UINT64_MAX;

/// a + b, held at kNever instead of wrapping: predictions far in the future
/// (or of a timer that never stops) stay "never" instead of coming round.
constexpr uint64_t add_cycles(uint64_t a, uint64_t b) {
  return a > kNever - b ? kNever : a + b;
}

/// a × b, held at kNever in the same way.
constexpr uint64_t multiply_cycles(uint64_t a, uint64_t b) {
  return b != 0 && a > kNever / b ? kNever : a * b;
}

}  // namespace c64::complete
