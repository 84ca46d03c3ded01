// A song on the complete C64 through the precise engine (see
// complete_run.h).
#include "player/complete/complete_run.h"

#include <algorithm>

#include "c64/frame_clock.h"
#include "c64/sid_registers.h"
#include "player/complete/psid_driver.h"
#include "sid/precise/fourth_voice.h"

namespace player::complete {
namespace {

namespace cc = c64::complete;
namespace precise = sid::precise;
namespace reg = c64::sid_register;

/// The machine runs a PSID's init in steps of this many cycles, taking the
/// SID writes after each, until the driver counts init's return.
constexpr uint64_t kInitStep = 1024;

/// The shortest chunk as a part of a video frame.
constexpr uint32_t kShortestChunkParts = 16;

/// The fourth voice's registers: slots 29-31 of the first four blocks of
/// the SID window ($D41D-$D41F ... $D47D-$D47F).

uint8_t answer_read_back(void* context, uint8_t chip, uint8_t slot, uint64_t /*cycle*/) {
  const CompleteRun& run = *static_cast<const CompleteRun*>(context);
  if (chip >= run.read_backs.size()) return 0;
  return slot == reg::kOsc3 ? run.read_backs[chip].osc3 : run.read_backs[chip].env3;
}

SongOutcome outcome_of(const cc::MachineRun& stop) {
  switch (stop.stop) {
    case cc::MachineStop::kJam: return {SongStatus::kProcessorStopped, stop.address, stop.opcode};
    case cc::MachineStop::kBrkWithoutHandler:
      return {SongStatus::kBrkWithoutHandler, stop.address, stop.opcode};
    case cc::MachineStop::kDeadline: break;
  }
  return {};
}

/// Takes the SID writes of the machine's log that fell before `end` into
/// the register state; the later ones stay for the next chunk.
void take_writes(CompleteRun& run, uint64_t end) {
  std::vector<cc::SidWrite>& log = run.machine->bus.sid_writes;
  ChipRegisters& r = run.registers;
  size_t taken = 0;
  for (; taken < log.size() && log[taken].cycle < end; ++taken) {
    const cc::SidWrite& w = log[taken];
    if (w.chip >= precise::kMaxChips || w.slot >= precise::kRegisterCount) continue;
    r.slots[w.chip][w.slot] = w.value;
    const bool voice_control = w.slot % reg::kVoiceStride == reg::kControl &&
                               w.slot < reg::kVoiceCount * reg::kVoiceStride;
    if (voice_control && (w.value & reg::kGateBit) == 0) {
      r.gate_off_seen[w.chip][w.slot / reg::kVoiceStride] = true;
    }
  }
  run.sid_writes_taken += taken;
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(taken));
}

/// The fourth voice's changes in a chunk of `frames` frames, from its
/// registers in the machine's SID image (which it updates as the voice
/// plays) and the samples in RAM; `new_call`: a call of the driver came
/// back since the last chunk.
void play_fourth_voice(CompleteRun& run, uint32_t frames, bool new_call) {
  c64::IoImage& image = run.machine->bus.sid_image;
  precise::timed_fourth_voice_control(run.fourth_voice, image, new_call);
  precise::timed_fourth_voice_chunk(run.fourth_voice, image, run.machine->bus.ram, frames,
                                    run.steps);
}

/// The cycle of output frame `frame`.
uint64_t frame_cycle(const CompleteRun& run, uint64_t frame) {
  return run.origin + c64::frame_start_cycle(frame, run.plan.clock_hz, run.plan.engine.output_rate);
}

/// The next interrupt the lines predict after the processor's cycle (the
/// IRQ line's whether or not I is set: a source that fires while the
/// processor ignores it still marks the tune's time), or kNever.
uint64_t next_interrupt(const cc::Cpu& cpu) {
  uint64_t next = cc::kNever;
  for (const uint64_t at : {cpu.lines.irq_low_from(), cpu.lines.nmi_edge_at()}) {
    if (at > cpu.cycle) next = std::min(next, at);
  }
  return next;
}

/// Runs the machine through the next chunk of at most `left` frames and
/// returns its frames (0 when the processor stopped; run.outcome says why).
/// The chunk first covers the shortest chunk, so that an interrupt due at
/// its start is taken in it; it then ends at the last frame before the
/// next interrupt, within the longest chunk, unless that interrupt comes so
/// soon (within half the shortest chunk) that the tune's interrupts are too
/// fast to be told apart by chunks: then the chunk is the longest.
uint32_t run_chunk(CompleteRun& run, uint32_t left) {
  cc::Machine& machine = *run.machine;
  const uint64_t first = run.frames_done;
  const uint64_t longest = first + std::min(run.longest_chunk, left);
  uint64_t end = first + std::min(run.shortest_chunk, left);
  for (int part = 0; part < 2; ++part) {
    const cc::MachineRun ran = cc::run_machine(machine, frame_cycle(run, end));
    if (ran.stop != cc::MachineStop::kDeadline) {
      run.outcome = outcome_of(ran);
      return 0;
    }
    if (part == 1 || end == longest) break;
    const uint64_t next = next_interrupt(machine.cpu);
    if (next == cc::kNever || next - machine.cpu.cycle < run.fast_interrupt_cycles) {
      end = longest;
    } else {
      const uint64_t before = c64::last_frame_at_or_before(next - run.origin, run.plan.clock_hz,
                                                           run.plan.engine.output_rate);
      end = std::clamp(before, end, longest);
    }
  }
  return static_cast<uint32_t>(end - first);
}

/// Renders `count` frames from frame `first` of the output through every
/// engine that has a buffer; the read-backs of the first.
void render_chunk(CompleteRun& run, const CompleteOutput& output, uint32_t first, uint32_t count) {
  std::array<precise::ChipInput, precise::kMaxChips> inputs{};
  const uint8_t chips = run.plan.engine.chip_count;
  for (uint8_t k = 0; k < chips && k < precise::kMaxChips; ++k) {
    inputs[k].registers = run.registers.slots[k];
    inputs[k].gate_off_seen = run.registers.gate_off_seen[k];
  }
  run.registers.gate_off_seen = {};
  precise::ChunkInput input;
  input.chips = std::span<const precise::ChipInput>(inputs.data(), chips);
  input.fourth_voice_steps = run.steps;

  const size_t channels = complete_channels(run);
  const size_t from = size_t{first} * channels;
  const size_t length = size_t{count} * channels;
  bool read_back = false;
  const auto take = [&](const precise::ReadBacks& r) {
    if (!read_back) run.read_backs = r;
    read_back = true;
  };
  const auto render = [&](precise::Engine& engine, std::span<int16_t> wide,
                          std::span<uint8_t> narrow) {
    if (!wide.empty()) {
      take(precise::render_chunk(engine, input, wide.subspan(from, length)));
    } else if (!narrow.empty()) {
      take(precise::render_chunk(engine, input, narrow.subspan(from, length)));
    }
  };
  render(*run.mix_engine, output.mix16, output.mix8);
  for (size_t v = 0; v < run.stem_engines.size(); ++v) {
    if (run.stem_engines[v]) render(*run.stem_engines[v], output.stems16[v], output.stems8[v]);
  }
}

/// Resets the engines (their configuration stays), the fourth voice and
/// the register state for a new song.
void reset_sound(CompleteRun& run) {
  const auto reconfigure = [](precise::Engine& engine) {
    const precise::EngineConfig config = engine.config;
    precise::configure(engine, config);
  };
  reconfigure(*run.mix_engine);
  for (auto& engine : run.stem_engines) {
    if (engine) reconfigure(*engine);
  }
  precise::reset_timed_fourth_voice(run.fourth_voice, run.plan.engine.output_rate);
  run.steps.clear();
  run.registers = {};
  run.read_backs = {};
  run.sid_writes_taken = 0;
}

uint8_t driver_calls(const CompleteRun& run) {
  return run.machine->bus.ram[static_cast<uint16_t>(run.song.base + psid_driver::kCalls)];
}

/// Runs a PSID's init until the driver counts its return, at most
/// kInitSeconds of emulated time.
SongOutcome run_psid_init(CompleteRun& run) {
  cc::Machine& machine = *run.machine;
  const uint64_t limit = machine.cpu.cycle + uint64_t{kInitSeconds} * run.plan.clock_hz;
  while (driver_calls(run) == 0) {
    if (machine.cpu.cycle >= limit) return {SongStatus::kInitDidNotReturn, machine.cpu.pc};
    const cc::MachineRun ran =
        cc::run_machine(machine, std::min(limit, machine.cpu.cycle + kInitStep));
    take_writes(run, cc::kNever);
    if (ran.stop != cc::MachineStop::kDeadline) return outcome_of(ran);
  }
  return {};
}

}  // namespace

precise::ConfigError setup_complete_run(CompleteRun& run, const PrecisePlan& plan, bool stems) {
  const precise::ConfigError error = precise::configure(*run.mix_engine, plan.engine);
  if (error != precise::ConfigError::kNone) return error;
  run.plan = plan;
  for (uint32_t v = 0; v < run.stem_engines.size(); ++v) {
    run.stem_engines[v].reset();
    if (!stems) continue;
    precise::EngineConfig config = plan.engine;
    config.mute_mask = precise_stem_mute_mask(v);
    run.stem_engines[v] = std::make_unique<precise::Engine>();
    precise::configure(*run.stem_engines[v], config);
  }
  const cc::VicTiming timing = cc::vic_timing(plan.video_standard);
  run.longest_chunk =
      std::max<uint32_t>(1, static_cast<uint32_t>(c64::last_frame_at_or_before(
                                cc::frame_cycles(timing), plan.clock_hz, plan.engine.output_rate)));
  run.shortest_chunk = std::max<uint32_t>(1, run.longest_chunk / kShortestChunkParts);
  run.fast_interrupt_cycles = cc::frame_cycles(timing) / (2 * kShortestChunkParts);
  run.steps.reserve(size_t{run.longest_chunk} + 64);
  run.outcome = {SongStatus::kNotStarted};
  return error;
}

uint32_t complete_channels(const CompleteRun& run) {
  return run.plan.engine.stereo ? 2 : 1;
}

SongOutcome start_complete_song(CompleteRun& run, const CompleteTune& tune,
                                const SongRequest& request) {
  reset_sound(run);
  cc::Machine& machine = *run.machine;
  SongSetup setup;
  setup.song_index = request.song_index;
  setup.timer_paced = request.timer_paced;
  setup.standard = run.plan.video_standard;
  setup.sid_map = run.plan.sid_map;
  // A chunk's cycles, with room for the last instruction's overrun and the
  // steps of a PSID's init.
  const cc::VicTiming timing = cc::vic_timing(run.plan.video_standard);
  setup.sid_write_capacity =
      cc::sid_write_capacity_for(std::max<uint64_t>(cc::frame_cycles(timing), kInitStep) + 16);
  run.outcome = prepare_song(machine, tune, setup, run.song);
  if (run.outcome.status != SongStatus::kPlaying) return run.outcome;
  // The engines start from the registers the song start left.
  const uint8_t chips = std::min<uint8_t>(machine.bus.sid_map.chip_count, precise::kMaxChips);
  for (uint8_t k = 0; k < chips; ++k) {
    for (uint8_t slot = 0; slot < precise::kRegisterCount; ++slot) {
      run.registers.slots[k][slot] =
          machine.bus.sid_image[c64::sid_register_index(machine.bus.sid_map, k, slot)];
    }
  }
  machine.bus.read_back = {&answer_read_back, &run};
  if (run.song.format == TuneFormat::kPsid) {
    run.outcome = run_psid_init(run);
    if (run.outcome.status != SongStatus::kPlaying) return run.outcome;
    run.calls_seen = 0;  // init's return counts as the first call
  }
  run.origin = machine.cpu.cycle;
  run.frames_done = 0;
  return run.outcome;
}

SongOutcome render_complete(CompleteRun& run, const CompleteOutput& output, uint32_t frames) {
  if (run.outcome.status != SongStatus::kPlaying) return run.outcome;
  const bool psid = run.song.format == TuneFormat::kPsid;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t count = run_chunk(run, frames - done);
    if (count == 0) return run.outcome;
    take_writes(run, frame_cycle(run, run.frames_done + count));
    if (psid) {
      const uint8_t calls = driver_calls(run);
      play_fourth_voice(run, count, calls != run.calls_seen);
      run.calls_seen = calls;
    }
    render_chunk(run, output, done, count);
    done += count;
    run.frames_done += count;
  }
  return run.outcome;
}

}  // namespace player::complete
