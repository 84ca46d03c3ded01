// A song of a tune on the complete C64 at library level, for tests and
// benchmarks: the steps of a conversion with --precise without the command
// line and the file. The tune is loaded by the loader chain (RSID files
// too), the complete machine's record of it made as the conversion makes
// it (converter/complete_song.h), the run planned from the header and the
// options (player/precise_run.h), the song started and rendered in buffers
// of one second.
//
//   test_support::CompleteTuneRun run;
//   ASSERT_EQ(test_support::start_complete_tune(run, {.path = file}), "");
//   const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 10);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "c64/tune_hardware.h"
#include "player/complete/complete_run.h"
#include "player/precise_run.h"
#include "tunes/tune_info.h"

namespace test_support {

/// A tune as loaded and the complete machine's record of it (whose blocks
/// refer into `memory`).
struct CompleteTuneFile {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  tunes::TuneInfo info{};
  player::complete::CompleteTune tune{};
};

/// Loads the tune `path` names as the conversion does; an empty string, or
/// what went wrong.
std::string load_complete_tune_file(const std::string& path, CompleteTuneFile& file);

struct CompleteTuneRequest {
  /// The tune as a user would name it.
  std::string path;
  player::PreciseOptions options{};
  /// As -o chooses it: song n when the tune has it, else (and for 0) the
  /// tune's start song.
  uint16_t song = 0;
  /// Render the four stems beside the mix.
  bool stems = false;
  /// When set, used instead of what the header says.
  std::optional<c64::TuneHardware> hardware{};
  /// False: every instruction stepped (no idle-loop skip).
  bool idle_skip = true;
  /// The engine's output gain and saturation (sid::precise::EngineConfig).
  float output_gain = 1.0f;
  bool saturation = true;
};

/// Everything one run owns. Not copyable (the run refers into it).
struct CompleteTuneRun {
  CompleteTuneRun() = default;
  CompleteTuneRun(const CompleteTuneRun&) = delete;
  CompleteTuneRun& operator=(const CompleteTuneRun&) = delete;

  CompleteTuneFile file;
  std::unique_ptr<player::complete::CompleteRun> run =
      std::make_unique<player::complete::CompleteRun>();
  uint16_t song_index = 0;
  /// One second of interleaved 16-bit frames: the mix, and the stems.
  std::vector<int16_t> buffer;
  std::array<std::vector<int16_t>, 4> stems;
  player::complete::SongOutcome outcome{};
};

/// Loads the tune, plans and sets up the run and starts the song. An empty
/// string, or what went wrong (with the outcome in run.outcome).
std::string start_complete_tune(CompleteTuneRun& run, const CompleteTuneRequest& request);

/// Renders the next second into run.buffer (and the stems); false when the
/// song stopped.
bool fill_complete_buffer(CompleteTuneRun& run);

/// The next `seconds` seconds of the mix (interleaved in stereo); shorter
/// when the song stopped.
std::vector<int16_t> render_complete_seconds(CompleteTuneRun& run, uint32_t seconds);

/// Makes chip `chip` of the run's machine the only one that plays from
/// now on: the other chips' volume nibbles are cleared in the registers the
/// engines get, and their register blocks reach no chip any more, so that
/// the tune's later writes to them are lost (and read back as plain
/// bytes).
void solo_chip(CompleteTuneRun& run, uint8_t chip);

}  // namespace test_support
