// One whole precise conversion (precise_conversion.h) with callgrind's
// instruction count switched on around it:
//   valgrind --tool=callgrind --collect-atstart=no precise_conversion_count
//       [3sid|combined] [nofilter] [mono] [chips=1]
// (default: Commando, filter, stereo); then divide the instructions by the
// frames printed.
#include <cstdio>
#include <cstring>

#include "precise_conversion.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
  precise_conversion::Conversion c;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "3sid") == 0) c.tune = precise_conversion::kThreeChips;
    if (std::strcmp(argv[i], "combined") == 0) c.tune = precise_conversion::kCombined;
    if (std::strcmp(argv[i], "nofilter") == 0) c.filter = false;
    if (std::strcmp(argv[i], "mono") == 0) c.stereo = false;
    if (std::strcmp(argv[i], "chips=1") == 0) c.one_chip = true;
  }
  int16_t last = 0;
  CALLGRIND_TOGGLE_COLLECT;
  const uint64_t frames = precise_conversion::convert(c, last);
  CALLGRIND_TOGGLE_COLLECT;
  if (frames == 0) {
    std::fprintf(stderr, "precise_conversion_count: %s is missing or does not play\n",
                 precise_conversion::sample_path(c.tune).c_str());
    return 1;
  }
  std::printf("%s%s%s%s, last value %d, %llu frames converted\n", c.tune.c_str(),
              c.filter ? " filter" : "", c.stereo ? " stereo" : " mono",
              c.one_chip ? " one chip" : "", last, static_cast<unsigned long long>(frames));
  return 0;
}
