// One whole song on the complete C64 (complete_conversion.h) with
// callgrind's instruction count switched on around it:
//   valgrind --tool=callgrind --collect-atstart=no complete_conversion_count
//       [TUNE.sid|3sid|combined] [stepped] [nofilter] [mono] [chips=1]
// (default: Commando, stereo, with the filter and the idle-loop skip;
// TUNE.sid in the sample folder's psid/, or a path from the sample folder
// such as psid-hard/Digidag.sid); then divide the instructions by the
// frames printed, or the processor's share by the cycles run less those
// skipped.
#include <cstdio>
#include <cstring>

#include "complete_conversion.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  complete_conversion::Conversion c;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "stepped") == 0) {
      c.idle_skip = false;
    } else if (std::strcmp(argv[i], "nofilter") == 0) {
      c.filter = false;
    } else if (std::strcmp(argv[i], "mono") == 0) {
      c.stereo = false;
    } else if (std::strcmp(argv[i], "chips=1") == 0) {
      c.one_chip = true;
    } else if (std::strcmp(argv[i], "3sid") == 0) {
      c.tune = complete_conversion::kThreeChips;
    } else if (std::strcmp(argv[i], "combined") == 0) {
      c.tune = complete_conversion::kCombined;
    } else {
      c.tune = argv[i];
    }
  }
  CALLGRIND_TOGGLE_COLLECT;
  const complete_conversion::Converted converted = complete_conversion::convert(c);
  CALLGRIND_TOGGLE_COLLECT;
  if (converted.frames == 0) {
    std::fprintf(stderr, "complete_conversion_count: %s is missing or does not play\n",
                 complete_conversion::sample_path(c.tune).c_str());
    return 1;
  }
  std::printf(
      "%s%s%s%s%s on the complete C64, last value %d, %llu frames converted, %llu cycles of "
      "which %llu skipped\n",
      c.tune.c_str(), c.idle_skip ? "" : " stepped", c.filter ? " filter" : "",
      c.stereo ? " stereo" : " mono", c.one_chip ? " one chip" : "", converted.last,
      static_cast<unsigned long long>(converted.frames),
      static_cast<unsigned long long>(converted.cycles),
      static_cast<unsigned long long>(converted.cycles_skipped));
  return 0;
}
