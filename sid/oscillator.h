// The oscillator half of a voice: copying its frequency, pulse-width and
// control registers at the start of a chunk, preparing period lengths and
// phase steps once per chunk, and the per-sample routines that produce the
// waveform value.
#pragma once

#include <cstdint>
#include <span>

#include "c64/c64_machine.h"
#include "c64/sid_registers.h"
#include "sid/synth_state.h"

namespace sid {

/// A voice's seven registers, from its frequency low byte.
using VoiceRegisters = std::span<const uint8_t, c64::sid_register::kVoiceStride>;

/// The registers of voice `index` (0..2) of the synthesizer's chip in the
/// machine's I/O image.
VoiceRegisters voice_registers(const c64::C64Machine& machine, int index);

/// Copies a voice's frequency, pulse width and control registers; a change
/// of a waveform bit restarts the main period. Returns the previous control
/// copy, which the envelope decoding compares.
uint8_t decode_oscillator_registers(SidVoice& voice, VoiceRegisters registers);

/// Once per chunk after the decoding of all three voices: chooses the
/// oscillator kind and routine and computes the period lengths and steps.
void prepare_oscillators(const SynthState& synth, SidVoice& voice);

/// The standard routine of a waveform selection (control bits 3-7); with
/// selection 0 the voice gives 0, which is what a voice after reset does.
OscillatorRoutine standard_routine(uint8_t wave_select);

}  // namespace sid
