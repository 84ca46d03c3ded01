// The run's machine and renderer: each call goes to the pair the run
// holds, the renderer's part through the renderer's own functions, the
// machine's part through the pair's case below.
#include "converter/song_sound.h"

namespace converter {

namespace {

// --- the designed interpreter as a pair's machine ---

/// A fresh machine for a song; false when its memory is refused.
bool make_interpreter_song(std::optional<InterpreterSong>& song, platform::MemoryService& memory) {
  song.emplace(memory);
  return static_cast<bool>(song->memory);
}

/// The song start on the interpreter, with what `renderer` asks of it.
template <typename Renderer>
SoundStart start_on_interpreter(InterpreterSong& song, const Renderer& renderer,
                                const CommandLine& line, const c64::C64Memory& loaded,
                                const tunes::TuneInfo& tune, uint16_t song_choice,
                                const ConversionBounds& bounds, SongStart& started) {
  const MachineRequest request = machine_request(renderer, line);
  SongStartPlan plan;
  plan.sid_map = request.sid_map;
  plan.video_standard = request.video_standard;
  plan.output_rate = output_rate(line.settings);
  plan.frames_per_buffer = frames_per_buffer(line.settings);
  plan.bounds = bounds;
  started = start_song(song, loaded, tune, song_choice, plan);
  return started.init_returned ? SoundStart::kStarted : SoundStart::kInitFailed;
}

/// A buffer on the interpreter, through the renderer's binding.
std::optional<PlayFailure> fill_on_interpreter(InterpreterSong& song,
                                               const player::ChunkRenderer& binding,
                                               uint32_t frames) {
  if (fill_song_buffer(song, binding, frames) == player::FillResult::kFull) return std::nullopt;
  const player::PlaySchedule& schedule = song.schedule;
  PlayFailure failure;
  failure.buffer_bound_reached = schedule.buffer_bound_reached;
  failure.bound = schedule.buffer_bound_reached ? schedule.buffer_instruction_bound
                                                : schedule.run_instruction_bound;
  failure.stopped_at = schedule.failed_at;
  return failure;
}

// --- the machine's part of each pair ---

bool make_song_machine(DesignedSound& sound, platform::MemoryService& memory) {
  return make_interpreter_song(sound.song, memory);
}
bool make_song_machine(PreciseSound& sound, platform::MemoryService& memory) {
  return make_interpreter_song(sound.song, memory);
}

SoundStart start_on_machine(DesignedSound& sound, const CommandLine& line,
                            const c64::C64Memory& loaded, const tunes::TuneInfo& tune,
                            uint16_t song_choice, const ConversionBounds& bounds,
                            SongStart& started) {
  return start_on_interpreter(*sound.song, sound.renderer, line, loaded, tune, song_choice, bounds,
                              started);
}
SoundStart start_on_machine(PreciseSound& sound, const CommandLine& line,
                            const c64::C64Memory& loaded, const tunes::TuneInfo& tune,
                            uint16_t song_choice, const ConversionBounds& bounds,
                            SongStart& started) {
  return start_on_interpreter(*sound.song, sound.renderer, line, loaded, tune, song_choice, bounds,
                              started);
}

std::optional<PlayFailure> fill_buffer(DesignedSound& sound, uint32_t frames) {
  return fill_on_interpreter(*sound.song, sound.renderer.binding, frames);
}
std::optional<PlayFailure> fill_buffer(PreciseSound& sound, uint32_t frames) {
  return fill_on_interpreter(*sound.song, sound.renderer.binding, frames);
}

void end_song_machine(DesignedSound& sound) {
  sound.song.reset();
}
void end_song_machine(PreciseSound& sound) {
  sound.song.reset();
}

}  // namespace

void choose_sound(SongSound& sound, const RunSettings& settings) {
  if (settings.precise) {
    sound.emplace<PreciseSound>();
  } else {
    sound.emplace<DesignedSound>();
  }
}

bool prepare_sound(SongSound& sound, const CommandLine& line, platform::MemoryService& memory) {
  return std::visit([&](auto& pair) { return prepare_renderer(pair.renderer, line, memory); },
                    sound);
}

bool plan_sound(SongSound& sound, const CommandLine& line, const tunes::TuneInfo& tune) {
  return std::visit([&](auto& pair) { return plan_renderer(pair.renderer, line, tune); }, sound);
}

RendererNotes sound_notes(const SongSound& sound, const CommandLine& line,
                          const tunes::TuneInfo& tune) {
  return std::visit([&](const auto& pair) { return renderer_notes(pair.renderer, line, tune); },
                    sound);
}

SoundStart start_sound_song(SongSound& sound, const CommandLine& line,
                            platform::MemoryService& memory, const c64::C64Memory& loaded,
                            const tunes::TuneInfo& tune, uint16_t song_choice,
                            const ConversionBounds& bounds, SongStart& started) {
  return std::visit(
      [&](auto& pair) {
        // The song's memory first, then the renderer's, as a song has always
        // asked for them.
        if (!make_song_machine(pair, memory)) return SoundStart::kNoMemory;
        if (!renew_renderer(pair.renderer, line, memory)) return SoundStart::kNoMemory;
        return start_on_machine(pair, line, loaded, tune, song_choice, bounds, started);
      },
      sound);
}

bool bind_sound(SongSound& sound, const CommandLine& line, platform::MemoryService& memory) {
  return std::visit([&](auto& pair) { return bind_renderer(pair.renderer, line, memory); }, sound);
}

void end_sound_song(SongSound& sound) {
  std::visit(
      [](auto& pair) {
        end_song_machine(pair);
        release_buffers(pair.renderer);
      },
      sound);
}

std::optional<PlayFailure> fill_sound_buffer(SongSound& sound, uint32_t frames) {
  return std::visit([&](auto& pair) { return fill_buffer(pair, frames); }, sound);
}

PcmSamples sound_samples(SongSound& sound, size_t index, uint32_t frames, uint32_t channels) {
  return std::visit(
      [&](auto& pair) { return buffer_samples(pair.renderer, index, frames, channels); }, sound);
}

std::span<int16_t> sound_mix_beside_stems(SongSound& sound, uint32_t frames, uint32_t channels) {
  return std::visit([&](auto& pair) { return mix_beside_stems(pair.renderer, frames, channels); },
                    sound);
}

}  // namespace converter
