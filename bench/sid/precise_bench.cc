// Speed of the precise engine: a minute of the busy workload at 48 kHz,
// one or two lanes (mono, stereo), filter off or on, one or three chips,
// with plain or combined waveforms; and the aliasing figure of the plain
// tones as counters (dB, negative).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "precise_workload.h"
#include "tests/sid/precise/spectrum.h"

namespace {

// Builds the workload once, outside the timed loop, so setup isn't measured; engine state and
// chunk number carry over, and each iteration renders the next minute of music rather than the
// same one.
void minute(benchmark::State& state, bool combined) {
  precise_bench::Workload workload(state.range(0) == 2, state.range(1) != 0,
                                   static_cast<uint8_t>(state.range(2)), combined);
  for (auto _ : state) {
    benchmark::DoNotOptimize(workload.render_chunks(precise_bench::kChunksPerMinute));
    benchmark::ClobberMemory();
  }
  // 3,000 chunks of 960 frames make 2,880,000 frames per iteration; the counter flag multiplies
  // this by the iterations before dividing by the time.
  const double frames =
      static_cast<double>(precise_bench::kChunksPerMinute) * precise_bench::kChunkFrames;
  state.counters["frames/s"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PreciseMinute(benchmark::State& state) {
  minute(state, false);
}
void BM_PreciseMinuteCombined(benchmark::State& state) {
  minute(state, true);
}

// The order in each Args must match the range(0), range(1) and range(2) that minute() reads:
// lanes, filter, chips.
BENCHMARK(BM_PreciseMinute)
    ->ArgNames({"lanes", "filter", "chips"})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->Args({2, 0, 3})
    ->Args({2, 1, 3})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK(BM_PreciseMinuteCombined)
    ->ArgNames({"lanes", "filter", "chips"})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

/// The aliasing figure (dB) of a whole-cycle tone at 48 kHz, unrounded output.
double aliasing_figure(uint8_t control, uint16_t frequency, uint32_t period) {
  // A fresh engine for each call, so no phase or envelope carries over from the tone measured
  // before.
  sid::precise::Engine engine;
  sid::precise::EngineConfig config;
  config.filter = false;
  sid::precise::configure(engine, config);
  std::array<uint8_t, sid::precise::kRegisterCount> r{};
  r[0] = static_cast<uint8_t>(frequency);
  r[1] = static_cast<uint8_t>(frequency >> 8);
  // With the low byte left at 0 the pulse width is 0x800 of 4096, a square wave; the other
  // waveforms don't use it.
  r[3] = 0x08;
  r[4] = control;
  // Sustain 15 with attack and decay 0: the level soon reaches its peak and stays there.
  r[6] = 0xF0;
  r[sid::precise::kModeVolumeRegister] = 0x0F;
  const sid::precise::ChipInput chip{r, {}};
  sid::precise::ChunkInput input;
  input.chips = std::span<const sid::precise::ChipInput>(&chip, 1);
  std::vector<float> chunk(960);
  std::vector<double> second;
  for (int i = 0; i < 100; ++i) {
    sid::precise::render_chunk(engine, input, std::span<float>(chunk));
    // Drops the first 50 chunks, where the tone starts, and keeps the last 50: 50 * 960 = 48,000
    // samples, one second, so the spectrum's bins lie 1 Hz apart.
    if (i >= 50) {
      for (const float v : chunk) second.push_back(v);
    }
  }
  const std::vector<double> power = sid::precise::spectrum::power_spectrum(second);
  return sid::precise::spectrum::aliasing_db(power, 1.0,
                                             static_cast<double>(sid::precise::kPalClock) / period);
}

void BM_PreciseAliasingFigure(benchmark::State& state) {
  double saw = 0, triangle = 0, pulse = 0;
  for (auto _ : state) {
    // A floor far below real figures, so that max() keeps the worst (highest) of the three
    // pitches.
    saw = triangle = pulse = -400.0;
    // Each period is 2^24 / frequency in clock cycles, for example 16,777,216 / 0x2000 = 2048; the
    // two must be changed together.
    for (const auto& [frequency, period] :
         {std::pair<uint16_t, uint32_t>{0x2000, 2048}, {0x4000, 1024}, {0x8000, 512}}) {
      saw = std::max(saw, aliasing_figure(0x21, frequency, period));
      triangle = std::max(triangle, aliasing_figure(0x11, frequency, period));
      pulse = std::max(pulse, aliasing_figure(0x41, frequency, period));
    }
  }
  state.counters["alias_dB_saw"] = saw;
  state.counters["alias_dB_triangle"] = triangle;
  state.counters["alias_dB_pulse"] = pulse;
}

// One iteration is enough, as the counters hold computed levels and not speeds.
BENCHMARK(BM_PreciseAliasingFigure)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
