// The designed renderer of a conversion.
#include "converter/designed_renderer.h"

#include "c64/tune_hardware.h"
#include "converter/tune_notes.h"
#include "sid/synth_setup.h"

namespace converter {

namespace {

/// A new synthesizer of the run's settings; false when it cannot be had.
bool set_up_synth(DesignedRenderer& renderer, const CommandLine& line,
                  platform::MemoryService& memory) {
  const RunSettings& settings = line.settings;
  // emplace destroys a synthesizer left from an earlier song before it constructs the new one, so
  // the two never exist side by side.
  renderer.synth.emplace(memory);
  // The && order matters: setup_synth dereferences the block, which is allowed only once the
  // memory service has granted it.
  return *renderer.synth &&
         sid::setup_synth(**renderer.synth, settings.output_frequency, settings.stereo_mode,
                          line.stems ? 0 : settings.mute_mask, memory);
}

}  // namespace

bool prepare_renderer(DesignedRenderer& renderer, const CommandLine& line,
                      platform::MemoryService& memory) {
  // songs_begun stays 0 here, which is how renew_renderer knows that this synthesizer is still
  // unused.
  return set_up_synth(renderer, line, memory);
}

bool plan_renderer(DesignedRenderer& /*renderer*/, const CommandLine& /*line*/,
                   const tunes::TuneInfo& /*tune*/) {
  return true;
}

RendererNotes renderer_notes(const DesignedRenderer& /*renderer*/, const CommandLine& line,
                             const tunes::TuneInfo& tune) {
  RendererNotes notes;
  const unsigned chip_count = c64::tune_sid_map(tune.hardware).chip_count;
  // A tune with three chips gets the note with the count 3; a tune with one chip gets none.
  if (chip_count > 1) notes.tune_notes.push_back(first_chip_only_text(chip_count));
  if (tune.hardware.clock == c64::TuneClock::kNtsc &&
      line.settings.video_standard != c64::VideoStandard::kNtsc) {
    notes.tune_notes.emplace_back(kNtscTuneText);
  }
  return notes;
}

bool renew_renderer(DesignedRenderer& renderer, const CommandLine& line,
                    platform::MemoryService& memory) {
  // The post-increment compares the old count: the first song sees 0 and keeps the prepared
  // synthesizer, the second sees 1 and sets up a new one. A failure returns before reset_sid,
  // which needs a synthesizer to work on.
  if (renderer.songs_begun++ != 0 && !set_up_synth(renderer, line, memory)) return false;
  sid::reset_sid(**renderer.synth);
  return true;
}

MachineRequest machine_request(const DesignedRenderer& /*renderer*/, const CommandLine& line) {
  // The tune has no say here: even one with several chips gets the single-chip map, in line with
  // the note from renderer_notes.
  return {c64::single_chip_sid_map(), line.settings.video_standard};
}

bool bind_renderer(DesignedRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& memory) {
  sid::SynthState& synth = **renderer.synth;
  const size_t count = line.stems ? 4u : 1u;
  for (size_t i = 0; i < count; ++i) {
    renderer.buffers[i].emplace(memory);
    // Buffers already obtained stay held on this early return, until release_buffers or the next
    // emplace; the binding is not touched.
    if (!*renderer.buffers[i]) return false;
  }
  if (!line.stems) {
    // The output record is kept in the renderer because the binding refers to it, so the renderer
    // must outlive the binding's use.
    renderer.mix_output = player::SynthOutput{&synth, **renderer.buffers[0]};
    renderer.binding = player::bind_synth(renderer.mix_output);
    return true;
  }
  renderer.stem_output = player::StemOutput{&synth, {}};
  // All four spans are filled in before the binding is made.
  for (size_t v = 0; v < 4; ++v) renderer.stem_output.buffers[v] = **renderer.buffers[v];
  renderer.binding = player::bind_synth_stems(renderer.stem_output);
  return true;
}

PcmSamples buffer_samples(DesignedRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels) {
  // One byte per sample: 1000 frames of 2 channels give a span of 2000 bytes. The buffer must
  // exist, so bind_renderer has to have succeeded, and the product must not exceed the buffer's
  // 65536 bytes. The first member stays empty, as there are no 16-bit samples.
  return {{}, std::span<uint8_t>((**renderer.buffers[index]).data(), size_t{frames} * channels)};
}

void release_buffers(DesignedRenderer& renderer) {
  // Resetting an empty entry does nothing, so this also suits a single output or a partly failed
  // bind. The output records still refer to the old buffers, so the binding must not be used again
  // before the next bind_renderer.
  for (auto& buffer : renderer.buffers) buffer.reset();
}

std::span<int16_t> mix_beside_stems(DesignedRenderer& /*renderer*/, uint32_t /*frames*/,
                                    uint32_t /*channels*/) {
  return {};
}

}  // namespace converter
