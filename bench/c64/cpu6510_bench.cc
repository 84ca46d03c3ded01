// Speed of the 6510 interpreter on a fixed workload, as emulated
// instructions per second, and the cost of a run that returns at once (the
// per-call overhead of a short play routine).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/c64/cpu6510_workload.h"
#include "c64/cpu6510.h"

namespace {

void BM_Cpu6510Workload(benchmark::State& state) {
  auto memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  c64::attach_c64_memory(machine, *memory);
  load_cpu6510_workload(machine);
  uint64_t instructions = 0;
  for (auto _ : state) {
    const c64::Run6510Result result = c64::run_6510(machine, 7, 0, 0, 0, kWorkloadStart);
    instructions += result.instructions;
    benchmark::DoNotOptimize(result);
  }
  if (instructions != kWorkloadInstructions * state.iterations()) {
    state.SkipWithError("the workload ran an unexpected number of instructions");
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cpu6510Workload);

void BM_Cpu6510ReturnAtOnce(benchmark::State& state) {
  auto memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  c64::attach_c64_memory(machine, *memory);
  (*memory)[0x1000] = 0x60;  // RTS
  for (auto _ : state) {
    benchmark::DoNotOptimize(c64::run_6510(machine, 7, 0, 0, 0, 0x1000));
  }
}
BENCHMARK(BM_Cpu6510ReturnAtOnce);

}  // namespace
