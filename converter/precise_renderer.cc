// The precise renderer of a conversion.
#include "converter/precise_renderer.h"

#include "converter/conversion_messages.h"

namespace converter {

namespace {

/// Buffers of 16-bit samples: the files' width, or the --loudness mix's.
bool wide_samples(const RunSettings& settings) {
  return settings.sample_bits == 16 || settings.loudness_lufs.has_value();
}

}  // namespace

bool prepare_renderer(PreciseRenderer& /*renderer*/, const CommandLine& /*line*/,
                      platform::MemoryService& /*memory*/) {
  return true;
}

bool plan_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   const tunes::TuneInfo& tune) {
  const RunSettings& settings = line.settings;
  if (player::plan_precise_run(tune.hardware, settings.precise_options, renderer.plan) !=
      sid::precise::ConfigError::kNone) {
    return false;
  }
  renderer.synth = std::make_unique<player::PreciseSynth>();
  if (player::setup_precise_synth(*renderer.synth, renderer.plan.engine) !=
      sid::precise::ConfigError::kNone) {
    return false;
  }
  if (line.stems) {
    for (size_t v = 0; v < renderer.stem_engines.size(); ++v) {
      if (((settings.mute_mask >> v) & 1u) == 0) {
        renderer.stem_engines[v] = std::make_unique<sid::precise::Engine>();
      }
    }
  }
  return true;
}

RendererNotes renderer_notes(const PreciseRenderer& renderer, const CommandLine& /*line*/,
                             const tunes::TuneInfo& /*tune*/) {
  return {precise_chips_text(renderer.plan), {}};
}

bool renew_renderer(PreciseRenderer& renderer, const CommandLine& /*line*/,
                    platform::MemoryService& /*memory*/) {
  player::reset_precise_synth(*renderer.synth);
  for (size_t v = 0; v < renderer.stem_engines.size(); ++v) {
    if (!renderer.stem_engines[v]) continue;
    sid::precise::EngineConfig config = renderer.plan.engine;
    config.mute_mask = player::precise_stem_mute_mask(static_cast<uint32_t>(v));
    // The plan's configuration was accepted when the run was planned.
    sid::precise::configure(*renderer.stem_engines[v], config);
  }
  return true;
}

MachineRequest machine_request(const PreciseRenderer& renderer, const CommandLine& /*line*/) {
  return {renderer.plan.sid_map, renderer.plan.video_standard};
}

bool bind_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& /*memory*/) {
  const RunSettings& settings = line.settings;
  const bool stems = line.stems;
  const size_t samples = size_t{frames_per_buffer(settings)} * output_channels(settings);
  const bool wide = wide_samples(settings);
  for (size_t i = 0; i < (stems ? 4u : 1u); ++i) {
    if (stems && !renderer.stem_engines[i]) continue;
    if (wide) {
      renderer.buffers16[i].assign(samples, 0);
    } else {
      renderer.buffers8[i].assign(samples, 0);
    }
  }
  if (!stems) {
    renderer.mix_output =
        player::PreciseOutput{renderer.synth.get(), renderer.buffers16[0], renderer.buffers8[0]};
    renderer.binding = player::bind_precise(renderer.mix_output);
    return true;
  }
  renderer.stem_output = player::PreciseStemOutput{renderer.synth.get(), {}, {}, {}};
  for (size_t v = 0; v < 4; ++v) {
    renderer.stem_output.engines[v] = renderer.stem_engines[v].get();
    renderer.stem_output.samples16[v] = renderer.buffers16[v];
    renderer.stem_output.samples8[v] = renderer.buffers8[v];
  }
  // The stems' gain is the mix's: the mix is rendered beside them.
  if (settings.loudness_lufs) {
    renderer.mix_buffer.assign(samples, 0);
    renderer.stem_output.mix16 = renderer.mix_buffer;
  }
  renderer.binding = player::bind_precise_stems(renderer.stem_output);
  return true;
}

PcmSamples buffer_samples(PreciseRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels) {
  const size_t count = size_t{frames} * channels;
  if (!renderer.buffers16[index].empty()) {
    return {std::span<int16_t>(renderer.buffers16[index].data(), count), {}};
  }
  return {{}, std::span<uint8_t>(renderer.buffers8[index].data(), count)};
}

void release_buffers(PreciseRenderer& renderer) {
  for (std::vector<int16_t>& buffer : renderer.buffers16) buffer = {};
  for (std::vector<uint8_t>& buffer : renderer.buffers8) buffer = {};
  renderer.mix_buffer = {};
}

std::span<int16_t> mix_beside_stems(PreciseRenderer& renderer, uint32_t frames, uint32_t channels) {
  if (renderer.mix_buffer.empty()) return {};
  return std::span<int16_t>(renderer.mix_buffer.data(), size_t{frames} * channels);
}

}  // namespace converter
