// Speed of whole songs on the complete C64 (complete_conversion.h): 60 s
// at 48,000 Hz, 16-bit stereo, with the filter, of Commando song 1 (also
// with every instruction stepped, to show what the idle-loop skip saves),
// of each sample RSID tune's start song, and of the five hard RSID tunes
// that play sampled sound (their SID writes at their cycles); beside them
// the same Commando run on the designed interpreter and the play
// scheduler (precise_conversion.h), so that one run of this program gives
// the ratio.
#include <benchmark/benchmark.h>

#include "complete_conversion.h"
#include "precise_conversion.h"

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

void BM_DesignedCommando(benchmark::State& state) {
  precise_conversion::Conversion c;
  int16_t last = 0;
  for (auto _ : state) {
    if (precise_conversion::convert(c, last) == 0) {
      state.SkipWithError("the sample tune is missing or does not play");
      return;
    }
    benchmark::DoNotOptimize(last);
  }
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(uint64_t{precise_conversion::kSeconds} * precise_conversion::kRate),
      benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(precise_conversion::kSeconds),
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DesignedCommando)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_CompleteSong, Commando, complete_conversion::Conversion{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, CommandoStepped,
                  complete_conversion::Conversion{complete_conversion::kCommando, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Arkanoid, complete_conversion::Conversion{"Arkanoid.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, BMX_Kidz, complete_conversion::Conversion{"BMX_Kidz.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Great_Giana_Sisters,
                  complete_conversion::Conversion{"Great_Giana_Sisters.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Peter_Pack_Rat,
                  complete_conversion::Conversion{"Peter_Pack_Rat.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Turbo_Outrun,
                  complete_conversion::Conversion{"Turbo_Outrun.sid"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Digidrum_Concert,
                  complete_conversion::Conversion{complete_conversion::kDigiTunes[0]})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Commodore_Speech_Demo,
                  complete_conversion::Conversion{complete_conversion::kDigiTunes[1]})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Digi_Concert,
                  complete_conversion::Conversion{complete_conversion::kDigiTunes[2]})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, Digidag,
                  complete_conversion::Conversion{complete_conversion::kDigiTunes[3]})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompleteSong, 4k_Digi_Competition_Entry,
                  complete_conversion::Conversion{complete_conversion::kDigiTunes[4]})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
