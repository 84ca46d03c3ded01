// Speed of the precise engine with writes at their cycles: the busy minute
// (48 kHz, stereo, filter, one chip) rendered from each frame's registers
// at its start, from its writes taken at its start, and from its writes at
// their cycles; and a minute of digis (the volume written 8,000 or 16,000
// times a second) over silent voices and over the busy music.
#include <benchmark/benchmark.h>

#include "timed_workload.h"

namespace {

using precise_bench::WriteMode;

void run(benchmark::State& state, precise_bench::TimedWorkload& workload) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(workload.render_chunks(precise_bench::kChunksPerMinute));
    benchmark::ClobberMemory();
  }
  const double frames =
      static_cast<double>(precise_bench::kChunksPerMinute) * precise_bench::kChunkFrames;
  state.counters["frames/s"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PreciseWritesMinute(benchmark::State& state) {
  precise_bench::TimedWorkload workload(static_cast<WriteMode>(state.range(0)), true, true, 1, true,
                                        0);
  run(state, workload);
}

void BM_PreciseDigiMinute(benchmark::State& state) {
  precise_bench::TimedWorkload workload(WriteMode::kTimed, true, true, 1, state.range(1) != 0,
                                        static_cast<uint32_t>(state.range(0)));
  run(state, workload);
}

BENCHMARK(BM_PreciseWritesMinute)
    ->ArgNames({"mode"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK(BM_PreciseDigiMinute)
    ->ArgNames({"writes", "music"})
    ->Args({8000, 0})
    ->Args({16000, 0})
    ->Args({8000, 1})
    ->Args({16000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
