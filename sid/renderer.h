// The synthesizer's renderers and its one entry for a chunk of frames. The
// play scheduler calls render_chunk once after each play run (and once for
// the part of a period carried into a new buffer); mono or stereo was chosen
// once by setup_synth, so a chunk costs one indirect call, never one a
// sample.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "c64/c64_machine.h"
#include "sid/stereo_mode.h"
#include "sid/synth_state.h"

namespace sid {

/// Renders frames.size() / bytes_per_frame(synth.stereo_mode) whole frames
/// into `frames`: reads the SID registers of the machine's I/O image once,
/// takes the fourth voice's command when `new_play_call` is set (a play run
/// came just before), steps the voices frame by frame and writes the
/// read-backs ($D41B, $D41C) into the I/O image. An empty chunk still
/// decodes the registers and writes the read-backs.
inline void render_chunk(SynthState& synth, c64::C64Machine& machine, std::span<uint8_t> frames,
                         bool new_play_call) {
  synth.chunk_renderer(synth, machine, frames, new_play_call);
}

/// One chunk of mono frames (one byte each).
void render_mono(SynthState& synth, c64::C64Machine& machine, std::span<uint8_t> frames,
                 bool new_play_call);
/// One chunk of stereo frames (left byte, then right byte).
void render_stereo(SynthState& synth, c64::C64Machine& machine, std::span<uint8_t> frames,
                   bool new_play_call);

/// The frames of the four stems of one chunk: voice 1, 2, 3 and the fourth
/// voice, each a buffer of the same number of whole frames.
using StemFrames = std::array<std::span<uint8_t>, 4>;

/// Renders one chunk as four stems from one pass of the voices: stem v gets
/// byte for byte the frames render_chunk gives when the three other voices
/// are muted (voice v keeps its own weights). The synthesizer is set up
/// with no voice muted. False, with nothing rendered, when the four buffers
/// differ in size.
bool render_stem_chunk(SynthState& synth, c64::C64Machine& machine, const StemFrames& stems,
                       bool new_play_call);

/// render_mono or render_stereo, by the stereo mode.
ChunkRoutine chunk_renderer_for(StereoMode stereo_mode);

}  // namespace sid
