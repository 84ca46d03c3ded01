// The fourth, digital voice of the designed synthesizer: sample playback
// from C64 memory and tone sequences of a 16-step waveform, driven through
// the register slots 29-31 of the SID window's repetitions
// (c64/fourth_voice_registers.h). The voice reads and updates those
// registers in the I/O image itself; the tune can read back the play
// address, the repeat count and the stop mark $FD in $D41D.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "c64/fourth_voice_registers.h"
#include "sid/synth_state.h"

namespace sid {

/// Takes the command in $D41D; acts only in the first chunk after a play
/// call (`new_play_call`).
void fourth_voice_control(SynthState& synth, c64::C64Machine& machine, bool new_play_call);

/// Silent routine and all counters 0.
void reset_fourth_voice(SynthState& synth);

/// The voice's values for the next `count` frames, as `count` calls of
/// fourth_voice_sample would give them; a run of sample playback goes
/// through one loop with the registers held locally.
void fourth_voice_values(SynthState& synth, c64::C64Machine& machine, int8_t* values,
                         uint32_t count);

/// The per-frame routines that fourth_voice_sample holds.
int8_t fourth_voice_silent(SynthState& synth, c64::C64Machine& machine);
int8_t fourth_voice_sample_playback(SynthState& synth, c64::C64Machine& machine);
int8_t fourth_voice_tone_sequence(SynthState& synth, c64::C64Machine& machine);

}  // namespace sid
