// The precise renderer's model of the SID chip's own integer arithmetic:
// the 24-bit phase accumulators, the 12-bit waveform outputs, the 23-bit
// noise register and the envelope generator with its 15-bit rate counter.
// These records hold the exact chip state; the engine (engine.h)
// steps them cycle-exactly between output samples and derives its
// band-limited signal from them, and OSC3/ENV3 read back from them.
//
// Modelled:
//  - accumulator += frequency every clock cycle, modulo 2^24; the test bit
//    holds it at 0;
//  - waveforms: sawtooth = bits 23-12; triangle = bits 22-11, inverted while
//    bit 23 is set (ring modulation: while bit 23 XOR the modulator's bit
//    23); pulse = all ones while bits 23-12 >= pulse width (and while the
//    test bit is set); noise = register bits 20, 18, 14, 11, 9, 5, 2, 0 as
//    waveform bits 11-4; several selected waveforms are ANDed (and then
//    pulled towards zero by the model's rule: combined.h's chip_output);
//    no waveform selected holds the last output;
//  - noise register: 23 bits, starting at $7FFFF8, shifted left once each
//    time accumulator bit 19 goes from 0 to 1, new bit 0 = bit 22 XOR bit
//    17; while the test bit is set it is held at its start value $7FFFF8
//    (the data sheet: the test bit resets the noise generator), so the
//    sequence starts afresh when the bit clears; combined waveforms do not
//    write back into it (no lock-up);
//  - hard sync: a synced voice's accumulator is 0 on the cycle its
//    modulator's bit 23 goes from 0 to 1 (modulators: voice 1 by 3, 2 by 1,
//    3 by 2). Each cycle first adds (bit 23 and bit 19 rises come from the
//    additions), then resets: a voice reset on the cycle its own bit 23
//    rises still syncs its target; one reset before its rise loses it;
//  - envelope: an 8-bit level; the rate counter counts cycles and, when it
//    equals the period of the current rate, restarts at 0 and gives one
//    rate tick. Attack: +1 per tick up to 255, then decay. Decay: -1 per k
//    ticks while above the sustain level (nibble x 17); release: -1 per k
//    ticks down to 0; k = 1 at levels 255..94, 2 at 93..55, 4 at 54..27,
//    8 at 26..15, 16 at 14..7, 30 at 6..1. The counter is not reset at gate
//    changes, so the first tick comes when it next reaches the period; a
//    period lowered below the counter makes it run round 2^15 first.
//    Gate 0 -> 1 starts the attack from the present level (a level of 255
//    goes straight on to decay), 1 -> 0 the release; a gate cleared and set
//    again between two register updates (gate_off_seen) is a release of no
//    length followed by a new attack. The exponential counter restarts at
//    every level step and keeps its count across gate changes.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/sid_registers.h"

namespace sid::precise {

inline constexpr uint32_t kPalClock = c64::kPalCpuClock;
inline constexpr uint32_t kNtscClock = c64::kNtscCpuClock;

inline constexpr uint32_t kAccumulatorMask = 0xFFFFFF;
inline constexpr uint32_t kAccumulatorMsb = 0x800000;
inline constexpr uint32_t kNoiseStart = 0x7FFFF8;
inline constexpr uint32_t kNoiseMask = 0x7FFFFF;

/// Control register bits.
using c64::sid_register::kGateBit;
using c64::sid_register::kNoiseBit;
using c64::sid_register::kPulseBit;
using c64::sid_register::kRingBit;
using c64::sid_register::kSawtoothBit;
using c64::sid_register::kSyncBit;
using c64::sid_register::kTestBit;
using c64::sid_register::kTriangleBit;
inline constexpr uint8_t kWaveformBits = 0xF0;

/// Rate counter periods in cycles for rate values 0-15.
inline constexpr std::array<uint16_t, 16> kRatePeriods = {
    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

/// The rate counter's range: it counts modulo 2^15.
inline constexpr uint32_t kRateCounterRange = 0x8000;

/// Voice whose bit 23 hard-syncs and ring-modulates voice v (0-based):
/// voice 1 by voice 3, voice 2 by voice 1, voice 3 by voice 2.
constexpr int modulator_of(int voice) {
  return (voice + 2) % 3;
}
/// The voice that voice v modulates.
constexpr int modulated_by(int voice) {
  return (voice + 1) % 3;
}

/// The voice's 8-bit noise output: register bits 20, 18, 14, 11, 9, 5, 2, 0.
constexpr uint8_t noise_output(uint32_t noise) {
  return static_cast<uint8_t>(((noise >> 13) & 0x80) | ((noise >> 12) & 0x40) |
                              ((noise >> 9) & 0x20) | ((noise >> 7) & 0x10) |
                              ((noise >> 6) & 0x08) | ((noise >> 3) & 0x04) |
                              ((noise >> 1) & 0x02) | (noise & 0x01));
}

/// One shift of the noise register.
constexpr uint32_t clock_noise(uint32_t noise) {
  const uint32_t bit = ((noise >> 22) ^ (noise >> 17)) & 1;
  return ((noise << 1) | bit) & kNoiseMask;
}

/// Number of 0 -> 1 transitions of bit 19 while an accumulator counts from
/// `from` up to `to` (not wrapped at 2^24; to >= from, steps below 2^19).
constexpr uint32_t bit19_rises(uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(((to + 0x80000) >> 20) - ((from + 0x80000) >> 20));
}

/// A voice's oscillator: the registers it uses and its accumulator and
/// noise register.
struct Oscillator {
  uint32_t accumulator = 0;
  uint32_t noise = kNoiseStart;
  uint16_t frequency = 0;
  /// 12 bits.
  uint16_t pulse_width = 0;
  uint8_t control = 0;
  /// The 12-bit output held while no waveform is selected.
  uint16_t held_output = 0;
};

/// Centred value (-1..1) of a 12-bit output value.
constexpr float centred_output(uint32_t output) {
  return (static_cast<float>(output) - 2047.5f) * (1.0f / 2047.5f);
}

/// The 12-bit waveform output of an oscillator with accumulator value
/// `accumulator`, given the modulator's accumulator (for ring modulation).
uint16_t waveform_output(const Oscillator& oscillator, uint32_t accumulator,
                         uint32_t modulator_accumulator);

/// Advances a free-running (not synced) accumulator by `cycles` clock
/// cycles, clocking its noise register on every bit-19 rise on the way;
/// with the test bit set both are held at their start values.
void advance_oscillator(Oscillator& oscillator, uint32_t cycles);

enum class EnvelopePhase : uint8_t {
  kAttack = 0,
  /// Decay, and sustain once the level has come down to the sustain level.
  kDecay = 1,
  kRelease = 2,
};

/// The envelope generator of one voice.
struct Envelope {
  uint8_t level = 0;
  EnvelopePhase phase = EnvelopePhase::kRelease;
  bool gate = false;
  /// Attack, decay and release rate values, 0-15.
  uint8_t attack = 0;
  uint8_t decay = 0;
  uint8_t release = 0;
  /// Sustain nibble x 17.
  uint8_t sustain_level = 0;
  /// The 15-bit rate counter.
  uint16_t rate_counter = 0;
  /// Rate ticks since the last decay or release step.
  uint8_t exponential_count = 0;
};

/// The period in cycles of the rate the envelope's phase uses.
uint16_t envelope_period(const Envelope& envelope);

/// Cycles from now until the rate counter next equals `period` (1..2^15):
/// counting runs round 2^15 when the counter is already at or past it.
constexpr uint32_t cycles_to_tick(uint16_t rate_counter, uint16_t period) {
  return period > rate_counter ? static_cast<uint32_t>(period - rate_counter)
                               : kRateCounterRange - rate_counter + period;
}

/// Number of rate ticks a decay or release step needs at `level`.
constexpr uint8_t exponential_period(uint8_t level) {
  if (level >= 94) return 1;
  if (level >= 55) return 2;
  if (level >= 27) return 4;
  if (level >= 15) return 8;
  if (level >= 7) return 16;
  return 30;
}

/// One rate tick: the level steps (or not) by the phase's rules.
void envelope_tick(Envelope& envelope);

/// Takes the voice's control, attack/decay and sustain/release registers
/// at a register update: new rates and sustain level, and the gate rules.
void set_envelope_registers(Envelope& envelope, uint8_t control, uint8_t attack_decay,
                            uint8_t sustain_release, bool gate_off_seen);

/// True when ticks cannot change the level in the present phase (sustain
/// reached, or released to 0): only the rate counter moves.
bool envelope_steady(const Envelope& envelope);

/// Advances the envelope by `cycles` clock cycles, tick by tick.
void advance_envelope(Envelope& envelope, uint32_t cycles);

}  // namespace sid::precise
