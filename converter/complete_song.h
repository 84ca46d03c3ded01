// A song of a conversion on the complete C64 (--precise): the record of
// the tune that the complete machine starts (player/complete/complete_tune.h),
// made from the tune as the loader chain left it, the song a choice starts
// there, and the machine's account of a song that stops, in the terms the
// conversion driver reports (song_failure.h).
//
// Every form of tune runs there:
//   PSID     the header's format, hardware, load, init and play addresses
//            and free pages; the data where the loader placed it;
//   RSID     the same, as a C64 program started after power-on (a tune with
//            a C64 BASIC part is refused by the song start);
//   .MUS     a PSID-like tune: the music data at its place and the built-in
//            player block at kMusPlayerAddress over it, init at
//            kMusPlayerInit, play 0 (the player's init puts its own handler
//            in the IRQ vector, as on the designed machine), paced by CIA 1's
//            timer as the loader's speed field says;
//   info and icon files: PSID-like, from their description, with no free
//            pages and nothing of the machine named (PAL, one 6581).
#pragma once

#include <cstdint>
#include <optional>

#include "c64/c64_memory.h"
#include "converter/song_failure.h"
#include "player/complete/complete_run.h"
#include "player/complete/complete_tune.h"
#include "tunes/tune_info.h"

namespace converter {

/// The complete machine's record of `tune`, whose memory as loaded is
/// `loaded`. Its blocks refer into `loaded` (and into the constant .MUS
/// player block), which must outlive the song's start.
player::complete::CompleteTune complete_tune(const tunes::TuneInfo& tune,
                                             const c64::C64Memory& loaded);

/// The start of the song choice `song_choice` plays (song_index_played):
/// its index, and its speed bit as the tune's speed field gives it.
player::complete::SongRequest complete_song_request(const tunes::TuneInfo& tune,
                                                    uint16_t song_choice);

/// The failure an outcome of the complete run reports; nothing while the
/// song plays.
std::optional<SongFailure> complete_song_failure(const player::complete::SongOutcome& outcome);

}  // namespace converter
