// Binding the precise engine to the play scheduler.
#include "player/precise_binding.h"

#include <algorithm>
#include <array>
#include <optional>

#include "c64/sid_map.h"
#include "c64/sid_registers.h"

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

/// The engine input of one chunk: each chip's registers as the machine
/// holds them, its gate marks on the first chunk after a play call (the
/// marks are consumed), and the fourth voice's changes in the chunk.
/// `inputs` comes cleared.
precise::ChunkInput chunk_input(PreciseSynth& synth, uint8_t chip_count, c64::C64Machine& machine,
                                uint32_t frame_count, bool new_play_call,
                                std::array<precise::ChipInput, precise::kMaxChips>& inputs) {
  const c64::SidMap& map = machine.sid_map;
  const size_t chips = std::min<size_t>({chip_count, map.chip_count, inputs.size()});
  for (size_t k = 0; k < chips; ++k) {
    inputs[k].registers =
        std::span<const uint8_t>(machine.io).subspan(map.home_index[k], precise::kRegisterCount);
    if (new_play_call) inputs[k].gate_off_seen = machine.gate_off_seen[k];
    machine.gate_off_seen[k] = {};
  }

  precise::timed_fourth_voice_control(synth.fourth_voice, machine.io, new_play_call);
  precise::timed_fourth_voice_chunk(synth.fourth_voice, machine.io, *machine.memory, frame_count,
                                    synth.steps);

  precise::ChunkInput input;
  input.chips = std::span<const precise::ChipInput>(inputs.data(), chips);
  input.fourth_voice_steps = synth.steps;
  return input;
}

/// Renders frames [first_frame, first_frame + frame_count) of one buffer.
precise::ReadBacks render_frames(precise::Engine& engine, const precise::ChunkInput& input,
                                 std::span<int16_t> samples16, std::span<uint8_t> samples8,
                                 uint32_t first_frame, uint32_t frame_count) {
  const size_t channels = engine.config.stereo ? 2 : 1;
  const size_t first = size_t{first_frame} * channels;
  const size_t count = size_t{frame_count} * channels;
  return samples16.empty() ? precise::render_chunk(engine, input, samples8.subspan(first, count))
                           : precise::render_chunk(engine, input, samples16.subspan(first, count));
}

/// Writes each chip's OSC3 and ENV3 where the tune reads them.
void write_read_backs(c64::C64Machine& machine, size_t chips,
                      const precise::ReadBacks& read_backs) {
  const c64::SidMap& map = machine.sid_map;
  for (size_t k = 0; k < std::min<size_t>(chips, map.chip_count); ++k) {
    machine.io[c64::sid_register_index(map, static_cast<uint8_t>(k), reg::kOsc3)] =
        read_backs[k].osc3;
    machine.io[c64::sid_register_index(map, static_cast<uint8_t>(k), reg::kEnv3)] =
        read_backs[k].env3;
  }
}

/// Renders a chunk through each of `engines` (a null one is skipped) into
/// its buffer, from one reading of the machine, and writes the chips'
/// read-backs. A muted voice keeps running in every engine, so any
/// engine's read-backs are the chips'.
void render_through(PreciseSynth& synth, std::span<precise::Engine* const> engines,
                    std::span<const std::span<int16_t>> samples16,
                    std::span<const std::span<uint8_t>> samples8, c64::C64Machine& machine,
                    uint32_t first_frame, uint32_t frame_count, bool new_play_call) {
  std::array<precise::ChipInput, precise::kMaxChips> inputs{};
  const uint8_t chips = synth.engine.config.chip_count;
  const precise::ChunkInput input =
      chunk_input(synth, chips, machine, frame_count, new_play_call, inputs);
  std::optional<precise::ReadBacks> read_backs;
  for (size_t i = 0; i < engines.size(); ++i) {
    if (engines[i] == nullptr) continue;
    const precise::ReadBacks rendered =
        render_frames(*engines[i], input, samples16[i], samples8[i], first_frame, frame_count);
    if (!read_backs) read_backs = rendered;
  }
  if (read_backs) write_read_backs(machine, chips, *read_backs);
}

void render_precise_chunk(void* state, c64::C64Machine& machine, uint32_t first_frame,
                          uint32_t frame_count, bool new_play_call) {
  const PreciseOutput& output = *static_cast<PreciseOutput*>(state);
  precise::Engine* const engine = &output.synth->engine;
  render_through(*output.synth, {&engine, 1}, {&output.samples16, 1}, {&output.samples8, 1},
                 machine, first_frame, frame_count, new_play_call);
}

void render_precise_stems_chunk(void* state, c64::C64Machine& machine, uint32_t first_frame,
                                uint32_t frame_count, bool new_play_call) {
  const PreciseStemOutput& output = *static_cast<PreciseStemOutput*>(state);
  // The mix, when asked for, as a fifth engine beside the four stems.
  std::array<precise::Engine*, 5> engines{};
  std::array<std::span<int16_t>, 5> samples16{};
  std::array<std::span<uint8_t>, 5> samples8{};
  std::copy(output.engines.begin(), output.engines.end(), engines.begin());
  std::copy(output.samples16.begin(), output.samples16.end(), samples16.begin());
  std::copy(output.samples8.begin(), output.samples8.end(), samples8.begin());
  if (!output.mix16.empty()) {
    engines[4] = &output.synth->engine;
    samples16[4] = output.mix16;
  }
  render_through(*output.synth, engines, samples16, samples8, machine, first_frame, frame_count,
                 new_play_call);
}

}  // namespace

precise::ConfigError setup_precise_synth(PreciseSynth& synth, const precise::EngineConfig& config) {
  const precise::ConfigError error = precise::configure(synth.engine, config);
  if (error != precise::ConfigError::kNone) return error;
  precise::reset_timed_fourth_voice(synth.fourth_voice, config.output_rate);
  synth.steps.clear();
  synth.steps.reserve(step_capacity(config.output_rate));
  return error;
}

uint32_t precise_channels(const PreciseSynth& synth) {
  return synth.engine.config.stereo ? 2 : 1;
}

void reset_precise_synth(PreciseSynth& synth) {
  // The configuration was checked when it was set up.
  precise::configure(synth.engine, synth.engine.config);
  precise::reset_timed_fourth_voice(synth.fourth_voice, synth.engine.config.output_rate);
}

ChunkRenderer bind_precise(PreciseOutput& output) {
  return ChunkRenderer{&output, &render_precise_chunk};
}

ChunkRenderer bind_precise_stems(PreciseStemOutput& output) {
  return ChunkRenderer{&output, &render_precise_stems_chunk};
}

}  // namespace player
