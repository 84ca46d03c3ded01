// A song of a tune played on the complete C64 and rendered by the precise
// engine: the library entry behind the converter's choice of the complete
// machine. Emulated time drives it: nothing calls play; the machine runs
// and its interrupts do what the tune makes them do.
//
// Time. Output frame n lies n × clock / rate cycles after the song's
// origin (c64/frame_clock.h, the engine's own rule), the origin being the
// cycle at which an RSID's init is started, or at which a PSID's init has
// come back. The frames are rendered in chunks; for each chunk the machine
// runs exactly up to the cycle of the chunk's end, and the engine then
// renders the chunk with the SID writes that fell in it applied at its
// start (each chip's registers as the last write in the chunk left them,
// and a voice's gate-off mark when a write in the chunk cleared its gate);
// a write the machine's last instruction made at or after the chunk's end
// counts for the next chunk. A chunk lasts at most one video frame and
// ends, where it can, at the last frame before the next interrupt the
// lines predict, so that an interrupt's routine and its writes fall at the
// start of a chunk, one routine a chunk (down to a sixteenth of a video
// frame between interrupts, 16 calls a frame; faster interrupts, such as
// those that play samples, are not told apart, and their chunks last a
// video frame).
//
// A song's first chunk starts from each chip's registers as the song start
// left them in the machine's register image (song_start.h: a PSID tune's
// start state, an RSID tune's power-on zeros).
//
// The chips' read-backs OSC3 and ENV3 answer, through the bus's read-back
// hook, what the engine returned at the end of the last chunk. The fourth
// voice (PSID only) takes its command in the first chunk after a call of
// the driver came back, as the designed scheduler does after a play run
// (sid/precise/fourth_voice.h), and plays its changes at their
// instants.
//
// Use, once per run (a tune and its options):
//   CompleteRun run;
//   player::plan_precise_run(tune.hardware, options, plan);
//   setup_complete_run(run, plan, /*stems=*/false);
// per song:
//   start_complete_song(run, tune, {.song_index = i, .timer_paced = bit}) -> SongOutcome
// per buffer:
//   render_complete(run, {.mix16 = samples}, frames) -> SongOutcome
// An outcome other than kPlaying ends the song: later calls return it again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/complete/machine.h"
#include "player/complete/complete_tune.h"
#include "player/complete/song_start.h"
#include "player/precise_run.h"
#include "sid/precise/engine.h"
#include "sid/precise/fourth_voice.h"

namespace player::complete {

/// Where one render call puts its frames: the mix (16-bit, or 8-bit when
/// the 16-bit span is empty; nothing when both are), and each stem when
/// the run renders stems (voice 1, 2, 3 of every chip, the fourth voice;
/// the same choice of 16 or 8 bits; an empty stem is not rendered in that
/// call). Each span holds at least frames × channels samples.
struct CompleteOutput {
  std::span<int16_t> mix16;
  std::span<uint8_t> mix8;
  std::array<std::span<int16_t>, 4> stems16{};
  std::array<std::span<uint8_t>, 4> stems8{};
};

/// A song's start: which song, and its speed bit.
struct SongRequest {
  uint16_t song_index = 0;
  /// PSID: the song's speed bit (CIA 1's timer paces it).
  bool timer_paced = false;
};

/// The register state the engine gets: per chip the slots 0-28 as the
/// writes taken so far left them, and the voices whose gate a write
/// cleared since the last chunk.
struct ChipRegisters {
  std::array<std::array<uint8_t, sid::precise::kRegisterCount>, sid::precise::kMaxChips> slots{};
  std::array<std::array<bool, 3>, sid::precise::kMaxChips> gate_off_seen{};
};

/// Everything one run owns. Not copyable: the machine's hook refers into
/// it. Large parts live on the heap.
struct CompleteRun {
  CompleteRun() = default;
  CompleteRun(const CompleteRun&) = delete;
  CompleteRun& operator=(const CompleteRun&) = delete;

  PrecisePlan plan{};
  std::unique_ptr<c64::complete::Machine> machine = std::make_unique<c64::complete::Machine>();
  /// The mix's engine, and the stems' (empty without stems).
  std::unique_ptr<sid::precise::Engine> mix_engine = std::make_unique<sid::precise::Engine>();
  std::array<std::unique_ptr<sid::precise::Engine>, 4> stem_engines{};

  /// The song.
  PreparedSong song{};
  SongOutcome outcome{SongStatus::kNotStarted};
  /// The cycle of output frame 0 and the frames rendered since.
  uint64_t origin = 0;
  uint64_t frames_done = 0;
  /// Chunk lengths in frames: at most one video frame, at least a
  /// sixteenth; and the distance in cycles between interrupts below which
  /// chunks take no account of them.
  uint32_t longest_chunk = 1;
  uint32_t shortest_chunk = 1;
  uint64_t fast_interrupt_cycles = 1;

  ChipRegisters registers{};
  sid::precise::ReadBacks read_backs{};
  /// SID writes taken from the machine's log since the song's start.
  uint64_t sid_writes_taken = 0;

  /// The fourth voice, its view of the machine (the RAM and the voice's
  /// registers, copied in and out around each chunk) and its changes.
  sid::precise::TimedFourthVoice fourth_voice{};
  std::vector<sid::precise::FourthVoiceStep> steps;
  /// The driver's call count at the last chunk.
  uint8_t calls_seen = 0;
};

/// Configures the engines for `plan` (the mix's with the plan's mute mask,
/// with `stems` one more per stem) and the fourth voice; kNone or the
/// configuration's error.
sid::precise::ConfigError setup_complete_run(CompleteRun& run, const PrecisePlan& plan, bool stems);

/// Channels of a frame: 1 mono, 2 stereo.
uint32_t complete_channels(const CompleteRun& run);

/// Starts song `request` of `tune` on a freshly powered-on machine (engines
/// and fourth voice reset), a PSID's init run to its return (within
/// kInitSeconds of emulated time). kPlaying, or why the song cannot play.
SongOutcome start_complete_song(CompleteRun& run, const CompleteTune& tune,
                                const SongRequest& request);

/// Renders the next `frames` frames into `output`. kPlaying, or why the
/// song stopped (the frames from the chunk in which it stopped on are left
/// as they were).
SongOutcome render_complete(CompleteRun& run, const CompleteOutput& output, uint32_t frames);

}  // namespace player::complete
