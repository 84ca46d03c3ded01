// A precise run of a tune at library level, for tests and benchmarks: the
// steps of a conversion without the command line and the WAV file. The tune
// is loaded by the loader chain, the run planned from what its header names
// and the options (player/precise_run.h), the engine set up and the song
// started by the conversion's own song start (converter/interpreter_song.h);
// then buffers of one second are filled through the precise binding.
//
//   test_support::PreciseTuneRun run;
//   ASSERT_EQ(test_support::start_precise_tune(run, {.path = file}), "");
//   const std::vector<int16_t> samples = test_support::render_precise_seconds(run, 10);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "c64/tune_hardware.h"
#include "converter/interpreter_song.h"
#include "platform/file_system.h"
#include "player/chunk_renderer.h"
#include "player/precise_binding.h"
#include "player/precise_run.h"
#include "tunes/tune_info.h"

namespace test_support {

struct PreciseTuneRequest {
  /// The tune as a user would name it.
  std::string path;
  player::PreciseOptions options{};
  /// As -o chooses it: song n when the tune has it, else (and for 0) the
  /// tune's start song.
  uint16_t song = 0;
  /// When set, used instead of what the header names (to clear or change
  /// the chips or the clock).
  std::optional<c64::TuneHardware> hardware{};
  /// The engine's output gain and saturation (sid::precise::EngineConfig).
  float output_gain = 1.0f;
  bool saturation = true;
};

/// Everything one run owns. Not copyable: the binding refers into it.
struct PreciseTuneRun {
  PreciseTuneRun() = default;
  PreciseTuneRun(const PreciseTuneRun&) = delete;
  PreciseTuneRun& operator=(const PreciseTuneRun&) = delete;

  platform::FileSystem files;
  /// The tune as the loader chain left it.
  std::unique_ptr<c64::C64Memory> loaded = std::make_unique<c64::C64Memory>();
  tunes::TuneInfo tune{};
  c64::TuneHardware hardware{};
  player::PrecisePlan plan{};
  std::unique_ptr<player::PreciseSynth> synth = std::make_unique<player::PreciseSynth>();
  /// The song on the designed machine, started as a conversion starts it.
  converter::InterpreterSong song{files};
  /// One second of interleaved 16-bit frames.
  std::vector<int16_t> buffer;
  player::PreciseOutput output{};
  /// What fill_precise_buffer calls; a test may put a renderer of its own
  /// in front of the binding (which `binding` keeps).
  player::ChunkRenderer binding{};
  player::ChunkRenderer renderer{};
};

/// Loads the tune, plans the run, sets up the engine and starts the song
/// (converter::start_song). Returns an empty string, or what went wrong.
std::string start_precise_tune(PreciseTuneRun& run, const PreciseTuneRequest& request);

/// Fills run.buffer with the next second; false when a play run failed.
bool fill_precise_buffer(PreciseTuneRun& run);

/// The next `seconds` seconds (interleaved in stereo); shorter when a play
/// run failed.
std::vector<int16_t> render_precise_seconds(PreciseTuneRun& run, uint32_t seconds);

}  // namespace test_support
