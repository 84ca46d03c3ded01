// The designed renderer of a conversion: the synthesizer (sid/) with its
// 8-bit frames at the run's frequency, set up before the tune is loaded
// (so that a lack of memory ends the run before anything is read, as it
// always has) and afresh for every later song; the output buffers of a song
// (one, or one per voice for stems) from the memory service; their binding
// to the play scheduler; and what the renderer notes of a tune it does not
// play as the header asks (only the first of several chips, an NTSC tune at
// the PAL speed unless -n is given). The choice of the renderer
// (song_sound.h) calls these; the precise renderer has functions of the
// same names (precise_renderer.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "converter/renderer_records.h"
#include "converter/run_settings.h"
#include "converter/sound_file.h"
#include "platform/memory.h"
#include "player/chunk_renderer.h"
#include "player/synth_binding.h"
#include "sid/synth_state.h"
#include "tunes/tune_info.h"

namespace converter {

/// The area one designed buffer lies in: the 64 KB that the largest
/// buffer (44100 frames of one byte) fits.
using DesignedBuffer = std::array<uint8_t, 65536>;

/// The designed renderer's state for the run; its blocks come from the
/// memory service (empty when refused).
struct DesignedRenderer {
  /// The synthesizer; songs_begun counts the songs that have used one, so
  /// that the first takes the one set up before the tune was loaded.
  std::optional<platform::MemoryObject<sid::SynthState>> synth;
  unsigned songs_begun = 0;
  /// The song's buffers: [0] for a single output, [v] for voice v's stem.
  std::array<std::optional<platform::MemoryObject<DesignedBuffer>>, 4> buffers;
  /// What the binding refers to.
  player::SynthOutput mix_output{};
  player::StemOutput stem_output{};
  player::ChunkRenderer binding{};
};

/// Before the tune is loaded: the synthesizer of the run's settings (every
/// voice in the mix for stems). False when the memory service refuses it.
bool prepare_renderer(DesignedRenderer& renderer, const CommandLine& line,
                      platform::MemoryService& memory);
/// Once the tune is loaded: nothing to plan.
bool plan_renderer(DesignedRenderer& renderer, const CommandLine& line,
                   const tunes::TuneInfo& tune);
/// The notes of what this renderer leaves out of `tune`.
RendererNotes renderer_notes(const DesignedRenderer& renderer, const CommandLine& line,
                             const tunes::TuneInfo& tune);
/// Before a song: a fresh synthesizer for every song after the first, its
/// voices silenced. False when the memory service refuses it.
bool renew_renderer(DesignedRenderer& renderer, const CommandLine& line,
                    platform::MemoryService& memory);
/// What the renderer asks of the machine: the one chip, and the video
/// standard of -n.
MachineRequest machine_request(const DesignedRenderer& renderer, const CommandLine& line);
/// A song's buffers and the binding to them. False when a buffer cannot be
/// had.
bool bind_renderer(DesignedRenderer& renderer, const CommandLine& line,
                   platform::MemoryService& memory);
/// The first `frames` frames of buffer `index` (0: the mix, or voice v's
/// stem) after the scheduler filled it: 8-bit.
PcmSamples buffer_samples(DesignedRenderer& renderer, size_t index, uint32_t frames,
                          uint32_t channels);
/// After a song: its buffers given back.
void release_buffers(DesignedRenderer& renderer);
/// The mix rendered beside stems: the designed renderer renders none.
std::span<int16_t> mix_beside_stems(DesignedRenderer& renderer, uint32_t frames, uint32_t channels);

}  // namespace converter
