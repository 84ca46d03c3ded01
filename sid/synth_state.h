// The SID synthesizer's state and its entry points. One SynthState lives for
// the whole run: the driver sets the run settings into it and calls
// setup_synth, the mute toggles and, per conversion, reset_sid; the play
// scheduler then calls `renderer` once per chunk of sample frames. The
// renderer reads the SID register window of the machine's I/O image once per
// chunk, steps three SID voices (oscillator and envelope) and the fourth,
// sample-playing voice once per frame, and writes unsigned 8-bit frames into
// the output buffer.
//
// Numbers: phases, period lengths, envelope positions and steps are unsigned
// 16.16 fixed point in uint32_t (whole part in the upper 16 bits); waveform
// values are signed bytes; levels are unsigned bytes.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_memory.h"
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
};

/// How a voice's oscillator makes its waveform in the current chunk.
enum class OscillatorKind : uint8_t {
  standard,    ///< own oscillator; selected waveforms ANDed
  ring,        ///< ring-modulated triangle from the sum and difference oscillators
  ring_pulse,  ///< the ring value ANDed with the voice's own pulse (and sawtooth)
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
/// A renderer: produces chunk_length frames at write_position.
using Renderer = void (*)(SynthState& synth, c64::C64Machine& machine);

/// Envelope states as env_state holds them between chunks.
enum EnvelopeState : uint8_t {
  kEnvAttackStart = 0,
  kEnvReleaseStart = 2,
  kEnvAttack = 4,
  kEnvDecay = 6,
  kEnvSustain = 8,
  kEnvRelease = 10,
  kEnvIdle = 12,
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
  OscillatorKind oscillator_kind = OscillatorKind::standard;
  /// The voice this voice's period starts reset when that voice has its sync
  /// bit set: 1 → 2, 2 → 3, 3 → 1.
  SidVoice* sync_target = nullptr;
  /// The voice whose frequency ring-modulates this one: 1 ← 3, 2 ← 1, 3 ← 2.
  const SidVoice* ring_source = nullptr;
  /// Pulse width, 12 bits.
  uint16_t pulse_width = 0;
  /// One of EnvelopeState.
  uint8_t env_state = 0;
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
};

/// A voice's pair of channel weights in sixteenths (0..16).
using WeightPair = std::array<uint8_t, 2>;

/// The synthesizer for the whole run. The driver sets stereo_mode,
/// output_frequency, rate_ratio, output_buffer and division_table before
/// setup_synth; the play scheduler sets new_play_call, chunk_length and
/// write_position before each renderer call, and keeps the chunk inside the
/// output buffer. The voices refer to each other (sync target, ring source),
/// so the record stays where setup_synth found it: allocate it once, do not
/// copy it.
struct SynthState {
  /// 0 mono, 1 stereo with single-channel panning, 3 stereo with quality panning.
  uint8_t stereo_mode = 0;
  /// render_mono or render_stereo, chosen by setup_synth.
  Renderer renderer = nullptr;
  /// Per voice 1-4 its weights for the two channels (see render_stereo).
  std::array<WeightPair, 4> voice_weights{};
  /// Per voice the pair put aside by toggle_voice_mute.
  std::array<WeightPair, 4> saved_weights{};
  /// $D418 AND $0F, taken at the start of every chunk.
  uint8_t master_volume = 0;
  /// floor(output_frequency × 1115974 / 65536): samples per period of a
  /// frequency register value F are rate_ratio / F.
  uint32_t rate_ratio = 0;
  /// The noise step is F / noise_divisor.
  uint32_t noise_divisor = kNoiseDivisor;
  /// Output frequency in Hz, 4000..44100.
  uint16_t output_frequency = 0;
  /// Set when a play call preceded this renderer call.
  bool new_play_call = false;
  /// Frames to produce in the renderer call.
  uint16_t chunk_length = 0;
  /// Byte offset in output_buffer of the next frame; the renderer advances it.
  uint32_t write_position = 0;
  /// The driver's output buffer (one buffer of output_frequency bytes).
  uint8_t* output_buffer = nullptr;
  /// The driver's 50,000-entry block; setup_synth fills it.
  uint32_t* division_table = nullptr;
  /// Voices 1, 2, 3.
  std::array<SidVoice, 3> voices{};
  FourthVoiceState fourth_voice;
  /// Tables built by setup_synth.
  SynthTables tables;
};

/// Builds the tables and chooses the renderer and the weights; once per run,
/// after the driver has set the run settings and the two memory blocks.
void setup_synth(SynthState& synth);

/// Mutes voice 0..3 (voices 1-4) in both channels, or unmutes it when it is
/// muted already.
void toggle_voice_mute(SynthState& synth, int voice);

/// Silences every voice and puts the SID register window into its start
/// state ($D418 = $0F, $D41D = $FD, all else 0); once per conversion before
/// the tune's init run.
void reset_sid(SynthState& synth, c64::C64Machine& machine);

/// One chunk of mono frames (one byte each).
void render_mono(SynthState& synth, c64::C64Machine& machine);
/// One chunk of stereo frames (left byte, then right byte).
void render_stereo(SynthState& synth, c64::C64Machine& machine);

}  // namespace sid
