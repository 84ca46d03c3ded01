// Renders a minute of a workload with writes at their cycles once, with
// callgrind's instruction count switched on around the rendering alone:
//   valgrind --tool=callgrind --collect-atstart=no sid_precise_timed_count
//       chunk-start|at-start|timed [digi=RATE] [silent]
// (stereo, filter, one chip; `silent`: the digi over silent voices), then
// divide the reported instructions by the frames printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timed_workload.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  using precise_bench::WriteMode;
  WriteMode mode = WriteMode::kTimed;
  uint32_t digi = 0;
  bool music = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "chunk-start") == 0) mode = WriteMode::kChunkStart;
    if (std::strcmp(argv[i], "at-start") == 0) mode = WriteMode::kWritesAtStart;
    if (std::strcmp(argv[i], "timed") == 0) mode = WriteMode::kTimed;
    if (std::strcmp(argv[i], "silent") == 0) music = false;
    if (std::strncmp(argv[i], "digi=", 5) == 0)
      digi = static_cast<uint32_t>(std::strtoul(argv[i] + 5, nullptr, 10));
  }
  if (digi != 0) mode = WriteMode::kTimed;
  precise_bench::TimedWorkload workload(mode, true, true, 1, music, digi);
  CALLGRIND_TOGGLE_COLLECT;
  const int16_t last = workload.render_chunks(precise_bench::kChunksPerMinute);
  CALLGRIND_TOGGLE_COLLECT;
  const char* names[] = {"chunk-start", "at-start", "timed"};
  std::printf("%s, digi %u writes/s%s, last value %d, %u frames rendered\n",
              names[static_cast<int>(mode)], digi, music ? "" : " over silent voices", last,
              precise_bench::kChunksPerMinute * precise_bench::kChunkFrames);
  return 0;
}
