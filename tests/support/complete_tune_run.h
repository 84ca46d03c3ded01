// A song of a PSID or RSID file played on the complete C64 at library
// level, for tests and benchmarks: the file read, its header parsed by the
// tune reader (tunes/psid_reader.h; an RSID file's header has the PSID
// layout), the complete machine's tune record filled from it, the run
// planned from the header and the options (player/precise_run.h), the song
// started and rendered in buffers of one second.
//
//   test_support::CompleteTuneRun run;
//   ASSERT_EQ(test_support::start_complete_tune(run, {.path = file}), "");
//   const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 10);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/complete/complete_run.h"
#include "player/precise_run.h"
#include "tunes/tune_info.h"

namespace test_support {

/// A tune file and the complete machine's record of it (whose blocks refer
/// into `bytes`).
struct CompleteTuneFile {
  std::vector<uint8_t> bytes;
  tunes::TuneInfo info{};
  player::complete::CompleteTune tune{};
};

/// Reads and parses the PSID or RSID file at `path`; an empty string, or
/// what went wrong.
std::string load_complete_tune_file(const std::string& path, CompleteTuneFile& file);

/// The song's speed bit as the tune reader's rule gives it.
bool complete_song_timer_paced(const CompleteTuneFile& file, uint16_t song_index);

struct CompleteTuneRequest {
  std::string path;
  player::PreciseOptions options{};
  /// Counted from 1; 0: the header's start song (0 there is song 1).
  uint16_t song = 0;
  /// Render the four stems beside the mix.
  bool stems = false;
  /// When set, used instead of what the header says.
  std::optional<c64::TuneHardware> hardware{};
  /// False: every instruction stepped (no idle-loop skip).
  bool idle_skip = true;
  /// For comparisons: every SID write applied at its chunk's start.
  bool writes_at_chunk_start = false;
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

}  // namespace test_support
