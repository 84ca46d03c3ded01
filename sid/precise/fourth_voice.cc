// The timed fourth voice: the designed commands, with every change of value
// placed at its instant (see the header for the units of time).
#include "sid/precise/fourth_voice.h"

#include <algorithm>

#include "c64/fourth_voice_registers.h"
#include "platform/byte_order.h"

namespace sid::precise {

namespace {

namespace reg = c64::fourth_voice_register;

constexpr uint64_t kUnitsPerFrame = kFourthVoiceUnitsPerFrame;

uint16_t io_word(const c64::IoImage& io, uint16_t index) {
  return platform::read_le16(io, index);
}

/// Time units of one byte or waveform step for a period register value.
uint64_t period_length(const TimedFourthVoice& voice, uint16_t period) {
  return uint64_t{std::max(period, c64::kFourthVoiceShortestPeriod)} * voice.output_rate;
}

/// A change of value at `now`; nothing when the value stays.
void emit(TimedFourthVoice& voice, uint64_t now, int8_t value,
          std::vector<FourthVoiceStep>& steps) {
  if (value == voice.value) return;
  voice.value = value;
  steps.push_back(fourth_voice_step_at(now, value));
}

/// The voice stops at `now`: silent from then on, $FD in $D41D.
void stop(TimedFourthVoice& voice, c64::IoImage& io, uint64_t now,
          std::vector<FourthVoiceStep>& steps) {
  voice.mode = FourthVoiceMode::kSilent;
  io[reg::kCommand] = c64::kFourthVoiceStopped;
  emit(voice, now, 0, steps);
}

/// Sample playback over [0, end) units of the chunk.
void play_samples(TimedFourthVoice& voice, c64::IoImage& io, const c64::C64Memory& memory,
                  uint64_t end, std::vector<FourthVoiceStep>& steps) {
  uint16_t address = io_word(io, reg::kAddress);
  const uint16_t end_address = io_word(io, reg::kEnd);
  const uint8_t address_add = io[reg::kAddressAdd];
  const bool swap_nibbles = io[reg::kNibbleOrder] == 0;
  const int shift = 2 + voice.volume_shift;
  const uint64_t length = voice.byte_length;

  // Instants of the next byte boundary and of the next frame's address add
  // (none without an add).
  uint64_t next_byte = length - voice.byte_elapsed;
  uint64_t next_frame = address_add != 0 ? 0 : end;
  uint64_t now = 0;
  for (bool first = true;; first = false) {
    // The chunk's first instant is always taken: the play routine may have
    // moved the address or rewritten the memory.
    if (!first) {
      now = std::min(next_byte, next_frame);
      if (now >= end) break;
    }
    uint16_t advance = 0;
    if (now == next_byte) {
      advance = 1;
      next_byte += length;
    }
    if (now == next_frame) {
      advance = static_cast<uint16_t>(advance + address_add);
      next_frame += kUnitsPerFrame;
    }
    address = static_cast<uint16_t>(address + advance);
    if (address >= end_address) {
      const uint8_t repeats = io[reg::kRepeatCount];
      bool stops = repeats == 0;
      if (!stops) {
        if (repeats != c64::kFourthVoiceRepeatForEver) {
          io[reg::kRepeatCount] = static_cast<uint8_t>(repeats - 1);
        }
        address = io_word(io, reg::kRepeatAddress);
        stops = address >= end_address;
      }
      if (stops) {
        platform::write_le16(io, reg::kAddress, address);
        // So that the same period again goes on from this point of a byte.
        voice.byte_elapsed = now + length - next_byte;
        stop(voice, io, now, steps);
        return;
      }
    }
    uint8_t byte = memory[address];
    if (swap_nibbles) byte = static_cast<uint8_t>((byte << 4) | (byte >> 4));
    emit(voice, now, static_cast<int8_t>(static_cast<int8_t>(byte - 128) >> shift), steps);
  }
  platform::write_le16(io, reg::kAddress, address);
  voice.byte_elapsed = end + length - next_byte;
}

int8_t tone_value(const TimedFourthVoice& voice) {
  const uint32_t entry = ((voice.tone_index & 15u) * voice.tone_row) & 15u;
  return static_cast<int8_t>(c64::kToneRamp[entry] >> 2);
}

/// Starts the tone of pitch byte tones_left and passes over tones of no
/// length; false when the voice stops instead.
bool start_tone(TimedFourthVoice& voice, const c64::IoImage& io, const c64::C64Memory& memory) {
  for (;;) {
    const uint16_t pitch_address =
        static_cast<uint16_t>(io_word(io, reg::kAddress) + voice.tones_left);
    const uint16_t period = static_cast<uint16_t>(
        io[reg::kPitchMultiplier] * memory[pitch_address] + io[reg::kPitchOffset]);
    voice.step_length = period_length(voice, period);
    voice.step_elapsed = 0;
    voice.tone_index = 0;
    if (io[reg::kToneLength] == 0) return false;
    voice.tone_length_left = static_cast<int8_t>(io[reg::kToneLength]);
    // A length from $80 up reads as negative: the tone ends at once.
    if (voice.tone_length_left >= 0) return true;
    voice.tones_left = static_cast<uint8_t>(voice.tones_left - 1);
    if (voice.tones_left == 0) return false;
  }
}

/// A tone sequence over [0, end) units of the chunk.
void play_tones(TimedFourthVoice& voice, c64::IoImage& io, const c64::C64Memory& memory,
                uint64_t end, std::vector<FourthVoiceStep>& steps) {
  if (voice.tones_left == 0) {
    if (io[reg::kToneLength] == 0) {
      stop(voice, io, 0, steps);
      return;
    }
    voice.tones_left = static_cast<uint8_t>(io[reg::kCommand] + 1);
    // Rows beyond the 16 that exist take the row of their low four bits.
    voice.tone_row = io[reg::kToneRow] & 0x0F;
    if (!start_tone(voice, io, memory)) {
      stop(voice, io, 0, steps);
      return;
    }
  }
  emit(voice, 0, tone_value(voice), steps);
  uint64_t next_step = voice.step_length - voice.step_elapsed;
  while (next_step < end) {
    const uint64_t now = next_step;
    voice.tone_index = static_cast<uint8_t>(voice.tone_index + 1);
    voice.tone_length_left = static_cast<int8_t>(voice.tone_length_left - 1);
    if (voice.tone_length_left < 0) {
      voice.tones_left = static_cast<uint8_t>(voice.tones_left - 1);
      if (voice.tones_left == 0 || !start_tone(voice, io, memory)) {
        stop(voice, io, now, steps);
        return;
      }
    }
    next_step = now + voice.step_length;
    emit(voice, now, tone_value(voice), steps);
  }
  voice.step_elapsed = end + voice.step_length - next_step;
}

}  // namespace

FourthVoiceStep fourth_voice_step_at(uint64_t units, int16_t value) {
  FourthVoiceStep step;
  step.frame = static_cast<uint32_t>(units / kUnitsPerFrame);
  step.fraction = static_cast<uint16_t>(((units % kUnitsPerFrame) << 16) / kUnitsPerFrame);
  step.value = value;
  return step;
}

void reset_timed_fourth_voice(TimedFourthVoice& voice, uint32_t output_rate) {
  voice = TimedFourthVoice{};
  voice.output_rate = output_rate;
}

void timed_fourth_voice_control(TimedFourthVoice& voice, const c64::IoImage& io,
                                bool new_play_call) {
  if (!new_play_call) return;
  const uint8_t command = io[reg::kCommand];
  switch (command) {
    case c64::kFourthVoiceSamples:
    case c64::kFourthVoiceSamplesHalf:
    case c64::kFourthVoiceSamplesQuarter: {
      voice.volume_shift = static_cast<uint8_t>(((256 - command) & 0xFF) >> 1);
      voice.mode = FourthVoiceMode::kSilent;
      const uint16_t period = io_word(io, reg::kPeriod);
      if (period == 0) {
        voice.last_period = 0;
        voice.byte_length = 0;
        voice.byte_elapsed = 0;
        break;
      }
      voice.mode = FourthVoiceMode::kSamples;
      // The same period again continues the sample where it is.
      if (period != voice.last_period) {
        voice.last_period = period;
        voice.byte_length = period_length(voice, period);
        voice.byte_elapsed = 0;
      }
      break;
    }
    case c64::kFourthVoiceStopped: voice.mode = FourthVoiceMode::kSilent; break;
    case c64::kFourthVoiceNoChange: break;
    default:
      // A sequence that a sample command interrupted resumes where it was.
      voice.mode = FourthVoiceMode::kTones;
      break;
  }
}

void timed_fourth_voice_chunk(TimedFourthVoice& voice, c64::IoImage& io,
                              const c64::C64Memory& memory, uint32_t frames,
                              std::vector<FourthVoiceStep>& steps) {
  steps.clear();
  if (frames == 0) return;
  const uint64_t end = uint64_t{frames} * kUnitsPerFrame;
  switch (voice.mode) {
    case FourthVoiceMode::kSilent: emit(voice, 0, 0, steps); break;
    case FourthVoiceMode::kSamples: play_samples(voice, io, memory, end, steps); break;
    case FourthVoiceMode::kTones: play_tones(voice, io, memory, end, steps); break;
  }
}

}  // namespace sid::precise
