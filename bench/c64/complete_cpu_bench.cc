// Speed of the cycle-exact 6510 core on the flat RAM bus, as emulated
// instructions per second: the designed interpreter's workload (the same
// routine, cpu6510_workload.h) and Commando's play routine, a second of
// play calls per iteration (the tune from KORVEN_SAMPLE_DIR; an error when
// it is missing), so that a count over one iteration is not one call's.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/c64/complete_cpu_runs.h"

namespace {

/// Play calls a second of a tune paced by the PAL video frame.
constexpr uint64_t kCallsPerIteration = 50;

void BM_CompleteCpuWorkload(benchmark::State& state) {
  auto rig = std::make_unique<complete_cpu_runs::Rig>();
  complete_cpu_runs::load_workload(*rig);
  bool returned = true;
  for (auto _ : state) {
    returned = complete_cpu_runs::run_workload(*rig) && returned;
  }
  if (!returned) state.SkipWithError("the workload did not return");
  const uint64_t instructions = complete_cpu_runs::workload_instructions() * state.iterations();
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompleteCpuWorkload);

void BM_CompleteCpuCommandoPlay(benchmark::State& state) {
  auto rig = std::make_unique<complete_cpu_runs::Rig>();
  if (!complete_cpu_runs::load_tune(*rig, complete_cpu_runs::commando_path())) {
    state.SkipWithError("Commando.sid is missing or its init does not return");
    return;
  }
  const auto start = std::make_unique<complete_cpu_runs::Rig>(*rig);
  bool returned = true;
  for (auto _ : state) {
    for (uint64_t call = 0; call < kCallsPerIteration; ++call) {
      returned = complete_cpu_runs::play_once(*rig) && returned;
    }
  }
  // The same calls again, counted.
  const uint64_t instructions = complete_cpu_runs::count_play_calls(
      *start, kCallsPerIteration * static_cast<uint64_t>(state.iterations()));
  if (!returned || instructions == 0) state.SkipWithError("a play call did not return");
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompleteCpuCommandoPlay);

}  // namespace
