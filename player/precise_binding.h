// The precise renderer (sid::precise) bound to the play scheduler.
//
// Per chunk the binding hands the engine each chip's register slots 0-28 as
// they stand in the machine's I/O image at the chip's home (the SID map's
// home_index), with the chip's gate-off marks on the first chunk after a
// play call (and consumes the marks, so a period finished at the start of
// the next buffer does not restart an attack twice); it plays the fourth
// voice (sid/precise/fourth_voice.h) and hands the engine its changes at their
// instants; it renders the chunk's frames into the output buffer (16-bit
// signed or 8-bit unsigned, interleaved in stereo), frame 0 at the buffer's
// start; and it writes each chip's read-backs OSC3 and ENV3 into slots $1B
// and $1C of its home, where the tune reads them through the map.
//
// Use, once per run:
//   PreciseSynth synth;  setup_precise_synth(synth, plan.engine);
//   machine.sid_map = plan.sid_map;  (precise_run.h)
//   per song: reset_precise_synth(synth) before the init run;
//   PreciseOutput output{&synth, samples};  bind_precise(output) -> ChunkRenderer
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "c64/c64_machine.h"
#include "player/chunk_renderer.h"
#include "sid/precise/engine.h"
#include "sid/precise/fourth_voice.h"

namespace player {

/// The precise renderer's state for the whole run.
struct PreciseSynth {
  sid::precise::Engine engine;
  sid::precise::TimedFourthVoice fourth_voice;
  /// The fourth voice's changes in the chunk being rendered (capacity kept).
  std::vector<sid::precise::FourthVoiceStep> steps;
};

/// Configures the engine for the run (it also resets it) and the fourth
/// voice for its rate; kNone or the configuration's error.
sid::precise::ConfigError setup_precise_synth(PreciseSynth& synth,
                                              const sid::precise::EngineConfig& config);

/// Channels of a frame: 1 mono, 2 stereo.
uint32_t precise_channels(const PreciseSynth& synth);

/// Before a tune's init run, beside the SID window's start state
/// (c64::reset_sid_window): the engine and the fourth voice reset (the
/// engine's configuration stays).
void reset_precise_synth(PreciseSynth& synth);

/// What the binding refers to; it must outlive the binding. Exactly one of
/// the two buffers is used: the 16-bit one when it is not empty. A buffer
/// holds at least frames per buffer x channels samples.
struct PreciseOutput {
  PreciseSynth* synth = nullptr;
  std::span<int16_t> samples16;
  std::span<uint8_t> samples8;
};

/// A ChunkRenderer that renders through the engine into `output`.
ChunkRenderer bind_precise(PreciseOutput& output);

/// The precise renderer's stems, from one emulation: voices 1, 2 and 3 (on
/// every chip) and the fourth voice, each rendered by an engine of its own
/// whose configuration mutes every other voice (precise_stem_mute_mask).
/// The machine's registers, gate marks and fourth voice are read once per
/// chunk for all of them. It must outlive the binding.
struct PreciseStemOutput {
  /// The fourth voice's timing and changes; its engine renders the mix
  /// into `mix16` when that is not empty.
  PreciseSynth* synth = nullptr;
  /// Per stem: its engine (none: the stem is not rendered) and its buffer,
  /// as in PreciseOutput: the 16-bit one when it is not empty.
  std::array<sid::precise::Engine*, 4> engines{};
  std::array<std::span<int16_t>, 4> samples16{};
  std::array<std::span<uint8_t>, 4> samples8{};
  /// The mix of the voices beside the stems (a loudness measured on the
  /// mix); empty: not rendered.
  std::span<int16_t> mix16{};
};

/// The mute mask of the engine of stem `voice` (0-3): every other voice.
constexpr uint8_t precise_stem_mute_mask(uint32_t voice) {
  return static_cast<uint8_t>(0x0Fu & ~(1u << voice));
}

/// A ChunkRenderer that renders every stem's engine into its buffer.
ChunkRenderer bind_precise_stems(PreciseStemOutput& output);

}  // namespace player
