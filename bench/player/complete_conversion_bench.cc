// Speed of whole songs on the complete C64 (complete_conversion.h): 60 s
// at 48,000 Hz, 16-bit stereo, of Commando song 1 without and with the
// filter (Commando routes no voice through it, so the same is measured
// for Wizball, which does) and with every instruction stepped, to show
// what the idle-loop skip saves; the 3SID tune with its three chips and
// with its further chips' addresses cleared (one chip), for the cost of a
// chip; a tune that plays a combined waveform most of the time; and each
// sample RSID tune's start song.
#include <benchmark/benchmark.h>

#include "complete_conversion.h"

namespace {

void BM_CompleteSong(benchmark::State& state, const complete_conversion::Conversion& conversion) {
  complete_conversion::Converted converted;
  for (auto _ : state) {
    converted = complete_conversion::convert(conversion);
    if (converted.frames == 0) {
      state.SkipWithError("the sample tune is missing or does not play");
      return;
    }
    benchmark::DoNotOptimize(converted.last);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(converted.frames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(complete_conversion::kSeconds),
                         benchmark::Counter::kIsIterationInvariantRate);
  state.counters["skipped"] = static_cast<double>(converted.cycles_skipped) /
                              static_cast<double>(std::max<uint64_t>(1, converted.cycles));
}

using complete_conversion::Conversion;

Conversion without_filter(const char* tune) {
  Conversion c;
  c.tune = tune;
  c.filter = false;
  return c;
}

Conversion one_chip(const char* tune) {
  Conversion c;
  c.tune = tune;
  c.one_chip = true;
  return c;
}

BENCHMARK_CAPTURE(BM_CompleteSong, Commando, Conversion{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, CommandoNoFilter, without_filter(complete_conversion::kCommando))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, CommandoStepped,
                  Conversion{complete_conversion::kCommando, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, FilteredTune, Conversion{complete_conversion::kFiltered})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, FilteredTuneNoFilter,
                  without_filter(complete_conversion::kFiltered))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, ThreeChipTune, Conversion{complete_conversion::kThreeChips})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, ThreeChipTuneOneChip, one_chip(complete_conversion::kThreeChips))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, CombinedTune, Conversion{complete_conversion::kCombined})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Arkanoid, Conversion{"Arkanoid.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, BMX_Kidz, Conversion{"BMX_Kidz.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Great_Giana_Sisters, Conversion{"Great_Giana_Sisters.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Peter_Pack_Rat, Conversion{"Peter_Pack_Rat.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Turbo_Outrun, Conversion{"Turbo_Outrun.sid"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
