// A song of a tune played on the complete C64 and rendered by the precise
// engine: the library entry behind the converter's choice of the complete
// machine. Emulated time drives it: nothing calls play; the machine runs
// and its interrupts do what the tune makes them do.
//
// Time. Output frame n lies n × clock / rate cycles after the song's
// origin (c64/frame_clock.h, which the engine's frame_start_cycle uses:
// one rule), the origin being the cycle at which an RSID's init is
// started, or at which a PSID's init has come back; every engine's cycle
// origin is set there, so that the engines count the machine's own cycles.
// The frames are rendered in chunks; for each chunk the machine runs
// exactly up to the cycle of the chunk's end (the engine's
// chunk_end_cycle), and every engine then renders the chunk with each SID
// write of the machine's log at its own cycle (sid/precise/timed_writes.h);
// a write the machine's last instruction made at or after the chunk's end
// stays for the next chunk. Every engine (the mix's and each stem's) gets
// the same log.
//
// The first chunk starts from each chip's registers as the song start
// left them in the machine's register image (a PSID tune's start state and
// what its init wrote, an RSID tune's power-on zeros): they are handed to
// the engines as writes at the origin, slots 0-24 of each chip in order.
//
// Chunks. Since writes take effect at their cycles, a chunk's length
// changes nothing in what the chips do, and from a video frame on it
// changes little in the cost: the engine renders in blocks of 1,024
// synthesis samples whatever the chunk (a video frame is 960 frames at
// 48 kHz), and the machine's run and the engine's set-up per chunk are
// small beside them (RSID tunes of 1 to 8 video frames a chunk measured
// the same). So an RSID tune's chunks last one video frame, which keeps
// the write log's room at a frame's writes and what a song that stops
// leaves unrendered at a frame. A PSID tune's chunks are as the fourth
// voice needs them: it takes its command in the first chunk after a call
// of the driver came back, as the designed scheduler does after a play run
// (sid/precise/fourth_voice.h), so a chunk lasts at most one video frame
// and ends, where it can, at the last frame before the next interrupt the
// lines predict, so that a call's routine and its command fall at the
// start of a chunk, one call a chunk (down to a sixteenth of a video frame
// between interrupts; faster interrupts are not told apart, and their
// chunks last a video frame). The fourth voice plays its changes at their
// instants.
//
// Reads. OSC3 and ENV3 answer, through the bus's read-back hook, the chip
// at the read's cycle: the engine's read_register_at with the writes
// logged since its last render (the mix engine answers; a call that
// renders no mix: the first stem engine it renders, whose chips are the
// same). The paddles read $FF and the write-only registers the last byte
// written to that chip: the bus answers those (c64/complete/bus.h). Reads
// during a PSID's init see the writes of init so far (of a very long
// init, those since the log last had to be emptied).
//
// For comparisons only (whole-tune tests), writes_at_chunk_start applies
// every write of a chunk at the chunk's start, in order, as a chunk-start
// render applies its registers.
//
// Which of the outputs a call renders should stay the same through a
// song: an engine left out of a call keeps its time where it was, and
// hears none of the writes of the chunks it missed.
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
  /// For comparisons only: every write applied at its chunk's start
  /// (set after setup_complete_run; the default plays writes at their
  /// cycles).
  bool writes_at_chunk_start = false;
  /// Chunk lengths in frames: one video frame (an RSID's chunk, a PSID's
  /// longest), a PSID's shortest, a sixteenth of it; and the distance in
  /// cycles between interrupts below which a PSID's chunks take no account
  /// of them.
  uint32_t longest_chunk = 1;
  uint32_t shortest_chunk = 1;
  uint64_t fast_interrupt_cycles = 1;

  /// The SID writes logged since the engines' last render, at the
  /// machine's cycles, for the next chunk and for the reads before it.
  std::vector<sid::precise::TimedWrite> writes;
  /// The engine that answers the reads: the first rendered in the last
  /// chunk (the mix engine until then).
  sid::precise::Engine* answering = nullptr;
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
