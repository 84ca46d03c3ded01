// The SID synthesizer's state: the three voices, the fourth voice and the
// tables, all of it one SynthState that lives for the whole run. The driver
// builds it with setup_synth (synth_setup.h) and the play scheduler has it
// render one chunk of frames after each play run (renderer.h): the chunk
// reads the SID register window of the machine's I/O image once, steps
// three SID voices (oscillator and envelope) and the fourth, sample-playing
// voice once per frame, and writes unsigned 8-bit frames.
//
// Numbers: phases, period lengths, envelope positions and steps are unsigned
// 16.16 fixed point in uint32_t (whole part in the upper 16 bits); waveform
// values are signed bytes; levels are unsigned bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "c64/c64_machine.h"
#include "platform/memory.h"
#include "sid/stereo_mode.h"
#include "sid/synth_tables.h"

namespace sid {

struct SynthState;
struct SidVoice;

/// An oscillator that counts output samples through each period and steps a
/// 12-bit phase (0..4095 is one period) within it. Period lengths alternate
/// between period_whole and period_whole + 1 samples as fraction_sum carries.
struct PeriodOscillator {
  /// Samples remaining in the current period; 0: the next sample starts one.
  uint32_t samples_left = 0;
  /// Whole samples of the period length.
  uint32_t period_whole = 0;
  /// Fraction of the period length in 1/65536 samples.
  uint16_t period_fraction = 0;
  /// Running sum of period_fraction; a carry lengthens a period by a sample.
  uint16_t fraction_sum = 0;
  /// Phase advance per sample in the current period (16.16).
  uint32_t step = 0;
  /// The phase (16.16); its whole part stays in 0..4095.
  uint32_t phase = 0;
  /// Phase advance for a period of period_whole samples.
  uint32_t short_step = 0;
  /// Phase advance for a period of period_whole + 1 samples.
  uint32_t long_step = 0;
  bool operator==(const PeriodOscillator&) const = default;
};

/// How a voice's oscillator makes its waveform in the current chunk.
enum class OscillatorKind : uint8_t {
  kStandard,   ///< own oscillator; selected waveforms ANDed
  kRing,       ///< ring-modulated triangle from the sum and difference oscillators
  kRingPulse,  ///< the ring value ANDed with the voice's own pulse (and sawtooth)
};

/// Per-sample oscillator step of a voice: leaves the waveform value in
/// wave_out. Chosen once per chunk by prepare_oscillators.
using OscillatorRoutine = void (*)(SidVoice& voice, const SynthTables& tables);
/// Per-sample envelope step of a voice: returns the level scaled by the
/// master volume. Chosen by the chunk's decoding; the attack, decay and
/// start routines replace it themselves as the envelope moves on.
using EnvelopeRoutine = uint8_t (*)(SynthState& synth, SidVoice& voice);
/// Per-frame routine of the fourth voice: returns its value, -32..31.
using FourthVoiceRoutine = int8_t (*)(SynthState& synth, c64::C64Machine& machine);
/// A chunk renderer (mono or stereo, see renderer.h): fills `frames` (whole
/// frames of bytes_per_frame bytes) after a play call or not.
using ChunkRoutine = void (*)(SynthState& synth, c64::C64Machine& machine,
                              std::span<uint8_t> frames, bool new_play_call);

/// An envelope state as env_state holds it between chunks. The values are
/// even because each is also the state's offset in the table of envelope
/// routines, counted as in a jump table of two-byte entries: the chunk's
/// decoding adds its flag bits (see envelope.h) and takes the routine at the
/// offset.
enum class EnvelopeOffset : uint8_t {
  kAttackStart = 0,
  kReleaseStart = 2,
  kAttack = 4,
  kDecay = 6,
  kSustain = 8,
  kRelease = 10,
  kIdle = 12,
};

/// One of the three SID voices: the register copies taken per chunk, the
/// oscillators and the envelope. Written by reset_sid, the chunk decoding
/// and the per-sample routines; phases and envelope positions carry on
/// across chunks and buffers.
struct SidVoice {
  /// Frequency register, copied per chunk.
  uint16_t frequency = 0;
  /// Control register, copied per chunk (compared with the previous copy).
  uint8_t control = 0;
  /// Register 5: attack nibble high, decay nibble low.
  uint8_t attack_decay = 0;
  /// Register 6: sustain nibble high, release nibble low.
  uint8_t sustain_release = 0;
  /// Control bits 3-7 as 0..31: test 1, triangle 2, sawtooth 4, pulse 8, noise 16.
  uint8_t wave_select = 0;
  /// The voice this voice's period starts reset when that voice has its sync
  /// bit set: 1 → 2, 2 → 3, 3 → 1.
  SidVoice* sync_target = nullptr;
  /// The voice whose frequency ring-modulates this one: 1 ← 3, 2 ← 1, 3 ← 2.
  const SidVoice* ring_source = nullptr;
  /// Pulse width, 12 bits.
  uint16_t pulse_width = 0;
  EnvelopeOffset env_state = EnvelopeOffset::kAttackStart;
  EnvelopeRoutine env_routine = nullptr;
  /// Waveform value of the current sample.
  int8_t wave_out = 0;
  PeriodOscillator main;
  /// Noise position advance per sample (16.16).
  uint32_t noise_step = 0;
  /// Position in the noise table (16.16); the index is the whole part AND $3FFF.
  uint32_t noise_position = 0;
  /// Ring modulation: oscillator at the sum of the two voices' frequencies.
  PeriodOscillator sum_osc;
  /// Ring modulation: oscillator at the difference of the two frequencies.
  PeriodOscillator diff_osc;
  /// Envelope position advance per sample (16.16).
  uint32_t env_step = 0;
  /// Position on the attack or decay curve (16.16); whole part 0..2400.
  uint32_t env_position = 0;
  /// Sustain level of the sustain nibble, taken per chunk.
  uint8_t sustain_level = 0;
  /// The envelope level last produced.
  uint8_t env_level = 0;
  /// The per-sample oscillator step chosen for the chunk, and its index
  /// among the oscillator routines (the renderer's sample loops are
  /// instantiated per index).
  OscillatorRoutine oscillator_routine = nullptr;
  uint8_t oscillator_index = 0;
  /// Field by field; the links to the other voices compare as addresses.
  bool operator==(const SidVoice&) const = default;
};

/// The fourth voice: sample playback or a tone sequence, driven by the
/// register slots 29-31 of the SID window's repetitions.
struct FourthVoiceState {
  /// Per-frame routine in effect: silent, sample playback or tone sequence.
  FourthVoiceRoutine fourth_voice_sample = nullptr;
  /// Period register value sample_step was computed for; 0: none.
  uint16_t last_period = 0;
  /// Sample bytes per output frame (16.16).
  uint32_t sample_step = 0;
  /// Its whole part is the number of bytes to advance at the next frame.
  uint32_t sample_accumulator = 0;
  /// Extra arithmetic right shifts of sample values: 0, 1 or 2.
  uint8_t volume_shift = 0;
  /// Waveform steps per output frame of the current tone (16.16).
  uint32_t tone_step = 0;
  /// Waveform position of the current tone (16.16).
  uint32_t tone_position = 0;
  /// Whole part of tone_position before its last advance.
  uint16_t tone_previous = 0;
  /// Row of tone_rows the sequence plays (0..15).
  uint8_t tone_row = 0;
  /// Waveform steps left in the current tone.
  int8_t tone_length_left = 0;
  /// Tones left in the sequence; 0: no sequence running.
  uint8_t tones_left = 0;
  bool operator==(const FourthVoiceState&) const = default;
};

/// The chip of the machine's SID address map that the synthesizer plays.
inline constexpr uint8_t kSynthChip = 0;

/// A voice's pair of channel weights in sixteenths (0..16).
using WeightPair = std::array<uint8_t, 2>;

/// The synthesizer for the whole run. setup_synth fills it from the run's
/// frequency, stereo mode and mute mask and obtains the division table's
/// block, which the state owns; the renderer and reset_sid change it from
/// then on. The voices refer to each other (sync target, ring source), so
/// the record stays where setup_synth found it: it cannot be copied.
struct SynthState {
  SynthState() = default;
  SynthState(const SynthState&) = delete;
  SynthState& operator=(const SynthState&) = delete;

  StereoMode stereo_mode = StereoMode::kMono;
  /// The mono or the stereo chunk renderer, chosen by setup_synth.
  ChunkRoutine chunk_renderer = nullptr;
  /// Per voice 1-4 its weights for the two channels (see renderer.cc).
  std::array<WeightPair, 4> voice_weights{};
  /// Per voice the pair put aside by toggle_voice_mute.
  std::array<WeightPair, 4> saved_weights{};
  /// $D418 AND $0F, taken at the start of every chunk.
  uint8_t master_volume = 0;
  /// rate_ratio_for(output_frequency): samples per period of a frequency
  /// register value F are rate_ratio / F.
  uint32_t rate_ratio = 0;
  /// Output frequency in Hz, 4000..44100.
  uint16_t output_frequency = 0;
  /// The block of the division table (kDivisionEntries entries), from the
  /// memory service; see division_table().
  platform::MemoryBlock division_block;
  /// Voices 1, 2, 3.
  std::array<SidVoice, 3> voices{};
  FourthVoiceState fourth_voice;
  /// Tables built by setup_synth.
  SynthTables tables;
};

/// The division table in the state's block; empty before setup_synth.
inline std::span<uint32_t> division_table(SynthState& synth) {
  return {static_cast<uint32_t*>(synth.division_block.data()),
          synth.division_block.size() / sizeof(uint32_t)};
}
inline std::span<const uint32_t> division_table(const SynthState& synth) {
  return {static_cast<const uint32_t*>(synth.division_block.data()),
          synth.division_block.size() / sizeof(uint32_t)};
}

}  // namespace sid
