// Runs the cycle-exact core on a fixed amount of work and prints the number
// of emulated instructions, so that a callgrind count of host instructions
// over the runs alone gives host instructions per emulated instruction:
//   valgrind --tool=callgrind --collect-atstart=no complete_cpu_count [workload|commando]
// "workload" (the default) runs the designed interpreter's workload 2000
// times; "commando" runs Commando's play routine 20000 times after its init
// (counted beforehand by the same calls on a copy). Collection is switched
// on around the runs when the valgrind header is there.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/c64/complete_cpu_runs.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COLLECT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define COLLECT_TOGGLE() ((void)0)
#endif

int main(int argc, char** argv) {
  const bool commando = argc > 1 && std::strcmp(argv[1], "commando") == 0;
  auto rig = std::make_unique<complete_cpu_runs::Rig>();
  bool returned = true;
  if (commando) {
    constexpr uint64_t kCalls = 20000;
    if (!complete_cpu_runs::load_tune(*rig, complete_cpu_runs::commando_path())) {
      std::fprintf(stderr, "complete_cpu_count: %s is missing or its init does not return\n",
                   complete_cpu_runs::commando_path().c_str());
      return 1;
    }
    const unsigned long long instructions = complete_cpu_runs::count_play_calls(*rig, kCalls);
    COLLECT_TOGGLE();
    for (uint64_t call = 0; call < kCalls; ++call) {
      returned = complete_cpu_runs::play_once(*rig) && returned;
    }
    COLLECT_TOGGLE();
    std::printf("Commando: %llu emulated instructions in %llu play calls\n", instructions,
                static_cast<unsigned long long>(kCalls));
    return returned && instructions != 0 ? 0 : 1;
  }
  constexpr int kRuns = 2000;
  complete_cpu_runs::load_workload(*rig);
  COLLECT_TOGGLE();
  for (int run = 0; run < kRuns; ++run)
    returned = complete_cpu_runs::run_workload(*rig) && returned;
  COLLECT_TOGGLE();
  const unsigned long long instructions = kRuns * complete_cpu_runs::workload_instructions();
  std::printf("workload: %llu emulated instructions in %d runs\n", instructions, kRuns);
  return returned ? 0 : 1;
}
