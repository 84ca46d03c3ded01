// Run set-up of the synthesizer (tables, renderer, weights), the voice mute
// toggle and the SID reset before a tune starts.
#include "sid/synth_state.h"

#include <algorithm>

#include "sid/envelope.h"
#include "sid/fourth_voice.h"
#include "sid/oscillator.h"

namespace sid {

namespace {

constexpr uint16_t kVolumeRegister = 0x418;
constexpr uint16_t kFourthCommandRegister = 0x41D;
constexpr uint16_t kSidWindowSize = 0x400;

/// The fixed links between the voices for hard sync and ring modulation.
void link_voices(SynthState& synth) {
  auto& v = synth.voices;
  v[0].sync_target = &v[1];
  v[1].sync_target = &v[2];
  v[2].sync_target = &v[0];
  v[0].ring_source = &v[2];
  v[1].ring_source = &v[0];
  v[2].ring_source = &v[1];
}

}  // namespace

void setup_synth(SynthState& synth) {
  if (synth.stereo_mode == 0) {
    synth.renderer = &render_mono;
    synth.voice_weights = {{{16, 0}, {16, 0}, {16, 0}, {16, 0}}};
  } else {
    // Voices 1, 3 and the fourth voice mostly left, voice 2 mostly right
    // (the fourth voice's pair is applied the other way round).
    synth.renderer = &render_stereo;
    synth.voice_weights = {{{12, 4}, {4, 12}, {12, 4}, {4, 12}}};
  }
  fill_division_table(synth.division_table);
  build_synth_tables(synth.tables, synth.output_frequency, synth.stereo_mode);
  // So that a renderer call before reset_sid finds its links and routines.
  link_voices(synth);
  for (SidVoice& v : synth.voices) {
    v.env_routine = envelope_routine_for(kEnvIdle);
    v.oscillator_routine = standard_routine(0);
  }
  reset_fourth_voice(synth);
}

void toggle_voice_mute(SynthState& synth, int voice) {
  if (voice < 0 || voice > 3) return;
  WeightPair& weights = synth.voice_weights[voice];
  if (weights != WeightPair{0, 0}) {
    synth.saved_weights[voice] = weights;
    weights = {0, 0};
  } else {
    weights = synth.saved_weights[voice];
  }
}

void reset_sid(SynthState& synth, c64::C64Machine& machine) {
  for (SidVoice& v : synth.voices) {
    v = SidVoice{};
    v.env_state = kEnvIdle;
    v.env_routine = envelope_routine_for(kEnvIdle);
    v.oscillator_routine = standard_routine(0);
  }
  link_voices(synth);
  machine.gate_off_seen = {};
  reset_fourth_voice(synth);
  std::fill_n(machine.io.begin() + c64::kSidIndex, kSidWindowSize, uint8_t{0});
  machine.io[kVolumeRegister] = 0x0F;
  machine.io[kFourthCommandRegister] = 0xFD;
}

}  // namespace sid
