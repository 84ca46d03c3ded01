// Play-call scheduling: replay speed, frames per play call, and the buffer
// fill that alternates play runs with renderer calls.
#include "player/play_scheduler.h"

#include "sid/synth_state.h"

namespace player {

namespace {

constexpr uint16_t kTimerLow = 0xDC04 - c64::kIoStart;
constexpr uint16_t kTimerHigh = 0xDC05 - c64::kIoStart;
/// The system's own interrupt handler; while $0314 still points there the
/// tune has hooked the processor vector at $FFFE instead.
constexpr uint16_t kSystemIrqHandler = 0xEA31;
/// Port value of play runs that start from the processor's IRQ vector.
constexpr uint8_t kAllRamWithIo = 7;

uint16_t timer_value(const c64::C64Machine& machine) {
  return static_cast<uint16_t>(machine.io[kTimerLow] | (machine.io[kTimerHigh] << 8));
}

}  // namespace

void compute_samples_per_call(PlaySchedule& schedule, uint16_t output_frequency,
                              uint32_t calls_per_second) {
  const uint32_t calls = calls_per_second == 0 ? 1 : calls_per_second;
  schedule.samples_per_call = static_cast<uint16_t>(output_frequency / calls);
  const uint32_t rest = output_frequency % calls;
  schedule.samples_fraction = static_cast<uint16_t>((uint64_t{rest} << 16) / calls);
  schedule.fraction_accumulator = 0;
}

void set_replay_speed(PlaySchedule& schedule, const c64::C64Machine& machine,
                      uint16_t output_frequency, bool ntsc_mode) {
  if (!ntsc_mode && !schedule.cia_timing) {
    compute_samples_per_call(schedule, output_frequency, kPalFrameRate);
    return;
  }
  schedule.cpu_clock = ntsc_mode ? kNtscCpuClock : kPalCpuClock;
  schedule.timer_in_effect = ntsc_mode ? kNtscTimerValue : kPalTimerValue;
  uint16_t timer = timer_value(machine);
  if (timer < kLowestTimerValue) timer = schedule.timer_in_effect;
  compute_samples_per_call(schedule, output_frequency, schedule.cpu_clock / timer);
}

FillResult fill_sample_buffer(PlaySchedule& schedule, sid::SynthState& synth,
                              c64::C64Machine& machine, uint8_t port_value, uint16_t play_address) {
  schedule.play_port_value = port_value;
  if (play_address != 0) {
    schedule.play_entry = play_address;
  } else if (machine.saved_irq_vector != kSystemIrqHandler) {
    schedule.play_entry = machine.saved_irq_vector;
  } else {
    schedule.play_entry = machine.saved_hw_irq_vector;
    schedule.play_port_value = kAllRamWithIo;
  }

  synth.new_play_call = false;
  synth.write_position = 0;
  uint32_t frames_left =
      synth.stereo_mode != 0 ? synth.output_frequency / 2u : uint32_t{synth.output_frequency};
  uint64_t budget_left = schedule.buffer_instruction_bound;

  uint32_t period = 0;
  bool carried = false;
  if (schedule.carried_samples != 0) {
    period = schedule.carried_samples;
    schedule.carried_samples = 0;
    carried = true;
  }

  while (frames_left != 0) {
    if (!carried) {
      if (schedule.cia_timing) {
        uint16_t timer = timer_value(machine);
        if (timer != schedule.timer_in_effect) {
          if (timer < kLowestTimerValue) timer = schedule.timer_in_effect;
          schedule.timer_in_effect = timer;
          compute_samples_per_call(schedule, synth.output_frequency, schedule.cpu_clock / timer);
        }
      }
      if (budget_left == 0) return FillResult::kPlayFailed;
      const uint64_t bound = budget_left < schedule.run_instruction_bound
                                 ? budget_left
                                 : schedule.run_instruction_bound;
      const c64::Run6510Result run =
          c64::run_6510(machine, schedule.play_port_value, 0, 0, 0, schedule.play_entry, bound);
      if (run.status != 0) return FillResult::kPlayFailed;
      budget_left -= run.instructions < budget_left ? run.instructions : budget_left;

      const uint16_t before = schedule.fraction_accumulator;
      schedule.fraction_accumulator =
          static_cast<uint16_t>(schedule.fraction_accumulator + schedule.samples_fraction);
      period = schedule.samples_per_call + (schedule.fraction_accumulator < before ? 1u : 0u);
      synth.new_play_call = true;
    }
    carried = false;

    if (period > frames_left) {
      schedule.carried_samples = static_cast<uint16_t>(period - frames_left);
      period = frames_left;
    }
    frames_left -= period;
    synth.chunk_length = static_cast<uint16_t>(period);
    synth.renderer(synth, machine);
    synth.new_play_call = false;
  }
  return FillResult::kFull;
}

}  // namespace player
