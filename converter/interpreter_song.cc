// The song start of the designed machine and its buffers.
#include "converter/interpreter_song.h"

#include "c64/c64_environment.h"
#include "tunes/mus_player.h"

namespace converter {

// Sets up the emulated machine for one song and then renders it buffer by buffer. start_song
// copies the loaded memory, runs the init routine and, only when that returned, fixes the play
// address, its bank and the schedule that fill_song_buffer works from; after a failed init no
// buffer may be filled. The reported song number and the index given to init both come from
// song_index_played, so they agree.
uint8_t song_index_played(const tunes::TuneInfo& tune, uint16_t song_choice) {
  if (song_choice == 0) return tune.start_song;
  const uint8_t index = tunes::song_index_of_number(song_choice);
  return index < tune.song_count ? index : tune.start_song;
}

SongStart chosen_song(const tunes::TuneInfo& tune, uint16_t song_choice) {
  SongStart chosen;
  // A choice of 0 asks for the start song and is no error. With 3 songs and start index 0, choice
  // 5 sets the flag and gives song number 1.
  chosen.choice_beyond_songs =
      song_choice != 0 && tunes::song_index_of_number(song_choice) >= tune.song_count;
  chosen.song_number = song_index_played(tune, song_choice) + 1u;
  return chosen;
}

SongStart start_song(InterpreterSong& song, const c64::C64Memory& loaded,
                     const tunes::TuneInfo& tune, uint16_t song_choice, const SongStartPlan& plan) {
  SongStart started = chosen_song(tune, song_choice);
  c64::C64Memory& memory = *song.memory;
  memory = loaded;
  // The fresh machine comes first, as assigning it later would wipe the SID map and the other
  // state set below.
  song.machine = c64::C64Machine{};
  c64::attach_c64_memory(song.machine, memory);
  song.machine.sid_map = plan.sid_map;
  c64::setup_c64_environment(song.machine, plan.video_standard);
  c64::reset_sid_window(song.machine);
  song.tune = tune;
  tunes::TuneInfo& info = song.tune;
  // Goes into the song's own copy, so it must follow the copying of `loaded` and precede the init
  // run.
  if (info.data_kind == tunes::DataKind::kMusMusic) tunes::install_mus_player(memory);

  // Reads the tune's default before overwriting it, in the song's copy only.
  info.start_song = song_index_played(info, song_choice);

  // An init address of 0 means that the routine starts at the load address.
  const uint16_t init_entry = info.init_address != 0 ? info.init_address : info.load_address;
  c64::Cpu6510Registers registers;
  registers.a = registers.x = registers.y = info.start_song;
  registers.pc = init_entry;
  const c64::Run6510Result init = c64::run_6510_registers(
      song.machine, c64::bank_for_address(init_entry), registers, plan.bounds.run_instructions);
  if (init.status != c64::RunStatus::kReturned) {
    started.init_returned = false;
    started.init_stopped_at = registers.pc;
    return started;
  }

  song.play_address = info.play_address;
  song.play_port =
      info.play_address != 0 ? c64::bank_for_address(info.play_address) : c64::kStartPortValue;
  player::PlaySchedule& schedule = song.schedule;
  schedule = player::PlaySchedule{};
  schedule.run_instruction_bound = plan.bounds.run_instructions;
  schedule.buffer_instruction_bound = player::buffer_instruction_bound(
      plan.bounds.instructions_per_second, plan.frames_per_buffer, plan.output_rate);
  schedule.cia_timing = tunes::song_speed_bit(info, info.start_song);
  // Runs after init and after cia_timing is set, so it works from the machine as the routine left
  // it.
  player::set_replay_speed(schedule, song.machine, plan.output_rate, plan.video_standard);
  return started;
}

player::FillResult fill_song_buffer(InterpreterSong& song, const player::ChunkRenderer& renderer,
                                    uint32_t frames) {
  return player::fill_sample_buffer(song.schedule, song.machine, renderer, frames, song.play_port,
                                    song.play_address);
}

}  // namespace converter
