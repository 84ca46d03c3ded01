// The fourth, digital voice: sample playback from C64 memory and tone
// sequences of a 16-step waveform, driven through the register slots 29-31
// of the SID window's repetitions ($D41D-$D41F, $D43D-$D43F, $D45D-$D45F,
// $D47D-$D47F). The voice reads and updates those registers in the I/O image
// itself; the tune can read back the play address, the repeat count and the
// stop mark $FD in $D41D.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "sid/synth_state.h"

namespace sid {

/// I/O image index of the command register $D41D, and the value that marks
/// the voice stopped (also written there by reset_sid).
inline constexpr uint16_t kFourthVoiceCommandIndex = c64::io_offset(0xD41D);
inline constexpr uint8_t kFourthVoiceStopped = 0xFD;

/// I/O image indexes of the voice's registers (words little-endian).
namespace fourth_voice_register {
inline constexpr uint16_t kCommand = kFourthVoiceCommandIndex;  // command; $FD once stopped
inline constexpr uint16_t kAddress = c64::io_offset(0xD41E);    // sample address / pitch table base
inline constexpr uint16_t kEnd = c64::io_offset(0xD43D);        // end address / tone length, row
inline constexpr uint16_t kToneLength = c64::io_offset(0xD43D);
inline constexpr uint16_t kToneRow = c64::io_offset(0xD43E);
inline constexpr uint16_t kRepeatCount = c64::io_offset(0xD43F);  // repeat count / pitch multiplier
inline constexpr uint16_t kPitchMultiplier = c64::io_offset(0xD43F);
inline constexpr uint16_t kPeriod = c64::io_offset(0xD45D);  // period (word) / pitch offset
inline constexpr uint16_t kPitchOffset = c64::io_offset(0xD45D);
inline constexpr uint16_t kAddressAdd = c64::io_offset(0xD45F);  // added to the address every frame
inline constexpr uint16_t kNibbleOrder =
    c64::io_offset(0xD47D);  // 0: swap the nibbles of each byte
inline constexpr uint16_t kRepeatAddress = c64::io_offset(0xD47E);  // repeat address (word)
}  // namespace fourth_voice_register

/// Commands of $D41D besides kFourthVoiceStopped: sample playback at three
/// levels, no change; any other value starts a tone sequence.
inline constexpr uint8_t kFourthVoiceSamples = 0xFF;
inline constexpr uint8_t kFourthVoiceSamplesHalf = 0xFE;
inline constexpr uint8_t kFourthVoiceSamplesQuarter = 0xFC;
inline constexpr uint8_t kFourthVoiceNoChange = 0x00;
/// Sample bytes and tone steps last 2p cycles of the PAL clock for a period
/// register p, at least this one.
inline constexpr uint16_t kFourthVoiceShortestPeriod = 8;
/// A repeat count that never runs out.
inline constexpr uint8_t kFourthVoiceRepeatForEver = 0xFF;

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
