// The texts of the conversion's messages: the error endings, the notes that
// are not about one tune's loading or routines (those are tune_notes.h's),
// the lines of the report that the driver writes around its songs, and the
// key prompt. The driver chooses which to print and where; the texts live
// here, so that each has one home and the tests compare with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "c64/c64_clock.h"
#include "player/precise_run.h"

namespace converter {

// The error prefix and the texts after it, CR LF included.
inline constexpr std::string_view kErrorPrefix = " ERROR - ";  // after the status marker
inline constexpr std::string_view kNoMemoryMessage = "not enough conventional RAM !\r\n";
inline constexpr std::string_view kNoTuneMessage = "file not found/invalid music file !\r\n";
/// The precise renderer refused the run's plan (options outside their
/// ranges are refused when they are read, so this marks a broken rule).
inline constexpr std::string_view kPreciseSetupMessage = "precise renderer cannot be set up !\r\n";
inline constexpr std::string_view kInterpreterErrorMessage =
    "illegal instruction occured (6510-interpreter error) !\r\n";
/// The error line of output meant for standard output that could not be
/// written (the facts of --info, --help and --version; the sound for "-"
/// when standard output was closed at the start): the marker, the error
/// prefix, "unable to write to standard output (REASON) !" with the
/// system's text for `error_number`, and CR LF.
std::string standard_output_error_text(int error_number);
/// Why a tune from standard input is not read when standard input is a
/// terminal (a note before the error line "file not found/invalid music
/// file !", or the "error" of --info=json).
inline constexpr std::string_view kTerminalInputText =
    "standard input is a terminal: pipe a tune into korven or name its file";
/// The note before the open error when the WAV file would go to a
/// terminal.
inline constexpr std::string_view kTerminalOutputNote =
    " NOTE - standard output is a terminal, the WAV file is not written to it !\r\n";
/// The song-length database's error ending, and the texts of the notes
/// about what it could not give a tune (tune_notes.h puts the tune's name
/// around them); the notes with a number are made by the functions below.
inline constexpr std::string_view kNoSongLengthsMessage =
    "unable to read song-length database !\r\n";
inline constexpr std::string_view kTuneNotListedText =
    "tune not in the song-length database, playing the default time";
inline constexpr std::string_view kOnlyPsidListedText =
    "only PSID tunes are in the song-length database, playing the default time";
/// The text of the note of a song number beyond the tune's songs, and the
/// end of a successful run (the status marker leads the closing note's
/// second line).
inline constexpr std::string_view kSongTooLargeText =
    "specified song number is to large, playing default song";
inline constexpr std::string_view kClosingNoteStart = "\r\n";
inline constexpr std::string_view kClosingNoteText =
    " Please don't forget to give the credits whenever using a waveform created\r\n"
    "  by this application !\r\n";
inline constexpr std::string_view kKeyPrompt = "\r\n<<< press any key >>>\r\n";

/// The note of a tune from standard input on a terminal, marker and CR LF
/// included.
std::string terminal_input_note();

/// The note of a play time reduced to `seconds` by the 4 GiB rule, marker
/// and CR LF included.
std::string play_time_reduced_note(uint32_t seconds);
/// The note of a FLAC file's play time reduced to `seconds`, as its
/// sample count's 36 bits need.
std::string flac_play_time_reduced_note(uint32_t seconds);
/// The note of `count` malformed lines skipped in the song-length database.
std::string malformed_song_lengths_note(size_t count);
/// The text of the note of a song the database does not list.
std::string song_not_listed_text(unsigned song_number);
/// The line of a precise run naming its chips, their models and addresses,
/// and the clock ("SID chips    : 6581 at $D400, 8580 at $D420, PAL
/// clock"), marker and LF included.
std::string precise_chips_text(const player::PrecisePlan& plan);
/// The line after it naming the machine the songs run on ("Machine      :
/// complete C64, PAL (6569 video, 6526 CIAs)"), marker and LF included.
std::string machine_text(c64::VideoStandard standard);
/// Before the error line of a song of a run with several files: the text
/// of the note naming the song and the file that failed (its first file
/// when the song itself failed), "song 3 not written (x-03.wav)"; of a
/// stem that failed in a run of one song's stems, "stem not written
/// (x-voice2.wav)".
std::string song_failed_text(unsigned song_number, const std::string& file_name);
std::string stem_failed_text(const std::string& file_name);

/// With --all-songs, the line before each song's lines ("Song         : 3
/// of 11") and the line after the last song ("Songs        : 10 written, 1
/// failed"), marker and LF included.
std::string song_progress_text(unsigned song_number, unsigned song_count);
std::string songs_summary_text(unsigned written, unsigned failed);

}  // namespace converter
