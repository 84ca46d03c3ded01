// The envelope half of a voice and the chunk's register decoding that
// drives it: the gate rules, the register-change re-entries and the
// per-sample routines of attack, decay, sustain and release.
#pragma once

#include <cstdint>

#include "c64/c64_memory.h"
#include "sid/synth_state.h"

namespace sid {

/// Decodes voice `index`'s registers for a chunk: the oscillator registers
/// (see oscillator.h) and the gate and envelope registers, choosing the
/// voice's envelope routine. Reads and clears the voice's gate_off_seen, so
/// a gate-off seen during one play call restarts the attack once only.
void decode_voice_registers(SynthState& synth, c64::C64Machine& machine, int index);

/// When the voice's envelope routine gives the same level at every sample
/// of the chunk (sustain, silence, a release run out), does to the voice what
/// the routine's first sample would, stores the scaled level in `scaled` and
/// returns true; the renderer then skips the per-sample envelope step.
/// Returns false for every routine that moves or changes state.
bool steady_envelope_level(const SynthState& synth, SidVoice& voice, uint8_t& scaled);

/// The envelope routine for an envelope state number, possibly with the
/// register-change bit (16) set; the state number 12 (idle) gives silence.
EnvelopeRoutine envelope_routine_for(uint8_t state_bits);

}  // namespace sid
