// Speed of whole precise conversions at library level (precise_conversion.h):
// 60 s of Commando song 1 at 48,000 Hz, 16-bit stereo, without and with the
// filter (Commando routes no voice through it, so the same is measured for
// Wizball, which does); the 3SID tune with its three chips and with its
// further chips' addresses cleared (one chip), for the cost of a chip; and a
// tune that plays a combined waveform most of the time.
#include <benchmark/benchmark.h>

#include "precise_conversion.h"

namespace {

void run(benchmark::State& state, const precise_conversion::Conversion& conversion) {
  uint64_t frames = 0;
  int16_t last = 0;
  for (auto _ : state) {
    frames = precise_conversion::convert(conversion, last);
    if (frames == 0) {
      state.SkipWithError("the sample tune is missing or does not play");
      return;
    }
    benchmark::DoNotOptimize(last);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(precise_conversion::kSeconds),
                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PreciseCommando(benchmark::State& state) {
  precise_conversion::Conversion c;
  c.filter = state.range(0) != 0;
  run(state, c);
}
BENCHMARK(BM_PreciseCommando)->ArgName("filter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreciseFilteredTune(benchmark::State& state) {
  precise_conversion::Conversion c;
  c.tune = precise_conversion::kFiltered;
  c.filter = state.range(0) != 0;
  run(state, c);
}
BENCHMARK(BM_PreciseFilteredTune)->ArgName("filter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreciseThreeChipTune(benchmark::State& state) {
  precise_conversion::Conversion c;
  c.tune = precise_conversion::kThreeChips;
  c.one_chip = state.range(0) == 1;
  run(state, c);
}
BENCHMARK(BM_PreciseThreeChipTune)->ArgName("chips")->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreciseCombinedTune(benchmark::State& state) {
  precise_conversion::Conversion c;
  c.tune = precise_conversion::kCombined;
  c.filter = state.range(0) != 0;
  run(state, c);
}
BENCHMARK(BM_PreciseCombinedTune)->ArgName("filter")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
