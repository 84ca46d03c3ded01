// How the converter's notes name the tune they are about, and the texts of
// the notes that say why a tune was not loaded or not played to its end.
// Every note about one tune has the same form, so that a log of many runs
// (2>>failures.log) says for each line which tune it concerns:
//
//   ■ NOTE - Commando.sid: not a tune in a known form !
//   ■ NOTE - music/Comic song 3: the init routine did not return within
//            50000000 instructions (stopped at $1019) !
//   ■ NOTE - standard input: cannot be read (Input/output error) !
//
// The tune is named as typed ("standard input" for "-"); a song is named
// where the note concerns one song of several (--all-songs) or the song is
// the cause (a routine that does not return, a processor that stops).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tunes/tune_diagnosis.h"

namespace converter {

/// What a note is about: a tune as the user named it, and possibly one of
/// its songs.
struct NoteSubject {
  std::string_view input_name;  ///< as typed; "-" stands for standard input
  unsigned song_number = 0;     ///< 1 up: that song; 0: the tune as a whole
};

/// The subject of a note about one song of a run that may convert several:
/// the song is named only when the run converts every song (--all-songs).
inline NoteSubject song_note_subject(std::string_view input_name, bool every_song,
                                     unsigned song_number) {
  return {input_name, every_song ? song_number : 0};
}

/// "NAME", or "NAME song N"; "standard input" in place of "-".
std::string note_subject_text(const NoteSubject& subject);

/// A note about a tune: the status marker, " NOTE - ", the subject, ": ",
/// `text`, " !" and CR LF, as the driver's messages end.
std::string tune_note(const NoteSubject& subject, std::string_view text);

/// The text of the note of a tune that no loader took, from the diagnosis
/// of its files; `input_name` as typed (the .MUS note names the file's
/// right name).
std::string load_failure_text(const tunes::LoadDiagnosis& diagnosis, std::string_view input_name);

/// The text of the note of an init routine stopped at its instruction
/// bound `bound`, at `stopped_at`.
std::string init_bound_text(uint64_t bound, uint16_t stopped_at);

/// The texts of the notes of the complete C64's stops: a PSID's init
/// routine that did not return within `seconds` of emulated time (at
/// `stopped_at`); a JAM opcode `opcode` that stopped the processor at
/// `address`; a BRK at `address` that went through the default vector.
std::string init_time_text(uint64_t seconds, uint16_t stopped_at);
std::string processor_stopped_text(uint16_t address, uint8_t opcode);
std::string brk_without_handler_text(uint16_t address);

/// The texts of the notes of RSID tunes: one without --precise, which only
/// the complete C64 plays; one with a C64 BASIC part, in either mode.
inline constexpr std::string_view kRsidNeedsPreciseText =
    "an RSID tune needs the complete C64: convert it with --precise";
inline constexpr std::string_view kBasicPartText =
    "this RSID tune has a C64 BASIC part, and korven has no BASIC interpreter";
/// The text of the note of a tune whose blocks leave no free memory where
/// the complete C64 puts code of ours (the PSID driver, the RSID's return
/// loop).
inline constexpr std::string_view kNoRoomText =
    "the tune leaves no free memory for korven's own code on the C64";

/// The texts of the notes of a play run that failed at `stopped_at`: the
/// play calls of one buffer used up their shared bound, or one play call
/// reached the bound of a single run.
std::string buffer_bound_text(uint64_t bound, uint16_t stopped_at);
std::string play_call_bound_text(uint64_t bound, uint16_t stopped_at);

/// The text of the note of a PSID header whose count of songs, `stated`,
/// is outside the format's 1 to 256: "the header gives 0 songs; playing it
/// as 1", "the header gives 300 songs; the format allows 256".
std::string stated_song_count_text(uint16_t stated);

/// The default renderer's notes on what it does not play as the tune asks:
/// the further chips of a tune for `chip_count` (2 or 3) chips, and the
/// NTSC speed and pitch of a tune whose header flags NTSC alone.
std::string first_chip_only_text(unsigned chip_count);
inline constexpr std::string_view kNtscTuneText =
    "an NTSC tune; it plays at PAL speed and pitch (-n gives NTSC speed, --precise both)";

}  // namespace converter
