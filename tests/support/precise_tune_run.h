// A precise run of a tune at library level, for tests and benchmarks: the
// steps of a conversion without the command line and the WAV file. The tune
// is loaded by the loader chain, the run planned from its header and the
// options (player/precise_run.h), the SID map and the environment put in
// place, the SID reset and the init routine run; then buffers of one second
// are filled by the play scheduler through the precise binding.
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

#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "player/chunk_renderer.h"
#include "player/play_scheduler.h"
#include "player/precise_binding.h"
#include "player/precise_run.h"
#include "tunes/tune_info.h"

namespace test_support {

struct PreciseTuneRequest {
  /// The tune as a user would name it.
  std::string path;
  player::PreciseOptions options{};
  /// Counted from 1; 0: the tune's start song (a header's start song 0 is
  /// taken as song 1).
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
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine{};
  tunes::TuneInfo tune{};
  c64::TuneHardware hardware{};
  player::PrecisePlan plan{};
  std::unique_ptr<player::PreciseSynth> synth = std::make_unique<player::PreciseSynth>();
  player::PlaySchedule schedule{};
  uint8_t song_index = 0;
  uint8_t play_port = 0;
  /// One second of interleaved 16-bit frames.
  std::vector<int16_t> buffer;
  player::PreciseOutput output{};
  /// What fill_precise_buffer calls; a test may put a renderer of its own
  /// in front of the binding (which `binding` keeps).
  player::ChunkRenderer binding{};
  player::ChunkRenderer renderer{};
};

/// Loads the tune, plans the run, sets up the machine and runs init.
/// Returns an empty string, or what went wrong.
std::string start_precise_tune(PreciseTuneRun& run, const PreciseTuneRequest& request);

/// Fills run.buffer with the next second; false when a play run failed.
bool fill_precise_buffer(PreciseTuneRun& run);

/// The next `seconds` seconds (interleaved in stereo); shorter when a play
/// run failed.
std::vector<int16_t> render_precise_seconds(PreciseTuneRun& run, uint32_t seconds);

}  // namespace test_support
