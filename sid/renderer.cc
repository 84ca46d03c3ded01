// The two renderers. A call reads the SID registers once and produces one
// chunk of frames in two passes: the fourth voice first, whose values
// initialise the frames, then the three SID voices. Each voice's value is
// its waveform scaled by envelope and volume (voice_amplitude) and by its
// channel weight (weight_table), added into unsigned bytes modulo 256: mono
// never reaches the wrap, stereo mode 1 can.
//
// Within a frame the voices step in the order 1, 2, 3, so a hard sync from
// voice 1 on voice 2 acts in the same frame and one from voice 3 on voice 1
// in the next. Only hard sync couples the voices within a chunk (ring
// modulation reads the other voice's frequency, fixed for the chunk), so a
// chunk in which no voice has its sync bit set is rendered voice after
// voice, each through a loop instantiated for its oscillator routine, with
// the envelope step left out while its level cannot change. A chunk with
// sync runs frame by frame through the routine references.
//
// The stems of a chunk come from the same passes: each voice adds into a
// buffer of its own, which the fourth-voice pass has set to what a run with
// that voice alone gives there (the fourth voice's frames, or silence, the
// value of a muted fourth voice: weight row 0 is all zeros). A muted voice
// only leaves the mix, so every stem is byte for byte the chunk of a run
// with the other three voices muted.
#include "sid/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "c64/sid_map.h"
#include "c64/sid_registers.h"
#include "sid/envelope.h"
#include "sid/fourth_voice.h"
#include "sid/oscillator.h"
#include "sid/oscillator_steps.h"
#include "sid/synth_state.h"

namespace sid {

namespace {

namespace reg = c64::sid_register;

constexpr uint8_t kSilence = 128;
constexpr uint32_t kFourthVoiceBlock = 256;

inline uint8_t add_wrapped(uint8_t byte, int8_t value) {
  return static_cast<uint8_t>(byte + static_cast<uint8_t>(value));
}

/// The weight rows of one voice: the channel of the mono byte or the left
/// byte first, the right byte second.
struct ChannelRows {
  const int8_t* first;
  const int8_t* second;
};

/// Where each voice (1, 2, 3 and the fourth) adds its frames: one buffer for
/// all four, or a buffer each for the stems.
using VoiceOutputs = std::array<uint8_t*, 4>;

/// Pass 1: the fourth voice's part, which initialises every frame. Its
/// stereo pair is applied crosswise, so it sounds mostly on the left. For
/// stems the three other buffers start silent.
template <bool kStereo, bool kStems>
void fourth_voice_pass(SynthState& synth, c64::C64Machine& machine, const VoiceOutputs& outs,
                       size_t frames) {
  if constexpr (kStems) {
    for (size_t v = 0; v < 3; ++v) std::memset(outs[v], kSilence, frames * (kStereo ? 2 : 1));
  }
  uint8_t* const out = outs[3];
  const WeightPair& weights = synth.voice_weights[3];
  const int8_t* const first = synth.tables.weight_table[weights[0]].data();
  const int8_t* const second = synth.tables.weight_table[weights[1]].data();
  int8_t values[kFourthVoiceBlock];
  for (size_t base = 0; base < frames; base += kFourthVoiceBlock) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(kFourthVoiceBlock, frames - base));
    fourth_voice_values(synth, machine, values, n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t value = static_cast<uint8_t>(values[i]);
      if constexpr (kStereo) {
        out[2 * (base + i)] = add_wrapped(kSilence, second[value]);
        out[2 * (base + i) + 1] = add_wrapped(kSilence, first[value]);
      } else {
        out[base + i] = add_wrapped(kSilence, first[value]);
      }
    }
  }
}

/// One voice over the whole chunk, its oscillator routine inlined; with a
/// steady envelope the amplitude row is fixed for the chunk.
template <size_t kOscillator, bool kStereo, bool kSteady>
[[gnu::flatten]] void voice_run(SynthState& synth, SidVoice& v, uint8_t* __restrict out,
                                uint32_t frames, const int8_t* amplitude_row, ChannelRows rows) {
  const SynthTables& t = synth.tables;
  for (size_t f = 0; f < frames; ++f) {
    oscillator_steps::oscillator_step<kOscillator>(v, t);
    const int8_t* row = amplitude_row;
    if constexpr (!kSteady) row = t.voice_amplitude[v.env_routine(synth, v)].data();
    const uint8_t a = static_cast<uint8_t>(row[static_cast<uint8_t>(v.wave_out)]);
    if constexpr (kStereo) {
      out[2 * f] = add_wrapped(out[2 * f], rows.first[a]);
      out[2 * f + 1] = add_wrapped(out[2 * f + 1], rows.second[a]);
    } else {
      out[f] = add_wrapped(out[f], rows.first[a]);
    }
  }
}

using VoiceRun = void (*)(SynthState&, SidVoice&, uint8_t*, uint32_t, const int8_t*, ChannelRows);

template <bool kStereo, bool kSteady, size_t... kIndex>
constexpr std::array<VoiceRun, oscillator_steps::kRoutineCount> make_voice_runs(
    std::index_sequence<kIndex...>) {
  return {&voice_run<kIndex, kStereo, kSteady>...};
}

template <bool kStereo, bool kSteady>
constexpr std::array<VoiceRun, oscillator_steps::kRoutineCount> kVoiceRuns =
    make_voice_runs<kStereo, kSteady>(std::make_index_sequence<oscillator_steps::kRoutineCount>{});

/// One voice's amplitude for the current frame, through its routines.
inline uint8_t voice_amplitude_now(SynthState& synth, SidVoice& v) {
  v.oscillator_routine(v, synth.tables);
  const uint8_t scaled_level = v.env_routine(synth, v);
  return static_cast<uint8_t>(
      synth.tables.voice_amplitude[scaled_level][static_cast<uint8_t>(v.wave_out)]);
}

/// Adds one voice's amplitude `a` into frame `f` of `out`.
template <bool kStereo>
inline void add_voice(uint8_t* out, size_t f, const ChannelRows& rows, uint8_t a) {
  if constexpr (kStereo) {
    out[2 * f] = add_wrapped(out[2 * f], rows.first[a]);
    out[2 * f + 1] = add_wrapped(out[2 * f + 1], rows.second[a]);
  } else {
    out[f] = add_wrapped(out[f], rows.first[a]);
  }
}

/// Pass 2 when voices are synced: frame by frame, voices 1, 2, 3 in turn.
template <bool kStereo, bool kStems>
void synced_voice_pass(SynthState& synth, const VoiceOutputs& outs, size_t frames,
                       const std::array<ChannelRows, 3>& rows) {
  SidVoice& v1 = synth.voices[0];
  SidVoice& v2 = synth.voices[1];
  SidVoice& v3 = synth.voices[2];
  uint8_t* const out = outs[0];
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t a1 = voice_amplitude_now(synth, v1);
    const uint8_t a2 = voice_amplitude_now(synth, v2);
    const uint8_t a3 = voice_amplitude_now(synth, v3);
    if constexpr (kStems) {
      add_voice<kStereo>(outs[0], f, rows[0], a1);
      add_voice<kStereo>(outs[1], f, rows[1], a2);
      add_voice<kStereo>(outs[2], f, rows[2], a3);
    } else if constexpr (kStereo) {
      out[2 * f] =
          add_wrapped(add_wrapped(add_wrapped(out[2 * f], rows[0].first[a1]), rows[1].first[a2]),
                      rows[2].first[a3]);
      out[2 * f + 1] = add_wrapped(
          add_wrapped(add_wrapped(out[2 * f + 1], rows[0].second[a1]), rows[1].second[a2]),
          rows[2].second[a3]);
    } else {
      out[f] = add_wrapped(add_wrapped(add_wrapped(out[f], rows[0].first[a1]), rows[1].first[a2]),
                           rows[2].first[a3]);
    }
  }
}

template <bool kStereo, bool kStems>
void render_frames(SynthState& synth, c64::C64Machine& machine, const VoiceOutputs& outs,
                   uint32_t frames, bool new_play_call) {
  SynthTables& t = synth.tables;
  const c64::SidMap& map = machine.sid_map;
  synth.master_volume =
      machine.io[c64::sid_register_index(map, kSynthChip, reg::kModeVolume)] & 0x0F;
  fourth_voice_control(synth, machine, new_play_call);

  fourth_voice_pass<kStereo, kStems>(synth, machine, outs, frames);

  for (int v = 0; v < 3; ++v) decode_voice_registers(synth, machine, v);
  for (SidVoice& v : synth.voices) prepare_oscillators(synth, v);

  std::array<ChannelRows, 3> rows{};
  for (int v = 0; v < 3; ++v) {
    rows[v] = {t.weight_table[synth.voice_weights[v][0]].data(),
               t.weight_table[synth.voice_weights[v][1]].data()};
  }
  if (frames != 0) {
    const uint8_t controls =
        synth.voices[0].control | synth.voices[1].control | synth.voices[2].control;
    if (controls & reg::kSyncBit) {
      synced_voice_pass<kStereo, kStems>(synth, outs, frames, rows);
    } else {
      for (int v = 0; v < 3; ++v) {
        SidVoice& voice = synth.voices[v];
        uint8_t scaled_level = 0;
        if (steady_envelope_level(synth, voice, scaled_level)) {
          kVoiceRuns<kStereo, true>[voice.oscillator_index](
              synth, voice, outs[v], frames, t.voice_amplitude[scaled_level].data(), rows[v]);
        } else {
          kVoiceRuns<kStereo, false>[voice.oscillator_index](synth, voice, outs[v], frames, nullptr,
                                                             rows[v]);
        }
      }
    }
  }

  const SidVoice& v3 = synth.voices[2];
  machine.io[c64::sid_register_index(map, kSynthChip, reg::kOsc3)] =
      t.noise_table[(v3.noise_position >> 16) & (kNoiseLength - 1)];
  machine.io[c64::sid_register_index(map, kSynthChip, reg::kEnv3)] = v3.env_level;
}

}  // namespace

void render_mono(SynthState& synth, c64::C64Machine& machine, std::span<uint8_t> frames,
                 bool new_play_call) {
  uint8_t* const out = frames.data();
  render_frames<false, false>(synth, machine, {out, out, out, out},
                              static_cast<uint32_t>(frames.size()), new_play_call);
}

void render_stereo(SynthState& synth, c64::C64Machine& machine, std::span<uint8_t> frames,
                   bool new_play_call) {
  uint8_t* const out = frames.data();
  render_frames<true, false>(synth, machine, {out, out, out, out},
                             static_cast<uint32_t>(frames.size() / 2), new_play_call);
}

bool render_stem_chunk(SynthState& synth, c64::C64Machine& machine, const StemFrames& stems,
                       bool new_play_call) {
  for (const std::span<uint8_t>& stem : stems) {
    if (stem.size() != stems[0].size()) return false;
  }
  const VoiceOutputs outs = {stems[0].data(), stems[1].data(), stems[2].data(), stems[3].data()};
  if (is_stereo(synth.stereo_mode)) {
    render_frames<true, true>(synth, machine, outs, static_cast<uint32_t>(stems[0].size() / 2),
                              new_play_call);
  } else {
    render_frames<false, true>(synth, machine, outs, static_cast<uint32_t>(stems[0].size()),
                               new_play_call);
  }
  return true;
}

ChunkRoutine chunk_renderer_for(StereoMode stereo_mode) {
  return is_stereo(stereo_mode) ? &render_stereo : &render_mono;
}

}  // namespace sid
