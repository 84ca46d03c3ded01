// The synthesizer (sid::SynthState) bound to the play scheduler: its chunks
// go into one output buffer of unsigned 8-bit frames (one byte a frame in
// mono, two in stereo), frame 0 at the buffer's start; or, for stems, into
// four such buffers, one per voice.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "player/chunk_renderer.h"
#include "sid/stereo_mode.h"
#include "sid/synth_state.h"

namespace player {

/// Frames of one output buffer of the synthesizer at `output_frequency`:
/// the designed buffer of output_frequency bytes, so output_frequency
/// frames in mono and half of them (rounded down) in stereo.
constexpr uint32_t designed_frames_per_buffer(uint16_t output_frequency,
                                              sid::StereoMode stereo_mode) {
  return sid::is_stereo(stereo_mode) ? output_frequency / 2u : output_frequency;
}

/// What the binding refers to; it must outlive the binding.
struct SynthOutput {
  sid::SynthState* synth = nullptr;
  /// The output buffer: at least frames per buffer × bytes per frame bytes.
  std::span<uint8_t> buffer;
};

/// A ChunkRenderer that renders through sid::render_chunk into
/// `output.buffer`.
ChunkRenderer bind_synth(SynthOutput& output);

/// The synthesizer's four stems (voices 1-3 and the fourth voice), each
/// into a buffer of its own; it must outlive the binding.
struct StemOutput {
  sid::SynthState* synth = nullptr;
  /// Per voice: at least frames per buffer × bytes per frame bytes.
  std::array<std::span<uint8_t>, 4> buffers;
};

/// A ChunkRenderer that renders through sid::render_stem_chunk, frame 0 of
/// each stem at the start of its buffer.
ChunkRenderer bind_synth_stems(StemOutput& output);

}  // namespace player
