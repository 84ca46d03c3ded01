// The envelope half of a voice and the chunk's register decoding that
// drives it: the gate rules, the register-change re-entries and the
// per-sample routines of attack, decay, sustain and release.
#pragma once

#include <cstdint>

#include "c64/c64_machine.h"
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

/// Flag bits the chunk's decoding adds to an envelope state's offset: the
/// gate went off during the play call (bit 0, dropped when the state is
/// stored), the rate registers changed (bit 4, which selects the "new rate"
/// half of the routine table).
inline constexpr uint8_t kGateOffSeenBit = 0x01;
inline constexpr uint8_t kRegistersChangedBit = 0x10;

/// The envelope routine at `offset` (a state's offset, possibly with
/// kRegistersChangedBit set) in the routine table; the idle state gives
/// silence.
EnvelopeRoutine envelope_routine_at(uint8_t offset);

/// The plain routine of an envelope state.
inline EnvelopeRoutine envelope_routine_for(EnvelopeOffset state) {
  return envelope_routine_at(static_cast<uint8_t>(state));
}

}  // namespace sid
