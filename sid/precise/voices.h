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
//     and troughs, sync resets, inversions). Combinations of triangle,
//     sawtooth and pulse are read from band-limited tables (combined.h), so
//     only their sync resets and ring-modulation switches are events.
#pragma once

#include <array>
#include <cstdint>

#include "sid/precise/blep.h"
#include "sid/precise/chip.h"
#include "sid/precise/combined.h"
#include "sid/precise/gain_changes.h"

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
  /// Two or more of triangle, sawtooth and pulse: the band-limited tables.
  kCombined,
  /// A combination with noise: the pulled AND, sampled without correction.
  kSampled,
};

/// No tail (WaveJob::tail): the pass ends on a sample.
inline constexpr uint32_t kNoTail = 0xFFFFFFFFu;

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
  /// The modulator's track when ring modulation applies (a triangle, alone
  /// or combined).
  const VoiceTrack* ring = nullptr;
  /// For kCombined: the voice's tables, prepared for its registers.
  const CombinedVoice* combined = nullptr;
  /// For kSampled: the chip model, for the pull rule.
  ChipModel model = ChipModel::kMos6581;
  /// For kPulse: pulse width << 20 (0: always high).
  uint32_t pulse_threshold = 0;
  /// For kConstant: the value.
  float constant = 0.0f;
  /// Oscillator (noise register advanced by the pass for kNoise).
  Oscillator* oscillator = nullptr;
  /// A pass that ends at a register write inside a sample's interval: its
  /// last sample (index `tail`) is no sample but the write's instant, the
  /// end of a partial interval. Its naive value is not drawn (its level
  /// entry must be 0); its events are corrections of the real sample that
  /// closes the interval, `tail_offset` samples after the write, scaled by
  /// `tail_level` (the level at the write). kNoTail: the pass ends on a
  /// sample.
  uint32_t tail = kNoTail;
  float tail_offset = 0.0f;
  float tail_level = 0.0f;
  /// Gain changes inside intervals (the level holds the gain then, and
  /// `gain` is 1); nullptr when there are none.
  GainSplits* splits = nullptr;
};

/// The waveform pass; returns the value and slope at the block's last
/// sample (for the next chunk's register update).
struct WaveEnd {
  float value = 0.0f;
  float slope = 0.0f;
};
WaveEnd waveform_pass(const BlockTiming& timing, const WaveJob& job);

/// Where wave_value finds a combination: the voice's tables (kCombined) and
/// the chip model (kSampled).
struct CombinedSource {
  const CombinedVoice* combined = nullptr;
  ChipModel model = ChipModel::kMos6581;
};

/// The continuous-model value and slope (per synthesis sample, for a phase
/// advance `delta` per sample) of a voice's waveform at phase `phase`, with
/// the modulator's phase `modulator_phase`. For kCombined the table's value
/// (the one with the triangle inverted while ring modulation applies and
/// the modulator's bit 31 is set); for kSampled the pulled 12-bit AND of
/// the phase's accumulator view.
WaveEnd wave_value(WaveKind kind, const Oscillator& oscillator, uint32_t phase,
                   uint32_t modulator_phase, float delta, float constant,
                   const CombinedSource& source);

/// The kind of a voice's waveform from its control register.
WaveKind wave_kind(uint8_t control);

/// True when ring modulation changes the voice's waveform: the ring bit
/// with the triangle selected (alone or combined).
constexpr bool ring_modulates(uint8_t control) {
  return (control & kRingBit) != 0 && (control & kTriangleBit) != 0;
}

}  // namespace sid::precise
