// Renders a minute of the precise engine's benchmark workload once, with
// callgrind's instruction count switched on around the rendering alone:
//   valgrind --tool=callgrind --collect-atstart=no sid_precise_count
//       mono|stereo [filter] [chips=N] [combined]
// then divide the reported instructions by the frames printed.
#include <cstdio>
#include <cstring>

#include "precise_workload.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  bool stereo = false, filter = false, combined = false;
  uint8_t chips = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "stereo") == 0) stereo = true;
    if (std::strcmp(argv[i], "filter") == 0) filter = true;
    if (std::strcmp(argv[i], "combined") == 0) combined = true;
    if (std::strncmp(argv[i], "chips=", 6) == 0) chips = static_cast<uint8_t>(argv[i][6] - '0');
  }
  if (chips < 1 || chips > 3) chips = 1;
  precise_bench::Workload workload(stereo, filter, chips, combined);
  CALLGRIND_TOGGLE_COLLECT;
  const int16_t last = workload.render_chunks(precise_bench::kChunksPerMinute);
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("%s%s%s, chips %u, last value %d, %u frames rendered\n", stereo ? "stereo" : "mono",
              filter ? " filter" : "", combined ? " combined" : "", unsigned{chips}, last,
              precise_bench::kChunksPerMinute * precise_bench::kChunkFrames);
  return 0;
}
