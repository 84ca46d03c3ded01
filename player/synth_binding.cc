// Binding the synthesizer to the play scheduler.
#include "player/synth_binding.h"

#include "sid/renderer.h"
#include "sid/stereo_mode.h"

namespace player {

namespace {

// `state` must be the SynthOutput that bind_synth stored, as the cast is unchecked. The offset is
// widened to size_t before multiplying so it cannot wrap at 32 bits; with 4-byte frames,
// first_frame 100 and frame_count 50 select bytes 400 to 599.
void render_synth_chunk(void* state, c64::C64Machine& machine, uint32_t first_frame,
                        uint32_t frame_count, bool new_play_call) {
  SynthOutput& output = *static_cast<SynthOutput*>(state);
  const uint32_t frame_bytes = sid::bytes_per_frame(output.synth->stereo_mode);
  sid::render_chunk(
      *output.synth, machine,
      output.buffer.subspan(size_t{first_frame} * frame_bytes, size_t{frame_count} * frame_bytes),
      new_play_call);
}

void render_stem_chunk(void* state, c64::C64Machine& machine, uint32_t first_frame,
                       uint32_t frame_count, bool new_play_call) {
  StemOutput& output = *static_cast<StemOutput*>(state);
  const uint32_t frame_bytes = sid::bytes_per_frame(output.synth->stereo_mode);
  sid::StemFrames stems;
  // Every stem gets the same byte window of its own buffer, so each buffer must reach the chunk's
  // end; subspan does not check this.
  for (size_t v = 0; v < stems.size(); ++v) {
    stems[v] = output.buffers[v].subspan(size_t{first_frame} * frame_bytes,
                                         size_t{frame_count} * frame_bytes);
  }
  sid::render_stem_chunk(*output.synth, machine, stems, new_play_call);
}

}  // namespace

// Only the address is kept, so `output` must outlive the returned renderer.
ChunkRenderer bind_synth(SynthOutput& output) {
  return ChunkRenderer{&output, &render_synth_chunk};
}

ChunkRenderer bind_synth_stems(StemOutput& output) {
  return ChunkRenderer{&output, &render_stem_chunk};
}

}  // namespace player
