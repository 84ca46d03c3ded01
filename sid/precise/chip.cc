// The SID chip's integer arithmetic: waveform outputs, the free-running
// accumulator with its noise register, and the envelope generator.
#include "sid/precise/chip.h"

namespace sid::precise {

// Steps and reads one voice's state, kept in the caller's Oscillator and Envelope records. Reading
// a waveform changes nothing; advancing the oscillator jumps over a whole span of cycles, while
// the envelope goes from one rate tick to the next. Register updates only choose rates, sustain
// level and phase, which later ticks act on. Hard sync is not applied here.
uint16_t waveform_output(const Oscillator& oscillator, uint32_t accumulator,
                         uint32_t modulator_accumulator) {
  const uint8_t control = oscillator.control;
  // Only read here; the caller has to keep held_output up to date.
  if ((control & kWaveformBits) == 0) return oscillator.held_output;
  uint32_t value = 0xFFF;
  if ((control & kTriangleBit) != 0) {
    uint32_t msb = accumulator & kAccumulatorMsb;
    if ((control & kRingBit) != 0) msb ^= modulator_accumulator & kAccumulatorMsb;
    uint32_t triangle = (accumulator >> 11) & 0xFFF;
    // The fold keeps the peak continuous: $7FFFFF gives $FFF, and $800000 gives 0, inverted to
    // $FFF.
    if (msb != 0) triangle ^= 0xFFF;
    value &= triangle;
  }
  if ((control & kSawtoothBit) != 0) value &= (accumulator >> 12) & 0xFFF;
  if ((control & kPulseBit) != 0) {
    const bool high =
        (control & kTestBit) != 0 || ((accumulator >> 12) & 0xFFF) >= oscillator.pulse_width;
    if (!high) value = 0;
  }
  if ((control & kNoiseBit) != 0)
    value &= static_cast<uint32_t>(noise_output(oscillator.noise)) << 4;
  return static_cast<uint16_t>(value);
}

void advance_oscillator(Oscillator& oscillator, uint32_t cycles) {
  if ((oscillator.control & kTestBit) != 0) {
    oscillator.accumulator = 0;
    oscillator.noise = kNoiseStart;
    return;
  }
  const uint64_t from = oscillator.accumulator;
  // Left unwrapped in 64 bits, since bit19_rises needs to >= from. From 0 to $180000 it counts 2
  // rises, at $080000 and $180000.
  const uint64_t to = from + static_cast<uint64_t>(oscillator.frequency) * cycles;
  for (uint32_t n = bit19_rises(from, to); n != 0; --n)
    oscillator.noise = clock_noise(oscillator.noise);
  oscillator.accumulator = static_cast<uint32_t>(to & kAccumulatorMask);
}

uint16_t envelope_period(const Envelope& envelope) {
  switch (envelope.phase) {
    case EnvelopePhase::kAttack: return kRatePeriods[envelope.attack];
    case EnvelopePhase::kDecay: return kRatePeriods[envelope.decay];
    case EnvelopePhase::kRelease: break;
  }
  return kRatePeriods[envelope.release];
}

void envelope_tick(Envelope& envelope) {
  switch (envelope.phase) {
    case EnvelopePhase::kAttack:
      envelope.exponential_count = 0;
      if (envelope.level != 255) ++envelope.level;
      if (envelope.level == 255) envelope.phase = EnvelopePhase::kDecay;
      return;
    case EnvelopePhase::kDecay:
      // A sustain level raised above the present level does not lift it: the level stays where it
      // is.
      if (envelope.level <= envelope.sustain_level) return;
      break;
    case EnvelopePhase::kRelease:
      if (envelope.level == 0) return;
      break;
  }
  if (++envelope.exponential_count < exponential_period(envelope.level)) return;
  envelope.exponential_count = 0;
  --envelope.level;
}

void set_envelope_registers(Envelope& envelope, uint8_t control, uint8_t attack_decay,
                            uint8_t sustain_release, bool gate_off_seen) {
  envelope.attack = static_cast<uint8_t>(attack_decay >> 4);
  envelope.decay = static_cast<uint8_t>(attack_decay & 0x0F);
  // Times 17 repeats the nibble in both halves: $A becomes $AA (170), $F becomes 255.
  envelope.sustain_level = static_cast<uint8_t>((sustain_release >> 4) * 17);
  envelope.release = static_cast<uint8_t>(sustain_release & 0x0F);
  const bool gate = (control & kGateBit) != 0;
  // Compares with the gate of the previous update, so envelope.gate must be stored last.
  if (gate && (!envelope.gate || gate_off_seen)) {
    envelope.phase = envelope.level == 255 ? EnvelopePhase::kDecay : EnvelopePhase::kAttack;
  } else if (!gate && envelope.gate) {
    envelope.phase = EnvelopePhase::kRelease;
  }
  envelope.gate = gate;
}

bool envelope_steady(const Envelope& envelope) {
  switch (envelope.phase) {
    case EnvelopePhase::kAttack: return false;
    // Must match the early returns of envelope_tick.
    case EnvelopePhase::kDecay: return envelope.level <= envelope.sustain_level;
    case EnvelopePhase::kRelease: break;
  }
  return envelope.level == 0;
}

void advance_envelope(Envelope& envelope, uint32_t cycles) {
  while (cycles != 0) {
    // Read afresh for each tick, because a tick can change the phase and with it the rate.
    const uint16_t period = envelope_period(envelope);
    const uint32_t to_tick = cycles_to_tick(envelope.rate_counter, period);
    // An exact match falls through and ticks. With period 9, counter 4 and 12 cycles, the tick
    // comes after 5 and the counter ends at 7.
    if (cycles < to_tick) {
      // The mask matters when the counter is already past the period: 32000 plus 770 cycles wraps
      // to 2.
      envelope.rate_counter =
          static_cast<uint16_t>((envelope.rate_counter + cycles) & (kRateCounterRange - 1));
      return;
    }
    cycles -= to_tick;
    envelope.rate_counter = 0;
    envelope_tick(envelope);
  }
}

}  // namespace sid::precise
