// Time to render a minute of the benchmark workload, mono and stereo.
#include <benchmark/benchmark.h>

#include "render_workload.h"

namespace {

void BM_RenderMinute(benchmark::State& state) {
  RenderWorkload workload(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    workload.render_chunks(kChunksPerMinute);
    benchmark::DoNotOptimize(workload.buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(kChunksPerMinute) * RenderWorkload::kChunkFrames,
                         benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: stereo mode, busy variant.
BENCHMARK(BM_RenderMinute)
    ->ArgNames({"stereo_mode", "busy"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
