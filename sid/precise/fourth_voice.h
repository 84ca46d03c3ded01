// The fourth, sample-playing voice for the precise renderer, with its value
// changes at their exact times.
//
// The voice keeps the designed commands and registers (slots 29-31 of the
// SID window's repetitions, c64/fourth_voice_registers.h), which it reads
// and writes in the register image it is given: a command in $D41D is taken
// in the first chunk after a play call; sample playback reads C64 memory from
// the address in $D41E/$D41F up to the end address, repeats from the repeat
// address as the repeat count says, swaps nibbles unless $D47D is set,
// halves by the command, adds $D45F to the address at every output frame,
// and writes the address, the repeat count and the stop mark $FD back; a
// tone sequence plays its tones of a 16-step waveform from the pitch table.
//
// What differs is time. The designed voice steps once per output frame by a
// rate computed for a 16-bit output frequency, so its values change only on
// frame boundaries (a sample at 8 kHz played at 48 kHz changes after 6 or 7
// frames in turn: a jitter that sounds as noise and false partials). Here a
// sample byte, or a tone's waveform step, lasts exactly 2p cycles of the
// 985,248 Hz clock (p: the period, at least 8), at every output rate up to
// 192,000 Hz, and each change of value becomes a FourthVoiceStep at its own
// instant, which the engine renders as a band-limited step: the voice sounds
// as the held output of a player running at the sample's own rate. (The
// voice's rates are set in PAL cycles, so they do not change with the
// clock of an NTSC run.)
//
// Time runs in units of 1 / (492,624 x output rate) second: an output frame
// lasts 492,624 units, a byte of period p lasts p x output rate units, so
// both are whole numbers and nothing drifts.
//
// Details of the timing, which the designed voice leaves to its frames: a
// new sample starts with its first byte at the chunk's first frame; the
// address add acts at every frame's instant; the end is checked whenever the
// address changes and at the start of every chunk (where the address and the
// memory may have been rewritten by the play routine, whose changes take
// effect then); a tone of length L plays the waveform steps 0 to L, and the
// next tone starts at the instant the last one ends.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/c64_memory.h"
#include "c64/fourth_voice_registers.h"
#include "sid/precise/engine.h"

namespace sid::precise {

/// Time units per output frame: the voice's clock, half the PAL clock.
inline constexpr uint64_t kFourthVoiceUnitsPerFrame = c64::kFourthVoiceClock;

enum class FourthVoiceMode : uint8_t {
  kSilent = 0,
  kSamples,
  kTones,
};

/// The voice's state for the whole run.
struct TimedFourthVoice {
  FourthVoiceMode mode = FourthVoiceMode::kSilent;
  /// Output frames per second.
  uint32_t output_rate = 0;
  /// The value now (designed units, -32..31).
  int8_t value = 0;

  // Sample playback.
  /// The period register value byte_length was set for; 0: none.
  uint16_t last_period = 0;
  /// Time units of one byte, and those of the current byte already played.
  uint64_t byte_length = 0;
  uint64_t byte_elapsed = 0;
  /// Extra halvings of the sample values: 0, 1 or 2.
  uint8_t volume_shift = 0;

  // Tone sequence.
  /// Tones left in the sequence (0: none running).
  uint8_t tones_left = 0;
  /// Waveform row (0..15) and the waveform step playing (its low four bits
  /// choose the entry).
  uint8_t tone_row = 0;
  uint8_t tone_index = 0;
  /// Waveform steps left in the tone after the one playing; below 0 ends it.
  int8_t tone_length_left = 0;
  /// Time units of one waveform step, and those of the current step played.
  uint64_t step_length = 0;
  uint64_t step_elapsed = 0;
};

/// Silent, no sample remembered, no sequence running, at `output_rate`.
void reset_timed_fourth_voice(TimedFourthVoice& voice, uint32_t output_rate);

/// Takes the command in $D41D, only when `new_play_call` is set (a play
/// run came just before the chunk).
void timed_fourth_voice_control(TimedFourthVoice& voice, const c64::IoImage& io,
                                bool new_play_call);

/// Plays the next `frames` frames, reading samples and pitch tables from
/// `memory`: replaces `steps` by the value changes within them (times from
/// the chunk's first frame, ascending) and updates the voice's registers in
/// `io`. A chunk of no frames changes nothing.
void timed_fourth_voice_chunk(TimedFourthVoice& voice, c64::IoImage& io,
                              const c64::C64Memory& memory, uint32_t frames,
                              std::vector<FourthVoiceStep>& steps);

/// The step time of `units` time units from a chunk's first frame.
FourthVoiceStep fourth_voice_step_at(uint64_t units, int16_t value);

}  // namespace sid::precise
