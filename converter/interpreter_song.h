// A song on the designed machine: the 6510 interpreter over the RAM and
// I/O image, its play calls paced by the play scheduler. Here is the one
// song start of that machine, which the conversion driver and the library
// runs of the tests and benchmarks all call: a fresh machine over the
// song's copy of the loaded memory, the renderer's SID map, the environment
// of the renderer's video standard, the SID window's start state, the .MUS
// player block for .MUS music, the song chosen, the init routine run with
// its bank, the play routine's bank and the replay speed fixed. Then
// fill_song_buffer fills one buffer after the other through the renderer's
// binding.
//
//   InterpreterSong song{memory_service};   (song.memory empty: no memory)
//   const SongStart started = start_song(song, loaded_memory, tune, choice, plan);
//   while (...) fill_song_buffer(song, renderer, frames);
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "c64/cpu6510.h"
#include "c64/sid_map.h"
#include "platform/memory.h"
#include "player/chunk_renderer.h"
#include "player/play_scheduler.h"
#include "tunes/tune_info.h"

namespace converter {

/// Instruction bounds of the emulated runs: of one run (init or play), and
/// of the play runs of each second of sound together (a buffer gets its
/// share: all of it in mono, half in stereo). Tests and fuzz targets set
/// small ones.
struct ConversionBounds {
  uint64_t run_instructions = c64::kRunInstructionBound;
  uint64_t instructions_per_second = player::kInstructionBoundPerSecond;
};

/// What a song start takes from the run's renderer and bounds: the chips
/// the renderer plays (their register blocks), the video standard of its
/// clock (the environment's timer value and the replay speed), its frames a
/// second and a buffer's frames (the play calls' shared bound).
struct SongStartPlan {
  c64::SidMap sid_map = c64::single_chip_sid_map();
  c64::VideoStandard video_standard = c64::VideoStandard::kPal;
  uint32_t output_rate = 0;
  uint32_t frames_per_buffer = 0;
  ConversionBounds bounds{};
};

/// The machine of one song: the song's copy of the loaded memory (a block
/// of the memory service, empty when it was refused), the interpreter's
/// machine on it, the play calls' schedule and the play routine's entry.
/// Written by start_song, then by fill_song_buffer; made afresh for every
/// song.
struct InterpreterSong {
  explicit InterpreterSong(platform::MemoryService& service) : memory(service) {}

  platform::MemoryObject<c64::C64Memory> memory;
  c64::C64Machine machine{};
  player::PlaySchedule schedule{};
  /// The song's tune information (start_song holds the song started).
  tunes::TuneInfo tune{};
  uint8_t play_port = 0;
  uint16_t play_address = 0;
};

/// The index (from 0) of the song a choice plays: song n for a choice of n
/// (as -o gives it) when the tune has it, else the tune's start song (also
/// for a choice of 0).
uint8_t song_index_played(const tunes::TuneInfo& tune, uint16_t song_choice);

/// How a song start ended.
struct SongStart {
  /// The init routine returned; otherwise it reached the bound of one run.
  bool init_returned = true;
  /// Where a failed init run stopped (the instruction it would run next).
  uint16_t init_stopped_at = 0;
  /// The choice named a song the tune does not have: its start song plays
  /// (a note the caller may print).
  bool choice_beyond_songs = false;
  /// The song started, counted from 1.
  unsigned song_number = 1;
};

/// What a start tells of the choice `song_choice` (as -o gives it) before
/// any routine runs: the song it plays and whether it named a song beyond
/// the tune's; the init fields as for a routine that returned. Both
/// machines' song starts begin with it.
SongStart chosen_song(const tunes::TuneInfo& tune, uint16_t song_choice);

/// Starts song `song_choice` (0: the tune's start song; n: song n) of the
/// tune `tune` whose loaded memory is `loaded` on `song` (whose memory
/// block must be there): everything before the first buffer (see the top
/// of this file). The renderer's own reset is the caller's.
SongStart start_song(InterpreterSong& song, const c64::C64Memory& loaded,
                     const tunes::TuneInfo& tune, uint16_t song_choice, const SongStartPlan& plan);

/// Fills the next buffer of `frames` frames (at most the plan's
/// frames_per_buffer): play runs alternated with calls of `renderer`.
/// kPlayFailed when a play run reached a bound (song.schedule says which
/// and where).
player::FillResult fill_song_buffer(InterpreterSong& song, const player::ChunkRenderer& renderer,
                                    uint32_t frames);

}  // namespace converter
