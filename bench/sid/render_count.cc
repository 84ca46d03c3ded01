// Renders a minute of the benchmark workload once, with the instruction
// count of callgrind switched on around the rendering alone:
//   valgrind --tool=callgrind --collect-atstart=no sid_render_count mono|stereo [busy]
// then divide the reported instructions by the frames printed.
#include <cstdio>
#include <cstring>

#include "render_workload.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  const bool stereo = argc > 1 && std::strcmp(argv[1], "stereo") == 0;
  const bool busy = argc > 2 && std::strcmp(argv[2], "busy") == 0;
  RenderWorkload workload(stereo ? 3 : 0, busy);
  CALLGRIND_TOGGLE_COLLECT;
  workload.render_chunks(kChunksPerMinute);
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("%s%s: %u frames rendered, last byte %u\n", stereo ? "stereo" : "mono",
              busy ? " busy" : "", kChunksPerMinute * RenderWorkload::kChunkFrames,
              workload.buffer[100]);
  return 0;
}
