// Run set-up of the synthesizer (rate ratio, division table, tables,
// renderer, weights, muting), the voice mute toggle and the voices' reset
// before a tune starts.
#include "sid/synth_setup.h"

#include "sid/envelope.h"
#include "sid/fourth_voice.h"
#include "sid/oscillator.h"
#include "sid/renderer.h"

namespace sid {

namespace {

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

bool setup_synth(SynthState& synth, uint16_t output_frequency, StereoMode stereo_mode,
                 uint8_t mute_mask, platform::MemoryService& memory) {
  synth.division_block = platform::MemoryBlock(memory, kDivisionEntries * sizeof(uint32_t));
  if (!synth.division_block) return false;
  synth.output_frequency = output_frequency;
  synth.rate_ratio = rate_ratio_for(output_frequency);
  synth.stereo_mode = stereo_mode;
  synth.chunk_renderer = chunk_renderer_for(stereo_mode);
  if (!is_stereo(stereo_mode)) {
    synth.voice_weights = {{{16, 0}, {16, 0}, {16, 0}, {16, 0}}};
  } else {
    // Voices 1, 3 and the fourth voice mostly left, voice 2 mostly right
    // (the fourth voice's pair is applied the other way round).
    synth.voice_weights = {{{12, 4}, {4, 12}, {12, 4}, {4, 12}}};
  }
  fill_division_table(division_table(synth));
  build_synth_tables(synth.tables, synth.output_frequency, synth.stereo_mode);
  // So that a renderer call before reset_sid finds its links and routines.
  link_voices(synth);
  for (SidVoice& v : synth.voices) {
    v.env_routine = envelope_routine_for(EnvelopeOffset::kIdle);
    v.oscillator_routine = standard_routine(0);
  }
  reset_fourth_voice(synth);
  for (int voice = 0; voice < 4; ++voice) {
    if ((mute_mask >> voice) & 1) toggle_voice_mute(synth, voice);
  }
  return true;
}

void toggle_voice_mute(SynthState& synth, int voice) {
  if (voice < 0 || voice > 3) return;
  WeightPair& weights = synth.voice_weights[static_cast<size_t>(voice)];
  if (weights != WeightPair{0, 0}) {
    synth.saved_weights[static_cast<size_t>(voice)] = weights;
    weights = {0, 0};
  } else {
    weights = synth.saved_weights[static_cast<size_t>(voice)];
  }
}

void reset_sid(SynthState& synth) {
  for (SidVoice& v : synth.voices) {
    v = SidVoice{};
    v.env_state = EnvelopeOffset::kIdle;
    v.env_routine = envelope_routine_for(EnvelopeOffset::kIdle);
    v.oscillator_routine = standard_routine(0);
  }
  link_voices(synth);
  reset_fourth_voice(synth);
}

}  // namespace sid
