// The fourth voice. Rates are given as a period p of the voice's clock
// (half the 985248 Hz clock), so p stands for 492624 / p bytes (or waveform
// steps) per second, spread over the output frames as a 16.16 step per
// frame.
#include "sid/fourth_voice.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace sid {

namespace {

using namespace c64::fourth_voice_register;

constexpr uint8_t kStopped = c64::kFourthVoiceStopped;
constexpr uint16_t kShortestPeriod = c64::kFourthVoiceShortestPeriod;
constexpr uint8_t kRepeatForEver = c64::kFourthVoiceRepeatForEver;

inline uint16_t io_word(const c64::IoImage& io, uint16_t index) {
  return platform::read_le16(io, index);
}

inline void set_io_word(c64::IoImage& io, uint16_t index, uint16_t value) {
  platform::write_le16(io, index, value);
}

/// Bytes or waveform steps per output frame for period p (16.16).
uint32_t rate_step(const SynthState& synth, uint16_t period) {
  const uint32_t per_second = c64::kFourthVoiceClock / std::max(period, kShortestPeriod);
  const uint32_t frequency = std::max<uint32_t>(synth.output_frequency, 1);
  return static_cast<uint32_t>((static_cast<uint64_t>(per_second) << 16) / frequency);
}

int8_t stop(SynthState& synth, c64::C64Machine& machine) {
  synth.fourth_voice.fourth_voice_sample = &fourth_voice_silent;
  machine.io[kCommand] = kStopped;
  return 0;
}

/// Starts the tone of pitch byte tones_left; false when the tone length is 0.
bool start_tone(SynthState& synth, c64::C64Machine& machine) {
  FourthVoiceState& f = synth.fourth_voice;
  const c64::IoImage& io = machine.io;
  const uint16_t pitch_address = static_cast<uint16_t>(io_word(io, kAddress) + f.tones_left);
  const uint16_t period = static_cast<uint16_t>(
      io[kPitchMultiplier] * (*machine.memory)[pitch_address] + io[kPitchOffset]);
  f.tone_step = rate_step(synth, period);
  f.tone_position = 0;
  f.tone_previous = 0;
  if (io[kToneLength] == 0) return false;
  f.tone_length_left = static_cast<int8_t>(io[kToneLength]);
  return true;
}

/// Sample playback for up to `count` frames; returns the frames produced,
/// fewer when the voice stops (the stopping frame included, value 0). The
/// play address, end address and address add live in locals for the run:
/// nothing else touches them while the renderer's first pass runs, and the
/// address is written back before the run returns.
template <bool kSwapNibbles>
uint32_t play_samples(SynthState& synth, c64::C64Machine& machine, int8_t* values, uint32_t count) {
  FourthVoiceState& f = synth.fourth_voice;
  c64::IoImage& io = machine.io;
  const c64::C64Memory& memory = *machine.memory;
  uint16_t address = io_word(io, kAddress);
  const uint16_t end = io_word(io, kEnd);
  const uint8_t address_add = io[kAddressAdd];
  const uint32_t step = f.sample_step;
  const int shift = 2 + f.volume_shift;
  uint32_t accumulator = f.sample_accumulator;
  for (uint32_t frame = 0; frame < count; ++frame) {
    address = static_cast<uint16_t>(address + (accumulator >> 16) + address_add);
    accumulator &= 0xFFFF;
    if (address >= end) {
      const uint8_t repeats = io[kRepeatCount];
      bool stops = repeats == 0;
      if (!stops) {
        if (repeats != kRepeatForEver) io[kRepeatCount] = static_cast<uint8_t>(repeats - 1);
        address = io_word(io, kRepeatAddress);
        stops = address >= end;
      }
      if (stops) {
        set_io_word(io, kAddress, address);
        f.sample_accumulator = accumulator;
        values[frame] = stop(synth, machine);
        return frame + 1;
      }
    }
    accumulator += step;
    uint8_t byte = memory[address];
    if constexpr (kSwapNibbles) byte = static_cast<uint8_t>((byte << 4) | (byte >> 4));
    values[frame] = static_cast<int8_t>(static_cast<int8_t>(byte - 128) >> shift);
  }
  set_io_word(io, kAddress, address);
  f.sample_accumulator = accumulator;
  return count;
}

}  // namespace

void reset_fourth_voice(SynthState& synth) {
  synth.fourth_voice = FourthVoiceState{};
  synth.fourth_voice.fourth_voice_sample = &fourth_voice_silent;
}

void fourth_voice_control(SynthState& synth, c64::C64Machine& machine, bool new_play_call) {
  if (!new_play_call) return;
  FourthVoiceState& f = synth.fourth_voice;
  const uint8_t command = machine.io[kCommand];
  switch (command) {
    case 0xFF:
    case 0xFE:
    case 0xFC: {
      f.volume_shift = static_cast<uint8_t>(((256 - command) & 0xFF) >> 1);
      f.fourth_voice_sample = &fourth_voice_silent;
      const uint16_t period = io_word(machine.io, kPeriod);
      if (period == 0) {
        f.last_period = 0;
        f.sample_step = 0;
        f.sample_accumulator = 0;
        break;
      }
      f.fourth_voice_sample = &fourth_voice_sample_playback;
      // The same period again continues the sample without a jump in rate.
      if (period != f.last_period) {
        f.last_period = period;
        f.sample_step = rate_step(synth, period);
        f.sample_accumulator = 0;
      }
      break;
    }
    case kStopped: f.fourth_voice_sample = &fourth_voice_silent; break;
    case 0x00: break;
    default:
      // A sequence that a sample command interrupted resumes where it was.
      f.fourth_voice_sample = &fourth_voice_tone_sequence;
      break;
  }
}

int8_t fourth_voice_silent(SynthState&, c64::C64Machine&) {
  return 0;
}

int8_t fourth_voice_sample_playback(SynthState& synth, c64::C64Machine& machine) {
  int8_t value = 0;
  if (machine.io[kNibbleOrder] == 0) {
    play_samples<true>(synth, machine, &value, 1);
  } else {
    play_samples<false>(synth, machine, &value, 1);
  }
  return value;
}

void fourth_voice_values(SynthState& synth, c64::C64Machine& machine, int8_t* values,
                         uint32_t count) {
  uint32_t f = 0;
  while (f < count) {
    const FourthVoiceRoutine routine = synth.fourth_voice.fourth_voice_sample;
    if (routine == &fourth_voice_silent) {
      std::fill(values + f, values + count, int8_t{0});
      return;
    }
    if (routine == &fourth_voice_sample_playback) {
      f += machine.io[kNibbleOrder] == 0
               ? play_samples<true>(synth, machine, values + f, count - f)
               : play_samples<false>(synth, machine, values + f, count - f);
      continue;
    }
    values[f++] = routine(synth, machine);
  }
}

int8_t fourth_voice_tone_sequence(SynthState& synth, c64::C64Machine& machine) {
  FourthVoiceState& f = synth.fourth_voice;
  const c64::IoImage& io = machine.io;
  if (f.tones_left == 0) {
    if (io[kToneLength] == 0) return stop(synth, machine);
    f.tone_length_left = static_cast<int8_t>(io[kToneLength]);
    f.tones_left = static_cast<uint8_t>(io[kCommand] + 1);
    // Rows beyond the 16 that exist take the row of their low four bits.
    f.tone_row = io[kToneRow] & 0x0F;
    if (!start_tone(synth, machine)) return stop(synth, machine);
  }
  // Each pass ends a tone or plays the frame; at most tones_left passes.
  for (;;) {
    f.tone_previous = static_cast<uint16_t>(f.tone_position >> 16);
    f.tone_position += f.tone_step;
    const uint8_t steps = static_cast<uint8_t>((f.tone_position >> 16) - f.tone_previous);
    f.tone_length_left = static_cast<int8_t>(static_cast<uint8_t>(f.tone_length_left) - steps);
    if (f.tone_length_left >= 0) {
      return static_cast<int8_t>(synth.tables.tone_rows[f.tone_row][f.tone_previous & 15] >> 2);
    }
    f.tones_left = static_cast<uint8_t>(f.tones_left - 1);
    if (f.tones_left == 0 || !start_tone(synth, machine)) return stop(synth, machine);
  }
}

}  // namespace sid
