// The precise engine's per-voice passes over one block of synthesis
// samples (internal to the engine; see engine.h for the model).
//
// A block is rendered in three passes per voice:
//  1. phase: the exact integer accumulator at each sample's last whole
//     cycle, and the continuous phase at the sample instant (the
//     accumulator interpolated linearly within the cycle, 2^32 per period).
//     Voices of a chip with a sync bit set are stepped together, cycle-exact
//     in the order their modulators' bit 23 rises; the others independently.
//  2. envelope: the level at each sample (rate ticks counted to the cycle).
//  3. waveform: the naive value of the continuous-time waveform at each
//     sample instant, times level and gain, into one lane,
//     plus a band-limited correction at every event between two samples:
//     value steps (sawtooth wrap, pulse edges, noise register shifts, sync
//     resets, ring-modulation inversions) and slope changes (triangle peaks
//     and troughs, sync resets, inversions).
#pragma once

#include <array>
#include <cstdint>

#include "sid/precise/blep.h"
#include "sid/precise/chip.h"

namespace sid::precise {

/// Timing of the samples of one block.
struct BlockTiming {
  uint32_t samples = 0;
  /// Whole cycles from the block's start (the last whole cycle at or before
  /// the sample before the block) to sample m's last whole cycle.
  const uint32_t* elapsed = nullptr;
  /// Whole cycles in sample m's interval: elapsed[m] - elapsed[m - 1].
  const uint8_t* cycles = nullptr;
  /// Sample m's instant after its last whole cycle, in 1/65536 cycle.
  const uint32_t* fraction = nullptr;
  /// Synthesis samples per clock cycle.
  float samples_per_cycle = 0.0f;
};

/// One voice's trajectory over a block, from the phase pass.
struct VoiceTrack {
  uint32_t* phase = nullptr;
  uint32_t* accumulator = nullptr;
  /// Per sample 0, or the cycle (1..cycles[m]) of a sync reset in its
  /// interval; nullptr when the block has none.
  const uint8_t* reset = nullptr;
  /// Accumulator and phase at the sample before the block.
  uint32_t accumulator_before = 0;
  uint32_t phase_before = 0;
  uint16_t frequency = 0;
  /// Phase advance per sample (2^32 per period), and its inverse.
  float delta = 0.0f;
  float inverse_delta = 0.0f;
  /// Noise register shifts in the block (all voices count them).
  uint32_t noise_clocks = 0;
};

/// Phase pass of a voice whose accumulator no sync touches.
void free_phase_pass(const BlockTiming& timing, const Oscillator& oscillator, VoiceTrack& track);

/// Phase pass of the three voices of a chip with sync: `reset_scratch`
/// receives the per-sample reset cycles of each voice.
void coupled_phase_pass(const BlockTiming& timing, const std::array<Oscillator, 3>& oscillators,
                        std::array<VoiceTrack, 3>& tracks, std::array<uint8_t*, 3> reset_scratch);

/// Envelope pass: level[m] = level / 255 at each sample; false when the
/// level is 0 all through the block.
bool envelope_pass(const BlockTiming& timing, Envelope& envelope, float* level);

/// What a voice's waveform pass draws.
enum class WaveKind : uint8_t {
  kConstant,  ///< test bit set or no waveform: a constant value
  kSawtooth,
  kTriangle,  ///< with or without ring modulation
  kPulse,
  kNoise,
  kCombined,  ///< several waveforms ANDed: sampled without correction
};

/// Everything the waveform pass of one voice needs.
struct WaveJob {
  WaveKind kind = WaveKind::kConstant;
  const BlepTables* blep = nullptr;
  /// The lane's slot of sample -H of the block: corrections of sample m
  /// start at lane + m; its naive value goes to lane[m + H].
  float* lane = nullptr;
  float gain = 0.0f;
  const float* level = nullptr;
  const VoiceTrack* own = nullptr;
  /// The modulator's track when ring modulation applies (triangle).
  const VoiceTrack* ring = nullptr;
  /// For kPulse: pulse width << 20 (0: always high).
  uint32_t pulse_threshold = 0;
  /// For kConstant: the value.
  float constant = 0.0f;
  /// Oscillator (noise register advanced by the pass for kNoise).
  Oscillator* oscillator = nullptr;
};

/// The waveform pass; returns the value and slope at the block's last
/// sample (for the next chunk's register update).
struct WaveEnd {
  float value = 0.0f;
  float slope = 0.0f;
};
WaveEnd waveform_pass(const BlockTiming& timing, const WaveJob& job);

/// Centred value (-1..1) of a 12-bit output value.
constexpr float centred_output(uint32_t output) {
  return (static_cast<float>(output) - 2047.5f) * (1.0f / 2047.5f);
}

/// The continuous-model value and slope (per synthesis sample, for a phase
/// advance `delta` per sample) of a voice's waveform at phase `phase`, with
/// the modulator's phase `modulator_phase`. For kCombined the 12-bit AND of
/// the phase's accumulator view.
WaveEnd wave_value(WaveKind kind, const Oscillator& oscillator, uint32_t phase,
                   uint32_t modulator_phase, float delta, float constant);

/// The kind of a voice's waveform from its control register.
WaveKind wave_kind(uint8_t control);

}  // namespace sid::precise
