// The precise renderer of a conversion (--precise): the run's plan from
// what the tune's header names and the options (player/precise_run.h),
// made once the tune is loaded, with its engine and, for stems, one engine
// more per voice that is not muted; the song's buffers of one second in
// the run's sample width (16-bit for --loudness, whose gain comes before
// the file's width) and the mix beside the stems that --loudness measures;
// their binding to the play scheduler; and the report line naming the
// chips. The choice of the renderer (song_sound.h) calls these; the
// designed renderer has functions of the same names (designed_renderer.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "converter/renderer_records.h"
#include "converter/run_settings.h"
#include "converter/sound_file.h"
#include "platform/memory.h"
#include "player/chunk_renderer.h"
#include "player/precise_binding.h"
#include "player/precise_run.h"
#include "sid/precise/engine.h"
#include "tunes/tune_info.h"

namespace converter {

/// The precise renderer's state for the run.
struct PreciseRenderer {
  player::PrecisePlan plan{};
  std::unique_ptr<player::PreciseSynth> synth{};
  /// --stems: the engine of each voice's stem (none for a muted voice).
  std::array<std::unique_ptr<sid::precise::Engine>, 4> stem_engines{};
  /// The song's buffers, [0] for a single output, [v] for voice v's stem:
  /// the 16-bit ones or the 8-bit ones, as the run's width is.
  std::array<std::vector<int16_t>, 4> buffers16{};
  std::array<std::vector<uint8_t>, 4> buffers8{};
  /// --loudness with --stems: the mix rendered beside the stems.
  std::vector<int16_t> mix_buffer{};
  /// What the binding refers to.
  player::PreciseOutput mix_output{};
  player::PreciseStemOutput stem_output{};
  player::ChunkRenderer binding{};
};

/// Before the tune is loaded: nothing (the plan needs the header).
bool prepare_renderer(PreciseRenderer& renderer, const CommandLine& line,
                      platform::MemoryService& memory);
/// Once the tune is loaded: the plan and the engines. False when the plan
/// or an engine is refused (the options' ranges were checked when they
/// were read, so only a broken rule does).
bool plan_renderer(PreciseRenderer& renderer, const CommandLine& line, const tunes::TuneInfo& tune);
/// The report line naming the chips, their models and the clock.
RendererNotes renderer_notes(const PreciseRenderer& renderer, const CommandLine& line,
                             const tunes::TuneInfo& tune);
/// Before a song: every engine reset (the stem engines configured afresh,
/// each muting every voice but its own).
bool renew_renderer(PreciseRenderer& renderer, const CommandLine& line,
                    platform::MemoryService& memory);
/// What the renderer asks of the machine: the plan's chips and clock.
MachineRequest machine_request(const PreciseRenderer& renderer, const CommandLine& line);
/// A song's buffers and the binding to them.
bool bind_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& memory);
/// The first `frames` frames of buffer `index` (0: the mix, or voice v's
/// stem) after the scheduler filled it, in the run's width.
PcmSamples buffer_samples(PreciseRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels);
/// After a song: its buffers given back.
void release_buffers(PreciseRenderer& renderer);
/// The first `frames` frames of the mix rendered beside stems; empty when
/// none is rendered.
std::span<int16_t> mix_beside_stems(PreciseRenderer& renderer, uint32_t frames, uint32_t channels);

}  // namespace converter
