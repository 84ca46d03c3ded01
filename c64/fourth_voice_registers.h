// The fourth, digital voice as a tune sees it: its registers in slots 29-31
// of the SID window's repetitions ($D41D-$D41F, $D43D-$D43F, $D45D-$D45F,
// $D47D-$D47F), which are bytes of their own in every block (sid_map.h), its
// commands, its clock and the waveform of its tone sequences. Both renderers
// play the voice by these (sid/fourth_voice.h, sid/precise/fourth_voice.h);
// the SID window's start state (c64_environment.h) stops it.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_memory.h"

namespace c64 {

/// I/O image index of the command register $D41D, and the value that marks
/// the voice stopped (the voice writes it there when it stops, and the
/// SID window's start state holds it).
inline constexpr uint16_t kFourthVoiceCommandIndex = io_offset(0xD41D);
inline constexpr uint8_t kFourthVoiceStopped = 0xFD;

/// I/O image indexes of the voice's registers (words little-endian).
namespace fourth_voice_register {
inline constexpr uint16_t kCommand = kFourthVoiceCommandIndex;  // command; $FD once stopped
inline constexpr uint16_t kAddress = io_offset(0xD41E);         // sample address / pitch table base
inline constexpr uint16_t kEnd = io_offset(0xD43D);             // end address / tone length, row
inline constexpr uint16_t kToneLength = io_offset(0xD43D);
inline constexpr uint16_t kToneRow = io_offset(0xD43E);
inline constexpr uint16_t kRepeatCount = io_offset(0xD43F);  // repeat count / pitch multiplier
inline constexpr uint16_t kPitchMultiplier = io_offset(0xD43F);
inline constexpr uint16_t kPeriod = io_offset(0xD45D);  // period (word) / pitch offset
inline constexpr uint16_t kPitchOffset = io_offset(0xD45D);
inline constexpr uint16_t kAddressAdd = io_offset(0xD45F);     // added to the address every frame
inline constexpr uint16_t kNibbleOrder = io_offset(0xD47D);    // 0: swap the nibbles of each byte
inline constexpr uint16_t kRepeatAddress = io_offset(0xD47E);  // repeat address (word)
}  // namespace fourth_voice_register

/// Commands of $D41D besides kFourthVoiceStopped: sample playback at three
/// levels, no change; any other value starts a tone sequence.
inline constexpr uint8_t kFourthVoiceSamples = 0xFF;
inline constexpr uint8_t kFourthVoiceSamplesHalf = 0xFE;
inline constexpr uint8_t kFourthVoiceSamplesQuarter = 0xFC;
inline constexpr uint8_t kFourthVoiceNoChange = 0x00;

/// The voice's clock, half the PAL clock: a sample byte or tone step of
/// period register p lasts p of its ticks (2p cycles of the PAL clock, also
/// in an NTSC run), and never less than kFourthVoiceShortestPeriod.
inline constexpr uint32_t kFourthVoiceClock = kPalCpuClock / 2;
inline constexpr uint16_t kFourthVoiceShortestPeriod = 8;
/// A repeat count that never runs out.
inline constexpr uint8_t kFourthVoiceRepeatForEver = 0xFF;

/// The 16-step ramp of the tone sequences' waveforms: -128 + 17k.
constexpr std::array<int8_t, 16> kToneRamp = [] {
  std::array<int8_t, 16> ramp{};
  for (int k = 0; k < 16; ++k) ramp[k] = static_cast<int8_t>(-128 + 17 * k);
  return ramp;
}();

}  // namespace c64
