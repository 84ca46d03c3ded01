// The two renderers. A call reads the SID registers once and produces one
// chunk of frames in two passes: the fourth voice first, whose values
// initialise the frames, then the three SID voices, each frame stepping
// voice 1, 2, 3 in turn (so a hard sync from voice 1 on voice 2 acts in the
// same frame, one from voice 3 on voice 1 in the next). Each voice's value
// is its waveform scaled by envelope and volume (voice_amplitude) and by its
// channel weight (weight_table), added into unsigned bytes modulo 256: mono
// never reaches the wrap, stereo mode 1 can.
#include <cstdint>

#include "sid/envelope.h"
#include "sid/fourth_voice.h"
#include "sid/oscillator.h"
#include "sid/synth_state.h"

namespace {

constexpr uint16_t kVolumeRegister = 0x418;
constexpr uint16_t kOsc3Register = 0x41B;
constexpr uint16_t kEnv3Register = 0x41C;
constexpr uint8_t kSilence = 128;

inline uint8_t add_wrapped(uint8_t byte, int8_t value) {
  return static_cast<uint8_t>(byte + static_cast<uint8_t>(value));
}

/// One voice's weighted contribution to the current frame.
inline int8_t voice_value(SynthState& synth, SidVoice& v) {
  v.oscillator_routine(v, synth.tables);
  const uint8_t scaled_level = v.env_routine(synth, v);
  return synth.tables.voice_amplitude[scaled_level][static_cast<uint8_t>(v.wave_out)];
}

template <bool kStereo>
void render_chunk(SynthState& synth, C64Machine& machine) {
  SynthTables& t = synth.tables;
  synth.master_volume = machine.io[kVolumeRegister] & 0x0F;
  fourth_voice_control(synth, machine);

  const uint32_t frames = synth.chunk_length;
  uint8_t* const out = synth.output_buffer + synth.write_position;

  // Pass 1: the fourth voice. The stereo pair is applied crosswise, so the
  // voice sounds mostly on the left like voices 1 and 3.
  const WeightPair& fourth = synth.voice_weights[3];
  const int8_t* const fourth_first = t.weight_table[fourth[0]].data();
  if constexpr (kStereo) {
    const int8_t* const fourth_second = t.weight_table[fourth[1]].data();
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t value =
          static_cast<uint8_t>(synth.fourth_voice.fourth_voice_sample(synth, machine));
      out[2 * f] = add_wrapped(kSilence, fourth_second[value]);
      out[2 * f + 1] = add_wrapped(kSilence, fourth_first[value]);
    }
  } else {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t value =
          static_cast<uint8_t>(synth.fourth_voice.fourth_voice_sample(synth, machine));
      out[f] = add_wrapped(kSilence, fourth_first[value]);
    }
  }

  for (int v = 0; v < 3; ++v) decode_voice_registers(synth, machine, v);
  for (SidVoice& v : synth.voices) prepare_oscillators(synth, v);

  // Pass 2: the SID voices.
  SidVoice& v1 = synth.voices[0];
  SidVoice& v2 = synth.voices[1];
  SidVoice& v3 = synth.voices[2];
  const int8_t* const left1 = t.weight_table[synth.voice_weights[0][0]].data();
  const int8_t* const left2 = t.weight_table[synth.voice_weights[1][0]].data();
  const int8_t* const left3 = t.weight_table[synth.voice_weights[2][0]].data();
  if constexpr (kStereo) {
    const int8_t* const right1 = t.weight_table[synth.voice_weights[0][1]].data();
    const int8_t* const right2 = t.weight_table[synth.voice_weights[1][1]].data();
    const int8_t* const right3 = t.weight_table[synth.voice_weights[2][1]].data();
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t a1 = static_cast<uint8_t>(voice_value(synth, v1));
      const uint8_t a2 = static_cast<uint8_t>(voice_value(synth, v2));
      const uint8_t a3 = static_cast<uint8_t>(voice_value(synth, v3));
      uint8_t left = out[2 * f];
      uint8_t right = out[2 * f + 1];
      left = add_wrapped(add_wrapped(add_wrapped(left, left1[a1]), left2[a2]), left3[a3]);
      right = add_wrapped(add_wrapped(add_wrapped(right, right1[a1]), right2[a2]), right3[a3]);
      out[2 * f] = left;
      out[2 * f + 1] = right;
    }
    synth.write_position += 2 * frames;
  } else {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint8_t a1 = static_cast<uint8_t>(voice_value(synth, v1));
      const uint8_t a2 = static_cast<uint8_t>(voice_value(synth, v2));
      const uint8_t a3 = static_cast<uint8_t>(voice_value(synth, v3));
      out[f] = add_wrapped(add_wrapped(add_wrapped(out[f], left1[a1]), left2[a2]), left3[a3]);
    }
    synth.write_position += frames;
  }

  machine.io[kOsc3Register] = t.noise_table[(v3.noise_position >> 16) & (kNoiseLength - 1)];
  machine.io[kEnv3Register] = v3.env_level;
}

}  // namespace

void render_mono(SynthState& synth, C64Machine& machine) {
  render_chunk<false>(synth, machine);
}

void render_stereo(SynthState& synth, C64Machine& machine) {
  render_chunk<true>(synth, machine);
}
