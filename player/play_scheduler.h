// Play-call scheduling: how often the tune's play routine runs and how many
// sample frames the renderer produces after each run.
//
// A tune is paced either by the video frame (50 calls a second on PAL) or by
// the CIA 1 timer A value at $DC04/$DC05, which the tune may change while it
// plays. One play period is held as whole frames plus a 16-bit fraction; the
// fraction accumulator adds a frame whenever it wraps, so the frames per
// second follow the call rate. A period that does not fit into the rest of an
// output buffer is finished at the start of the next buffer, without a play
// run. The play runs of one buffer share an instruction budget, so a tune
// that drives the call rate up with slow play routines still ends quickly.
//
// The scheduler knows no renderer: it calls the one bound for the run once
// per chunk (chunk_renderer.h), with the chunk's frames in the buffer.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "c64/cpu6510.h"
#include "player/chunk_renderer.h"

namespace player {

/// Bound on the instructions of the play runs of one second of sound: a
/// buffer gets its share (half of it for a stereo buffer of half a second),
/// so mono and stereo allow the same work.
constexpr uint64_t kInstructionBoundPerSecond = 100'000'000;

/// The bound on all play runs of one buffer of `frames` frames at
/// `output_rate` frames a second (at least 1): `per_second` for each
/// second of sound, rounded down.
constexpr uint64_t buffer_instruction_bound(uint64_t per_second, uint32_t frames,
                                            uint32_t output_rate) {
  const uint64_t rate = output_rate == 0 ? 1 : output_rate;
  // Whole parts first, so that no bound a caller may set overflows.
  return per_second / rate * frames + per_second % rate * frames / rate;
}

/// Timer values below this are not taken: they would push the call rate
/// beyond what any tune uses.
constexpr uint16_t kLowestTimerValue = 16;

/// The scheduling state of one conversion. The driver owns it, sets
/// `cia_timing` after the init run and calls set_replay_speed once; from
/// then on fill_sample_buffer keeps it. Nothing is reset between buffers.
struct PlaySchedule {
  /// The song is paced by the CIA timer value at $DC04/$DC05.
  bool cia_timing = false;
  /// Output frames per second, set by set_replay_speed.
  uint32_t output_rate = 0;
  /// Clock the timer counts, in Hz; set only when the timer value is used.
  uint32_t cpu_clock = 0;
  /// The timer value from which the current rate was computed.
  uint16_t timer_in_effect = 0;
  /// Whole sample frames per play call.
  uint32_t samples_per_call = 0;
  /// The rest of a frame per play call, in 1/65536 frame.
  uint16_t samples_fraction = 0;
  /// Running sum of samples_fraction, modulo 65536.
  uint16_t fraction_accumulator = 0;
  /// Frames of the last play period that did not fit into the previous
  /// buffer; 0 at the start of the conversion.
  uint32_t carried_samples = 0;
  /// Start address and processor-port value of the play runs of the
  /// current buffer.
  uint16_t play_entry = 0;
  uint8_t play_port_value = 0;
  /// Instruction bound of one play run, and of all play runs of a buffer
  /// (see buffer_instruction_bound).
  uint64_t run_instruction_bound = c64::kRunInstructionBound;
  uint64_t buffer_instruction_bound = kInstructionBoundPerSecond;
  /// Set when fill_sample_buffer fails: the address at which the failing
  /// play run stopped (of the instruction it would have run next), and
  /// whether the bound shared by the buffer's play runs stopped it rather
  /// than the bound of one run.
  uint16_t failed_at = 0;
  bool buffer_bound_reached = false;
};

/// Sets samples_per_call and samples_fraction for `calls_per_second` play
/// calls a second (at least 1) at `output_rate` frames a second, and zeroes
/// the fraction accumulator.
void compute_samples_per_call(PlaySchedule& schedule, uint32_t output_rate,
                              uint32_t calls_per_second);

/// Fixes the play-call rate once after the init run, for `output_rate`
/// frames a second: 50 calls a second for a PAL tune paced by the video
/// frame, else the CPU clock divided by the timer value the init run left at
/// $DC04/$DC05.
void set_replay_speed(PlaySchedule& schedule, const c64::C64Machine& machine, uint32_t output_rate,
                      c64::VideoStandard standard);

/// Result of fill_sample_buffer.
enum class FillResult : uint8_t {
  kFull = 0,        ///< the buffer holds all its frames
  kPlayFailed = 1,  ///< a play run reached its bound (failed_at tells where)
};

/// Fills one output buffer of `frames_per_buffer` frames, alternating play
/// runs with calls of `renderer`. `port_value` and `play_address` are those
/// of the play routine; play address 0 means the tune plays from the
/// interrupt handler it installed.
FillResult fill_sample_buffer(PlaySchedule& schedule, c64::C64Machine& machine,
                              const ChunkRenderer& renderer, uint32_t frames_per_buffer,
                              uint8_t port_value, uint16_t play_address);

}  // namespace player
