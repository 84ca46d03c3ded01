// Runs the interpreter workload a fixed number of times and prints the number
// of emulated instructions, so that a callgrind count of host instructions
// over the runs alone gives host instructions per emulated instruction:
//   valgrind --tool=callgrind --collect-atstart=no cpu6510_count
// Collection is switched on around the runs when the valgrind header is
// there; without it, use --toggle-collect=run_6510_registers instead.
#include <cstdio>
#include <memory>

#include "bench/c64/cpu6510_workload.h"
#include "c64/cpu6510.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COLLECT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define COLLECT_TOGGLE() ((void)0)
#endif

int main() {
  constexpr int kRuns = 2000;
  auto memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  c64::attach_c64_memory(machine, *memory);
  load_cpu6510_workload(machine);
  unsigned long long instructions = 0;
  COLLECT_TOGGLE();
  for (int run = 0; run < kRuns; ++run) {
    instructions += c64::run_6510(machine, 7, 0, 0, 0, kWorkloadStart).instructions;
  }
  COLLECT_TOGGLE();
  std::printf("%d runs, %llu emulated instructions\n", kRuns, instructions);
  return instructions == kRuns * kWorkloadInstructions ? 0 : 1;
}
