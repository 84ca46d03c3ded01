// The play scheduler's view of a renderer: one call per chunk of frames,
// through a binding made once per run. The scheduler knows neither the
// renderer's state nor its samples; a binding holds both and turns a frame
// range of the buffer being filled into the renderer's own call.
#pragma once

#include <cstdint>

#include "c64/c64_machine.h"

namespace player {

/// A renderer bound for one run. `render` gets the bound `state` back and
/// renders frames [first_frame, first_frame + frame_count) of the output
/// buffer being filled; `new_play_call` tells whether a play run came just
/// before this chunk (false for the part of a period carried into a new
/// buffer). frame_count may be 0.
struct ChunkRenderer {
  void* state = nullptr;
  void (*render)(void* state, c64::C64Machine& machine, uint32_t first_frame, uint32_t frame_count,
                 bool new_play_call) = nullptr;
};

}  // namespace player
