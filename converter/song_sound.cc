// The run's machine and renderer: each call goes to the pair the run
// holds, the renderer's part through the renderer's own functions, the
// machine's part through the pair's case below.
#include "converter/song_sound.h"

namespace converter {

namespace {

// --- the designed interpreter as the designed pair's machine ---

bool make_song_machine(DesignedSound& sound, platform::MemoryService& memory) {
  sound.song.emplace(memory);
  return static_cast<bool>(sound.song->memory);
}

/// The song start on the interpreter, with what the renderer asks of it.
SoundStart start_on_machine(DesignedSound& sound, const CommandLine& line,
                            const c64::C64Memory& loaded, const tunes::TuneInfo& tune,
                            uint16_t song_choice, const ConversionBounds& bounds,
                            SongStart& started, SongFailure& failure) {
  const MachineRequest request = machine_request(sound.renderer, line);
  SongStartPlan plan;
  plan.sid_map = request.sid_map;
  plan.video_standard = request.video_standard;
  plan.output_rate = output_rate(line.settings);
  plan.frames_per_buffer = frames_per_buffer(line.settings);
  plan.bounds = bounds;
  started = start_song(*sound.song, loaded, tune, song_choice, plan);
  if (started.init_returned) return SoundStart::kStarted;
  failure = {SongFailureKind::kInitBound, bounds.run_instructions, started.init_stopped_at, 0};
  return SoundStart::kFailed;
}

/// A buffer on the interpreter, through the renderer's binding.
std::optional<SongFailure> fill_buffer(DesignedSound& sound, uint32_t frames) {
  InterpreterSong& song = *sound.song;
  if (fill_song_buffer(song, sound.renderer.binding, frames) == player::FillResult::kFull) {
    return std::nullopt;
  }
  const player::PlaySchedule& schedule = song.schedule;
  SongFailure failure;
  failure.kind = schedule.buffer_bound_reached ? SongFailureKind::kBufferBound
                                               : SongFailureKind::kPlayCallBound;
  failure.bound = schedule.buffer_bound_reached ? schedule.buffer_instruction_bound
                                                : schedule.run_instruction_bound;
  failure.address = schedule.failed_at;
  return failure;
}

void end_song_machine(DesignedSound& sound) {
  sound.song.reset();
}

// --- the complete C64 as the complete pair's machine (it is the
// renderer's complete run, set up once for the run) ---

bool make_song_machine(CompleteSound& /*sound*/, platform::MemoryService& /*memory*/) {
  return true;
}

/// A fresh power-on of the machine with the tune's blocks and the song's
/// environment; a PSID's init runs to its return.
SoundStart start_on_machine(CompleteSound& sound, const CommandLine& /*line*/,
                            const c64::C64Memory& loaded, const tunes::TuneInfo& tune,
                            uint16_t song_choice, const ConversionBounds& /*bounds*/,
                            SongStart& started, SongFailure& failure) {
  started = chosen_song(tune, song_choice);
  sound.song = complete_tune(tune, loaded);
  const player::complete::SongOutcome outcome = player::complete::start_complete_song(
      *sound.renderer.run, *sound.song, complete_song_request(tune, song_choice));
  const std::optional<SongFailure> failed = complete_song_failure(outcome);
  if (!failed) return SoundStart::kStarted;
  failure = *failed;
  return SoundStart::kFailed;
}

/// A buffer rendered by the complete run into the renderer's buffers.
std::optional<SongFailure> fill_buffer(CompleteSound& sound, uint32_t frames) {
  PreciseRenderer& renderer = sound.renderer;
  return complete_song_failure(
      player::complete::render_complete(*renderer.run, renderer.output, frames));
}

void end_song_machine(CompleteSound& sound) {
  sound.song.reset();
}

}  // namespace

void choose_sound(SongSound& sound, const RunSettings& settings) {
  if (settings.precise) {
    sound.emplace<CompleteSound>();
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
                            const ConversionBounds& bounds, SongStart& started,
                            SongFailure& failure) {
  return std::visit(
      [&](auto& pair) {
        // The song's memory first, then the renderer's, as a song has always
        // asked for them.
        if (!make_song_machine(pair, memory)) return SoundStart::kNoMemory;
        if (!renew_renderer(pair.renderer, line, memory)) return SoundStart::kNoMemory;
        return start_on_machine(pair, line, loaded, tune, song_choice, bounds, started, failure);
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

std::optional<SongFailure> fill_sound_buffer(SongSound& sound, uint32_t frames) {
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
