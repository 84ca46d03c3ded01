// How a conversion makes its sound: a machine that runs the tune and a
// renderer that turns the SID registers into samples, chosen once per run
// from the settings. Each pair is a type of its own, and the run holds one
// of them:
//
//   DesignedSound  the designed interpreter (interpreter_song.h) feeding
//                  the designed synthesizer (designed_renderer.h)
//   CompleteSound  the complete C64 (complete_song.h) feeding the precise
//                  engine (precise_renderer.h): --precise
//
// The driver calls the functions below and nothing of a renderer or a
// machine itself, so it keeps the song loop and its messages. A pair's
// renderer part comes from its renderer's functions (prepare_renderer,
// plan_renderer, renderer_notes, renew_renderer, bind_renderer,
// buffer_samples, mix_beside_stems, release_buffers: one set per
// renderer); its machine part (a song's machine made and given back, a
// song's start, a buffer's fill) from its machine.
//
// A designed song asks for its blocks in one order: the machine's memory,
// then the renderer's synthesizer, then the buffers; both go back when the
// song ends. (With the synthesizer first, --all-songs ran 7 % slower for
// the same instructions: the blocks met in the cache.) The complete C64
// and its engines are made once for the run, when the tune's header has
// planned them; only the buffers are a song's.
//
// Another machine becomes one more pair: a record { the machine's song
// state; the renderer it feeds }, one more alternative of SongSound, the
// pair's cases of the machine's part in song_sound.cc (make_song_machine,
// start_on_machine, fill_buffer, end_song_machine: the compiler asks for
// each), and choose_sound returning it where the settings ask for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "c64/c64_memory.h"
#include "converter/complete_song.h"
#include "converter/designed_renderer.h"
#include "converter/interpreter_song.h"
#include "converter/precise_renderer.h"
#include "converter/renderer_records.h"
#include "converter/run_settings.h"
#include "converter/song_failure.h"
#include "converter/sound_file.h"
#include "platform/memory.h"
#include "player/complete/complete_tune.h"
#include "tunes/tune_info.h"

namespace converter {

/// The designed interpreter feeding the designed synthesizer.
struct DesignedSound {
  std::optional<InterpreterSong> song;  ///< the machine of the song being converted
  DesignedRenderer renderer;
};

/// The complete C64 feeding the precise engine. The machine itself lives
/// in the renderer's complete run (precise_renderer.h); the song holds the
/// record of the tune it was started with.
struct CompleteSound {
  std::optional<player::complete::CompleteTune> song;
  PreciseRenderer renderer;
};

/// The run's machine and renderer.
using SongSound = std::variant<DesignedSound, CompleteSound>;

/// Makes `sound` the pair the settings choose (once, at the run's start).
void choose_sound(SongSound& sound, const RunSettings& settings);

/// The renderer's set-up before the tune is loaded; false: no memory.
bool prepare_sound(SongSound& sound, const CommandLine& line, platform::MemoryService& memory);
/// The renderer's plan once the tune is loaded; false: refused.
bool plan_sound(SongSound& sound, const CommandLine& line, const tunes::TuneInfo& tune);
/// What the renderer says of the loaded tune.
RendererNotes sound_notes(const SongSound& sound, const CommandLine& line,
                          const tunes::TuneInfo& tune);

/// How a song's start ended.
enum class SoundStart : uint8_t {
  kStarted,
  kNoMemory,  ///< the renderer's or the machine's memory was refused
  kFailed,    ///< the song cannot play (the failure says why)
};

/// Starts song `song_choice` (0: the tune's start song; n: song n) of the
/// loaded tune: a fresh machine for the song, the renderer renewed and the
/// song started on the machine. `started` gets the song chosen, `failure`
/// why it cannot play (kFailed).
SoundStart start_sound_song(SongSound& sound, const CommandLine& line,
                            platform::MemoryService& memory, const c64::C64Memory& loaded,
                            const tunes::TuneInfo& tune, uint16_t song_choice,
                            const ConversionBounds& bounds, SongStart& started,
                            SongFailure& failure);

/// The song's buffers and the renderer's binding to them; false: no memory.
bool bind_sound(SongSound& sound, const CommandLine& line, platform::MemoryService& memory);

/// After a song, finished or not: its machine and its buffers given back.
void end_sound_song(SongSound& sound);

/// Fills the next buffer of `frames` frames; why the song stopped when it
/// could not play on (a play run's bound, the processor's stop).
std::optional<SongFailure> fill_sound_buffer(SongSound& sound, uint32_t frames);

/// The samples of buffer `index` (0: the single output, or voice v's stem)
/// after a fill, and the mix rendered beside stems (empty: none).
PcmSamples sound_samples(SongSound& sound, size_t index, uint32_t frames, uint32_t channels);
std::span<int16_t> sound_mix_beside_stems(SongSound& sound, uint32_t frames, uint32_t channels);

}  // namespace converter
