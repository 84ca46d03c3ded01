// The precise renderer of a conversion (--precise): the run's plan from
// what the tune's header names and the options (player/precise_run.h),
// made once the tune is loaded, and the complete C64's run with the
// engines it drives (player/complete/complete_run.h: the mix's engine and,
// for stems, one per voice), set up once for it; the song's buffers of one
// second in the run's sample width (16-bit for --loudness, whose gain
// comes before the file's width) and the mix beside the stems that
// --loudness measures; and the report lines naming the chips and the
// machine. The choice of the renderer (song_sound.h) calls these; the
// designed renderer has functions of the same names (designed_renderer.h).
//
// Emulated time drives the machine and the engines together, so the
// complete run holds both: the renderer sets it up for the run, and the
// machine's part of the pair (song_sound.cc) starts each song on it and
// renders each buffer through it into the buffers bound here.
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
#include "player/complete/complete_run.h"
#include "player/precise_run.h"
#include "tunes/tune_info.h"

namespace converter {

/// The precise renderer's state for the run.
struct PreciseRenderer {
  player::PrecisePlan plan{};
  /// The complete C64 and its engines (none before the plan).
  std::unique_ptr<player::complete::CompleteRun> run{};
  /// The song's buffers, [0] for a single output, [v] for voice v's stem:
  /// the 16-bit ones or the 8-bit ones, as the run's width is.
  std::array<std::vector<int16_t>, 4> buffers16{};
  std::array<std::vector<uint8_t>, 4> buffers8{};
  /// --loudness with --stems: the mix rendered beside the stems.
  std::vector<int16_t> mix_buffer{};
  /// Where a render puts its frames: the buffers above.
  player::complete::CompleteOutput output{};
};

/// Before the tune is loaded: nothing (the plan needs the header).
bool prepare_renderer(PreciseRenderer& renderer, const CommandLine& line,
                      platform::MemoryService& memory);
/// Once the tune is loaded: the plan, and the complete run set up for it.
/// False when the plan or an engine is refused (the options' ranges were
/// checked when they were read, so only a broken rule does).
bool plan_renderer(PreciseRenderer& renderer, const CommandLine& line, const tunes::TuneInfo& tune);
/// The report lines naming the chips, their models and the clock, and the
/// machine the songs run on.
RendererNotes renderer_notes(const PreciseRenderer& renderer, const CommandLine& line,
                             const tunes::TuneInfo& tune);
/// Before a song: nothing (each song's start resets the engines).
bool renew_renderer(PreciseRenderer& renderer, const CommandLine& line,
                    platform::MemoryService& memory);
/// A song's buffers, and the output of the run's renders into them.
bool bind_renderer(PreciseRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& memory);
/// The first `frames` frames of buffer `index` (0: the mix, or voice v's
/// stem) after a render filled it, in the run's width.
PcmSamples buffer_samples(PreciseRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels);
/// After a song: its buffers given back.
void release_buffers(PreciseRenderer& renderer);
/// The first `frames` frames of the mix rendered beside stems; empty when
/// none is rendered.
std::span<int16_t> mix_beside_stems(PreciseRenderer& renderer, uint32_t frames, uint32_t channels);

}  // namespace converter
