// Decoding speed of the PP20 core, in decrunched bytes per second: a 4 MB
// file of mixed data (text-like phrases, runs, random stretches, far
// repeats) crunched with the "best" table, 4 MB of random bytes, and a file that decrunches to
// the converter's whole 64 KB memory through the loaders' driver (tunes::decrunch_in_memory).
//
// `pp20_bench --write-file PATH` writes the 4 MB crunched file and exits, so
// the lintor program can be timed on it as a whole process.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pp20/pp20.h"
#include "tests/support/pp20_encoder.h"
#include "tunes/decrunch_in_memory.h"

namespace {

using test_support::pp20_encode;
using test_support::pp20_sample_data;
using test_support::Pp20SampleKind;

constexpr size_t kLargeSize = 4 << 20;

std::vector<uint8_t> crunched(size_t size, Pp20SampleKind kind = Pp20SampleKind::kMixed) {
  const std::vector<uint8_t> data = pp20_sample_data(kind, size, 2024);
  return *pp20_encode(data);
}

void BM_DecodeCore4MB(benchmark::State& state) {
  static const std::vector<uint8_t> file = crunched(kLargeSize);
  std::vector<uint8_t> output(pp20::pp20_decrunched_length(file));
  for (auto _ : state) {
    const bool ok = pp20::decode_pp20_stream(file, output);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
  state.counters["crunched_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_DecodeCore4MB)->Unit(benchmark::kMillisecond);

// The slowest kind: incompressible data, literal runs only.
void BM_DecodeCoreRandom4MB(benchmark::State& state) {
  static const std::vector<uint8_t> file = crunched(kLargeSize, Pp20SampleKind::kRandom);
  std::vector<uint8_t> output(pp20::pp20_decrunched_length(file));
  for (auto _ : state) {
    const bool ok = pp20::decode_pp20_stream(file, output);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_DecodeCoreRandom4MB)->Unit(benchmark::kMillisecond);

void BM_ConverterDecrunch64KB(benchmark::State& state) {
  static const std::vector<uint8_t> file = crunched(65536);
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  for (auto _ : state) {
    std::copy(file.begin(), file.end(), memory->begin());
    const auto length = tunes::decrunch_in_memory(*memory, static_cast<uint32_t>(file.size()));
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 65536));
}
BENCHMARK(BM_ConverterDecrunch64KB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-file") == 0) {
    const std::vector<uint8_t> file = crunched(kLargeSize);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
