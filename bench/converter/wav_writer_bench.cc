// Cost of writing WAV files: one whole run (create, a buffer per half
// second, finish with the rename) into a temporary directory, and the
// per-buffer clock and progress work on top of it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "converter/play_clock.h"
#include "converter/wav_writer.h"
#include "tests/support/temporary_folder.h"

namespace {

// 60 s at 44100 Hz stereo: 120 buffers of 44100 bytes, a 5.3 MB file.
void BM_WholeStereoFile(benchmark::State& state) {
  const test_support::TemporaryFolder directory;
  const std::string output = directory.path("bench.wav");
  platform::FileSystem files;
  converter::RunSettings settings;
  converter::set_output_frequency(settings, 44100);
  settings.stereo_mode = sid::StereoMode::kQuality;
  const uint32_t count = converter::bytes_per_buffer(settings);
  const std::vector<uint8_t> buffer(count, 0x80);
  for (auto _ : state) {
    converter::WavWriter writer;
    converter::PlayClock clock;
    converter::ProgressDisplay display;
    platform::StringOutput out;
    converter::reset_play_clock(clock, settings);
    if (converter::wav_create(writer, files, output, {}, converter::designed_wav_plan(settings)) !=
        converter::OutputResult::kOk) {
      state.SkipWithError("cannot create the file");
      break;
    }
    do {
      converter::wav_append(writer, buffer.data(), count);
      converter::advance_play_clock(clock);
      converter::show_progress(display, clock, writer.running_size, out);
    } while (clock.elapsed_seconds < 60);
    clock.elapsed_seconds = 0;
    converter::end_progress(display, out);
    converter::wav_finish(writer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 120 * count);
}
BENCHMARK(BM_WholeStereoFile)->Unit(benchmark::kMillisecond);

// The clock and the held-back progress lines of one buffer.
void BM_ClockAndProgressPerBuffer(benchmark::State& state) {
  converter::RunSettings settings;
  converter::PlayClock clock;
  converter::reset_play_clock(clock, settings);
  converter::ProgressDisplay display;
  platform::StringOutput out;
  uint32_t size = converter::kWavOverhead;
  for (auto _ : state) {
    converter::advance_play_clock(clock);
    size += 22050;
    converter::show_progress(display, clock, size, out);
    benchmark::DoNotOptimize(display.held_lines.data());
  }
}
BENCHMARK(BM_ClockAndProgressPerBuffer);

}  // namespace
