// One voice's seven registers written into a chip's register bytes (the 29
// slots of a chip, or the I/O image from the chip's first register), for
// the tests and benchmarks that set voices up by hand. Header only.
#pragma once

#include <cstdint>
#include <span>

#include "c64/sid_registers.h"

namespace test_support {

/// Writes voice `voice`'s (0-2) frequency, pulse width (low, high),
/// control, attack/decay and sustain/release registers.
inline void put_voice(std::span<uint8_t> chip, int voice, uint16_t frequency, uint16_t pulse_width,
                      uint8_t control, uint8_t attack_decay, uint8_t sustain_release) {
  namespace reg = c64::sid_register;
  const auto slot = [voice](uint8_t r) { return reg::voice_slot(static_cast<uint8_t>(voice), r); };
  chip[slot(reg::kFrequencyLow)] = static_cast<uint8_t>(frequency);
  chip[slot(reg::kFrequencyHigh)] = static_cast<uint8_t>(frequency >> 8);
  chip[slot(reg::kPulseWidthLow)] = static_cast<uint8_t>(pulse_width);
  chip[slot(reg::kPulseWidthHigh)] = static_cast<uint8_t>(pulse_width >> 8);
  chip[slot(reg::kControl)] = control;
  chip[slot(reg::kAttackDecay)] = attack_decay;
  chip[slot(reg::kSustainRelease)] = sustain_release;
}

}  // namespace test_support
