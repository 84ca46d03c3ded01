// Play-call scheduling: replay speed, frames per play call, and the buffer
// fill that alternates play runs with renderer calls.
#include "player/play_scheduler.h"

#include "c64/c64_environment.h"
#include "c64/rom_addresses.h"
#include "platform/byte_order.h"

namespace player {

namespace {

// Reads the two timer bytes from the machine's I/O image, low byte first.
uint16_t timer_value(const c64::C64Machine& machine) {
  return platform::read_le16(machine.io, c64::kCiaTimerIndex);
}

}  // namespace

void compute_samples_per_call(PlaySchedule& schedule, uint32_t output_rate,
                              uint32_t calls_per_second) {
  const uint32_t calls = calls_per_second == 0 ? 1 : calls_per_second;
  schedule.samples_per_call = output_rate / calls;
  const uint32_t rest = output_rate % calls;
  // The shift needs 64 bits; the quotient fits 16 because the rest is below `calls`. For 48,000
  // frames and 59 calls: 813 whole frames, rest 33, fraction 36,655.
  schedule.samples_fraction = static_cast<uint16_t>((uint64_t{rest} << 16) / calls);
  schedule.fraction_accumulator = 0;
}

void set_replay_speed(PlaySchedule& schedule, const c64::C64Machine& machine, uint32_t output_rate,
                      c64::VideoStandard standard) {
  schedule.output_rate = output_rate;
  // The timer fields stay unset here, since fill_sample_buffer reads them only under CIA timing.
  // Other standards go on to the timer value even when the song is paced by the video frame.
  if (standard == c64::VideoStandard::kPal && !schedule.cia_timing) {
    compute_samples_per_call(schedule, output_rate, c64::kPalFrameRate);
    return;
  }
  schedule.cpu_clock = c64::cpu_clock(standard);
  schedule.timer_in_effect = c64::start_timer_value(standard);
  uint16_t timer = timer_value(machine);
  // Also keeps a timer of 0 out of the division below.
  if (timer < kLowestTimerValue) timer = schedule.timer_in_effect;
  compute_samples_per_call(schedule, output_rate, schedule.cpu_clock / timer);
}

FillResult fill_sample_buffer(PlaySchedule& schedule, c64::C64Machine& machine,
                              const ChunkRenderer& renderer, uint32_t frames_per_buffer,
                              uint8_t port_value, uint16_t play_address) {
  schedule.play_port_value = port_value;
  if (play_address != 0) {
    schedule.play_entry = play_address;
  } else if (machine.saved_irq_vector != c64::rom_address::kInterruptRoutine) {
    // The tune's own handler behind $0314; while $0314 still points to the
    // system's routine, the tune has hooked the processor vector instead.
    schedule.play_entry = machine.saved_irq_vector;
  } else {
    schedule.play_entry = machine.saved_hw_irq_vector;
    schedule.play_port_value = c64::kStartPortValue;
  }

  uint32_t first_frame = 0;
  uint32_t frames_left = frames_per_buffer;
  // The budget starts afresh with each buffer and is used up by its play runs together.
  uint64_t budget_left = schedule.buffer_instruction_bound;

  uint32_t period = 0;
  bool carried = false;
  // The rest of the last period is rendered first, without a play run, so the renderer is told
  // that no new call came before it.
  if (schedule.carried_samples != 0) {
    period = schedule.carried_samples;
    schedule.carried_samples = 0;
    carried = true;
  }

  while (frames_left != 0) {
    bool new_play_call = false;
    if (!carried) {
      if (schedule.cia_timing) {
        uint16_t timer = timer_value(machine);
        // The rate is recomputed only on a change, because that also zeroes the fraction
        // accumulator. A value below the lowest keeps the rate of the timer in effect.
        if (timer != schedule.timer_in_effect) {
          if (timer < kLowestTimerValue) timer = schedule.timer_in_effect;
          schedule.timer_in_effect = timer;
          compute_samples_per_call(schedule, schedule.output_rate, schedule.cpu_clock / timer);
        }
      }
      // The buffer's budget bounds the run when it is the smaller bound.
      const bool budget_bounds = budget_left <= schedule.run_instruction_bound;
      c64::Cpu6510Registers registers;
      registers.pc = schedule.play_entry;
      // With nothing left the run is not started, so the failure address is the play entry itself.
      if (budget_left == 0) {
        schedule.failed_at = registers.pc;
        schedule.buffer_bound_reached = true;
        return FillResult::kPlayFailed;
      }
      const c64::Run6510Result run =
          c64::run_6510_registers(machine, schedule.play_port_value, registers,
                                  budget_bounds ? budget_left : schedule.run_instruction_bound);
      if (run.status != c64::RunStatus::kReturned) {
        schedule.failed_at = registers.pc;
        schedule.buffer_bound_reached = budget_bounds;
        return FillResult::kPlayFailed;
      }
      // Held at 0, as an unsigned difference would wrap to a huge budget.
      budget_left -= run.instructions < budget_left ? run.instructions : budget_left;

      const uint16_t before = schedule.fraction_accumulator;
      schedule.fraction_accumulator =
          static_cast<uint16_t>(schedule.fraction_accumulator + schedule.samples_fraction);
      // A sum smaller than before has wrapped, which means a whole frame has built up. With a
      // fraction of 36,655 the second call reaches 73,310, stored as 7,774, and its period is one
      // frame longer.
      period = schedule.samples_per_call + (schedule.fraction_accumulator < before ? 1u : 0u);
      new_play_call = true;
    }
    carried = false;

    if (period > frames_left) {
      // With a period of 882 and 100 frames left, 100 are rendered now and 782 carried. A rest
      // longer than the whole next buffer is split again in the same way.
      schedule.carried_samples = period - frames_left;
      period = frames_left;
    }
    // When calls outnumber frames a period can be 0; the buffer then gains nothing from that run,
    // but the budget still shrinks, which bounds the loop.
    frames_left -= period;
    renderer.render(renderer.state, machine, first_frame, period, new_play_call);
    first_frame += period;
  }
  return FillResult::kFull;
}

}  // namespace player
