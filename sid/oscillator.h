// The oscillator half of a voice: copying its frequency, pulse-width and
// control registers at the start of a chunk, preparing period lengths and
// phase steps once per chunk, and the per-sample routines that produce the
// waveform value.
#pragma once

#include <cstdint>

#include "c64/c64_memory.h"
#include "sid/synth_state.h"

namespace sid {

/// Copies voice `index`'s frequency, pulse width and control registers from
/// the I/O image; a change of a waveform bit restarts the main period.
/// Returns the previous control copy, which the envelope decoding compares.
uint8_t decode_oscillator_registers(SidVoice& voice, const c64::IoImage& io, int index);

/// Once per chunk after the decoding of all three voices: chooses the
/// oscillator kind and routine and computes the period lengths and steps.
void prepare_oscillators(const SynthState& synth, SidVoice& voice);

/// The standard routine of a waveform selection (control bits 3-7); with
/// selection 0 the voice gives 0, which is what a voice after reset does.
OscillatorRoutine standard_routine(uint8_t wave_select);

}  // namespace sid
