// A song's start on the complete C64: the machine powered on and reset
// through our ROM, the tune put into its RAM, and the environment its
// format asks for, up to the moment the processor is to run the tune's
// code. complete_run.h then runs it (a PSID tune's init first, to its end).
//
// RSID: the C64 as it is after power-on (our reset leaves it so: CIA 1's
// timer A at 1/60 s with its interrupt enabled, the other timers stopped
// with $FFFF, the raster compare line at $137 without its interrupt, $01 =
// $37, $02A6 from the clock). The processor starts at init with the song's
// index in A, X and Y 0, I and D clear, and on the stack a return address
// that leads to a JMP to itself in RAM: a tune whose init returns (with
// whatever banking it chose) then waits there while its interrupts play.
// The slots 29-31 of the SID blocks are the chip's unused registers.
//
// PSID: our driver (psid_driver.h) in RAM, relocated, its parameters set;
// the VIC-II's compare line at kPsidRasterLine; with the song's speed bit
// clear the raster interrupt enabled and CIA 1's timer A interrupt off,
// with it set CIA 1's timer A interrupt on and the VIC-II's off (the timer
// keeps running either way, the other timers as the reset left them); $0314
// and $0316 pointing at the driver's handler and BRK routine; the RAM under
// the KERNAL's hardware vectors pointing at the driver's entries when the
// tune's blocks leave $FFFA-$FFFF free; the SID window in the start state
// the designed machine gives a PSID tune (c64::reset_sid_window: every
// chip's volume at $0F, the fourth voice stopped). The processor starts at
// the driver's entry with I set, D clear and S at $FF. The slots 29-31 hold
// the fourth voice's registers.
//
// Where the driver (or the RSID's return loop) goes, in RAM that every
// banking shows, above the KERNAL's work area ($0400-$9FFF and
// $C000-$CFFF), and outside every block of the tune:
//  1. at the first place in the header's free pages where it fits, when the
//     header gives them (a start page other than 0 and $FF);
//  2. else at $0400, in the screen memory (which nothing here shows): of
//     the pages below $0800 the one that tunes leave alone (of the sample
//     tunes, some keep variables in the cassette buffer at $033C-$03FB or
//     in $02A7-$02FF, none writes to the screen);
//  3. else at the start of the highest free page of $C000-$CFFF, then of
//     $0400-$9FFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "c64/c64_clock.h"
#include "c64/complete/machine.h"
#include "c64/sid_map.h"
#include "player/complete/complete_tune.h"

namespace player::complete {

/// Why a song cannot play on, or kPlaying.
enum class SongStatus : uint8_t {
  kPlaying = 0,
  /// No song has been started yet.
  kNotStarted,
  /// Not started: an RSID tune with a C64 BASIC part.
  kBasicTune,
  /// Not started: the tune leaves no room for the driver.
  kNoRoom,
  /// A PSID's init had not returned after kInitSeconds of emulated time
  /// (`address`: where the processor was).
  kInitDidNotReturn,
  /// A JAM opcode stopped the processor (`address`, `opcode`).
  kProcessorStopped,
  /// A BRK went through the default BRK vector (`address`: the BRK's).
  kBrkWithoutHandler,
};

struct SongOutcome {
  SongStatus status = SongStatus::kPlaying;
  uint16_t address = 0;
  uint8_t opcode = 0;
};

/// The emulated time a PSID tune's init has to return in.
inline constexpr uint32_t kInitSeconds = 5;

/// The RSID's return loop: JMP to itself.
inline constexpr uint16_t kReturnLoopSize = 3;

/// What the song start needs besides the tune.
struct SongSetup {
  /// The song's index (song number - 1); A gets its low byte.
  uint16_t song_index = 0;
  /// The song's speed bit (PSID): CIA 1's timer paces it, not the raster.
  bool timer_paced = false;
  c64::VideoStandard standard = c64::VideoStandard::kPal;
  c64::SidMap sid_map = c64::single_chip_sid_map();
  /// Room reserved in the SID write log.
  size_t sid_write_capacity = 0;
};

/// Where the song's code of ours lies.
struct PreparedSong {
  TuneFormat format = TuneFormat::kPsid;
  /// The driver's first byte (PSID) or the return loop's (RSID).
  uint16_t base = 0;
};

/// Where code of `size` bytes goes for `tune` (the rule above); nothing
/// when no place is free.
std::optional<uint16_t> place_code(const CompleteTune& tune, uint16_t size);

/// Powers the machine on and sets the song up, up to the first instruction
/// of the tune's (RSID) or the driver's (PSID) code. kPlaying, or why the
/// song cannot start (kBasicTune, kNoRoom; kProcessorStopped if our reset
/// did not end where it should, which it always does).
SongOutcome prepare_song(c64::complete::Machine& machine, const CompleteTune& tune,
                         const SongSetup& setup, PreparedSong& prepared);

}  // namespace player::complete
