// Binding the precise engine to the play scheduler.
#include "player/precise_binding.h"

#include <algorithm>
#include <array>

#include "c64/sid_map.h"
#include "c64/sid_registers.h"
#include "sid/fourth_voice.h"

namespace player {

namespace {

namespace precise = sid::precise;
namespace reg = c64::sid_register;

/// Room for the fourth voice's changes in the longest chunk: one play
/// period at the slowest timer rate (the clock / 65,535 calls a second),
/// with a change at every frame and at every byte of the fastest sample
/// (61,578 bytes a second); more is taken as it comes.
size_t step_capacity(uint32_t output_rate) {
  constexpr uint32_t kSlowestCalls = 15;
  constexpr uint32_t kFastestBytes = 61578;
  return size_t{output_rate / kSlowestCalls} + kFastestBytes / kSlowestCalls + 64;
}

void render_precise_chunk(void* state, c64::C64Machine& machine, uint32_t first_frame,
                          uint32_t frame_count, bool new_play_call) {
  const PreciseOutput& output = *static_cast<PreciseOutput*>(state);
  PreciseSynth& synth = *output.synth;
  const c64::SidMap& map = machine.sid_map;
  const size_t chips = std::min<size_t>(synth.engine.config.chip_count, map.chip_count);

  std::array<precise::ChipInput, precise::kMaxChips> inputs{};
  for (size_t k = 0; k < chips; ++k) {
    inputs[k].registers =
        std::span<const uint8_t>(machine.io).subspan(map.home_index[k], precise::kRegisterCount);
    if (new_play_call) inputs[k].gate_off_seen = machine.gate_off_seen[k];
    machine.gate_off_seen[k] = {};
  }

  timed_fourth_voice_control(synth.fourth_voice, machine, new_play_call);
  timed_fourth_voice_chunk(synth.fourth_voice, machine, frame_count, synth.steps);

  precise::ChunkInput input;
  input.chips = std::span<const precise::ChipInput>(inputs.data(), chips);
  input.fourth_voice_steps = synth.steps;
  const size_t channels = precise_channels(synth);
  const size_t first = size_t{first_frame} * channels;
  const size_t count = size_t{frame_count} * channels;
  const precise::ReadBacks read_backs =
      output.samples16.empty()
          ? precise::render_chunk(synth.engine, input, output.samples8.subspan(first, count))
          : precise::render_chunk(synth.engine, input, output.samples16.subspan(first, count));

  for (size_t k = 0; k < chips; ++k) {
    machine.io[c64::sid_register_index(map, static_cast<uint8_t>(k), reg::kOsc3)] =
        read_backs[k].osc3;
    machine.io[c64::sid_register_index(map, static_cast<uint8_t>(k), reg::kEnv3)] =
        read_backs[k].env3;
  }
}

}  // namespace

precise::ConfigError setup_precise_synth(PreciseSynth& synth, const precise::EngineConfig& config) {
  const precise::ConfigError error = precise::configure(synth.engine, config);
  if (error != precise::ConfigError::kNone) return error;
  reset_timed_fourth_voice(synth.fourth_voice, config.output_rate);
  synth.steps.clear();
  synth.steps.reserve(step_capacity(config.output_rate));
  return error;
}

uint32_t precise_channels(const PreciseSynth& synth) {
  return synth.engine.config.stereo ? 2 : 1;
}

void reset_precise_sid(PreciseSynth& synth, c64::C64Machine& machine) {
  const c64::SidMap& map = machine.sid_map;
  std::fill_n(machine.io.begin() + c64::kSidIndex, c64::kSidWindowSize, uint8_t{0});
  for (uint8_t k = 0; k < map.chip_count; ++k) {
    std::fill_n(machine.io.begin() + map.home_index[k], reg::kChipSlots, uint8_t{0});
    machine.io[c64::sid_register_index(map, k, reg::kModeVolume)] = 0x0F;
  }
  machine.io[sid::kFourthVoiceCommandIndex] = sid::kFourthVoiceStopped;
  machine.gate_off_seen = {};
  // The configuration was checked when it was set up.
  precise::configure(synth.engine, synth.engine.config);
  reset_timed_fourth_voice(synth.fourth_voice, synth.engine.config.output_rate);
}

ChunkRenderer bind_precise(PreciseOutput& output) {
  return ChunkRenderer{&output, &render_precise_chunk};
}

}  // namespace player
