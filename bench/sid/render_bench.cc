// Time to render a minute of the benchmark workload, mono and stereo.
#include <benchmark/benchmark.h>

#include "render_workload.h"

namespace {

void BM_RenderMinute(benchmark::State& state) {
  RenderWorkload workload(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    workload.render_chunks(kChunksPerMinute);
    benchmark::DoNotOptimize(workload.buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(kChunksPerMinute) * RenderWorkload::kChunkFrames,
                         benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RenderMinute)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
