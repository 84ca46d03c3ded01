// The register slots of one SID chip, counted from its first register, and
// the bits of a voice's control register. The machine uses them to mark
// gate-offs, the synthesizer to read the registers and write the read-backs.
#pragma once

#include <cstdint>

namespace c64::sid_register {

/// Voice v's registers start at slot v × kVoiceStride (v = 0, 1, 2).
inline constexpr uint8_t kVoiceStride = 7;
inline constexpr uint8_t kVoiceCount = 3;
/// A voice's registers, from its first slot.
inline constexpr uint8_t kFrequencyLow = 0;
inline constexpr uint8_t kFrequencyHigh = 1;
inline constexpr uint8_t kPulseWidthLow = 2;
inline constexpr uint8_t kPulseWidthHigh = 3;
inline constexpr uint8_t kControl = 4;
inline constexpr uint8_t kAttackDecay = 5;
inline constexpr uint8_t kSustainRelease = 6;

/// Filter cutoff (low 3 bits, then high 8 bits), resonance and routing
/// (resonance in the high nibble), filter mode and master volume (volume
/// in the low nibble).
inline constexpr uint8_t kCutoffLow = 0x15;
inline constexpr uint8_t kCutoffHigh = 0x16;
inline constexpr uint8_t kResonanceRouting = 0x17;
inline constexpr uint8_t kModeVolume = 0x18;
/// Read-back of voice 3's oscillator and envelope.
inline constexpr uint8_t kOsc3 = 0x1B;
inline constexpr uint8_t kEnv3 = 0x1C;
/// Slots 0-28 are the chip's registers; slots 29-31 of every 32-byte block
/// are bytes of their own (the fourth voice's registers in the SID window).
inline constexpr uint8_t kChipSlots = 29;
/// Register slots repeat every kBlockSize bytes of the window.
inline constexpr uint8_t kBlockSize = 32;

/// Bits of the control register.
inline constexpr uint8_t kGateBit = 0x01;
inline constexpr uint8_t kSyncBit = 0x02;
inline constexpr uint8_t kRingBit = 0x04;
inline constexpr uint8_t kTestBit = 0x08;
inline constexpr uint8_t kTriangleBit = 0x10;
inline constexpr uint8_t kSawtoothBit = 0x20;
inline constexpr uint8_t kPulseBit = 0x40;
inline constexpr uint8_t kNoiseBit = 0x80;

/// The slot of voice v's register `reg`.
constexpr uint8_t voice_slot(uint8_t voice, uint8_t reg) {
  return static_cast<uint8_t>(voice * kVoiceStride + reg);
}

}  // namespace c64::sid_register
