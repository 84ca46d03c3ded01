// The precise renderer of a conversion.
#include "converter/precise_renderer.h"

#include "converter/conversion_messages.h"

namespace converter {

namespace {

/// Buffers of 16-bit samples: the files' width, or the --loudness mix's.
bool wide_samples(const RunSettings& settings) {
  // With --loudness the buffers are 16-bit even when --bits=8 was given, so their width can differ
  // from the files'.
  return settings.sample_bits == 16 || settings.loudness_lufs.has_value();
}

}  // namespace

bool prepare_renderer(PreciseRenderer& /*renderer*/, const CommandLine& /*line*/,
                      platform::MemoryService& /*memory*/) {
  return true;
}

bool plan_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   const tunes::TuneInfo& tune) {
  // The plan must be complete before the run is set up, since setup_complete_run takes it. If the
  // plan is refused, run is left as it was.
  if (player::plan_precise_run(tune.hardware, line.settings.precise_options, renderer.plan) !=
      sid::precise::ConfigError::kNone) {
    return false;
  }
  renderer.run = std::make_unique<player::complete::CompleteRun>();
  return player::complete::setup_complete_run(*renderer.run, renderer.plan, line.stems) ==
         sid::precise::ConfigError::kNone;
}

RendererNotes renderer_notes(const PreciseRenderer& renderer, const CommandLine& /*line*/,
                             const tunes::TuneInfo& /*tune*/) {
  return {precise_chips_text(renderer.plan) + machine_text(renderer.plan.video_standard), {}};
}

bool renew_renderer(PreciseRenderer& /*renderer*/, const CommandLine& /*line*/,
                    platform::MemoryService& /*memory*/) {
  return true;
}

bool bind_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& /*memory*/) {
  const RunSettings& settings = line.settings;
  // This counts samples, not frames: 48000 stereo frames need 96000.
  const size_t samples = size_t{frames_per_buffer(settings)} * output_channels(settings);
  const bool wide = wide_samples(settings);
  // A buffer for the mix, or for each stem of a voice that is not muted.
  for (size_t i = 0; i < (line.stems ? 4u : 1u); ++i) {
    // Bit i of the mask mutes stem i. -m13 gives mask 5, so only stems 1 and 3 get buffers.
    if (line.stems && ((settings.mute_mask >> i) & 1u) != 0) continue;
    if (wide) {
      renderer.buffers16[i].assign(samples, 0);
    } else {
      renderer.buffers8[i].assign(samples, 0);
    }
  }
  player::complete::CompleteOutput& output = renderer.output;
  // Cleared first, so that no span of an earlier song remains.
  output = {};
  if (!line.stems) {
    // Both widths are bound, but only one vector has samples; the other gives an empty span. The
    // vectors must not be resized while output refers to them.
    output.mix16 = renderer.buffers16[0];
    output.mix8 = renderer.buffers8[0];
    return true;
  }
  for (size_t v = 0; v < 4; ++v) {
    output.stems16[v] = renderer.buffers16[v];
    output.stems8[v] = renderer.buffers8[v];
  }
  // The stems' gain is the mix's: the mix is rendered beside them.
  if (settings.loudness_lufs) {
    // This is the only place that fills mix_buffer, so its being empty tells mix_beside_stems that
    // no mix is rendered.
    renderer.mix_buffer.assign(samples, 0);
    output.mix16 = renderer.mix_buffer;
  }
  return true;
}

PcmSamples buffer_samples(PreciseRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels) {
  const size_t count = size_t{frames} * channels;
  // The filled vector tells the width, so no settings are needed here. The index must be a bound
  // one, and frames no more than the buffer holds: the span is not checked.
  if (!renderer.buffers16[index].empty()) {
    return {std::span<int16_t>(renderer.buffers16[index].data(), count), {}};
  }
  return {{}, std::span<uint8_t>(renderer.buffers8[index].data(), count)};
}

// The spans in output refer to these buffers, so all are emptied together, and bind_renderer must
// run again before the next render.
void release_buffers(PreciseRenderer& renderer) {
  for (std::vector<int16_t>& buffer : renderer.buffers16) buffer = {};
  for (std::vector<uint8_t>& buffer : renderer.buffers8) buffer = {};
  renderer.mix_buffer = {};
  renderer.output = {};
}

std::span<int16_t> mix_beside_stems(PreciseRenderer& renderer, uint32_t frames, uint32_t channels) {
  if (renderer.mix_buffer.empty()) return {};
  return std::span<int16_t>(renderer.mix_buffer.data(), size_t{frames} * channels);
}

}  // namespace converter
