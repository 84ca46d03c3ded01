// What the loaders learn about a tune: the tune information record that the
// loader chain (tune_loader.h) fills and the driver reads, and the rule that
// gives each song its speed bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "c64/tune_hardware.h"

namespace tunes {

/// Longest texts a tune description keeps; longer ones are cut.
inline constexpr size_t kTuneNameMax = 72;
inline constexpr size_t kTuneAuthorMax = 70;
inline constexpr size_t kTuneCopyrightMax = 67;

/// One speed bit per song as a big-endian bit field of `length` bytes in the
/// first `length` bytes of `bytes`: bit 0 of bytes[length - 1] is song index
/// 0, bit 0 of bytes[length - 2] song index 8. A set bit paces the song's play
/// calls by the CIA timer, a clear one by the video frame.
struct SpeedFlags {
  uint8_t length = 0;
  std::array<uint8_t, 32> bytes{};
};

/// How a tune came.
enum class TuneForm {
  kPsid,         ///< a PSID file
  kRsid,         ///< an RSID file (taken only for the complete C64: LoadOptions)
  kInfoText,     ///< a text info file NAME.SID with its data file
  kPlaySidIcon,  ///< a PlaySID icon file NAME.INF with its data file
  kMus,          ///< .MUS music for the built-in player
};

/// What the loader chain takes beyond the forms every run plays.
struct LoadOptions {
  /// RSID files too, wherever a PSID file is taken (plain or crunched, by
  /// name or from standard input): a run on the complete C64 plays them.
  /// Without it an RSID file is no tune a loader takes, and the diagnosis
  /// says so (tune_diagnosis.h).
  bool rsid = false;
};

/// What the C64 data of a tune is: the .MUS flag of the tune information.
enum class DataKind : uint8_t {
  kProgram = 0,   ///< a 6510 program with its own init and play routines
  kMusMusic = 1,  ///< .MUS music data, played by the built-in player
};

/// The tune information record: filled once by the loader chain, read by the
/// driver and the render step (which may replace start_song).
struct TuneInfo {
  /// PSID files of version 2 and later: the clock, the chips' models and
  /// the further chips' addresses the header names; nothing for version 1
  /// and the other forms.
  c64::TuneHardware hardware{};
  uint16_t load_address = 0;  ///< 0 while parsing: the data supplies it
  uint16_t init_address = 0;  ///< 0: init at load_address
  uint16_t play_address = 0;  ///< 0: play through the IRQ vector
  /// The songs: PSID files 1 to kMostPsidSongs (psid_songs_played); text
  /// info files as their count reads, modulo 256, 0 included.
  uint16_t song_count = 0;
  uint8_t start_song = 0;  ///< counted from 0
  /// PSID files whose header states a count of songs outside 1 to
  /// kMostPsidSongs: the count as stated (song_count holds what is
  /// played); nothing otherwise.
  std::optional<uint16_t> stated_song_count;
  SpeedFlags speed_flags;
  uint16_t data_offset = 0;                 ///< where the C64 data starts in the file image
  DataKind data_kind = DataKind::kProgram;  ///< kMusMusic: needs the built-in player
  uint32_t file_length = 0;                 ///< data file length after decrunching
  uint32_t data_length = 0;                 ///< file_length - data_offset
  std::string tune_name;                    ///< at most kTuneNameMax characters
  std::string tune_author;                  ///< at most kTuneAuthorMax characters
  std::string tune_copyright;               ///< at most kTuneCopyrightMax characters
  /// The form of the loader that took the tune.
  TuneForm form = TuneForm::kPsid;
  /// The data file was PP20-crunched.
  bool crunched = false;
  /// Info and icon files: the path of the data file read; else empty.
  std::string data_file;
  /// PSID files: the whole file as stored (decrunched), for its digest and
  /// the header fields beyond these; else empty.
  std::vector<uint8_t> psid_file;
};

/// The most songs a PSID header can give: its count of songs is a word,
/// 1 to 256 by the format.
inline constexpr uint16_t kMostPsidSongs = 256;

/// The songs a tune whose PSID header states `stated` songs plays: the
/// count itself from 1 to kMostPsidSongs, 1 for a count of 0 (below the
/// format's least) and kMostPsidSongs for a larger one.
uint16_t psid_songs_played(uint16_t stated);

/// The index (from 0) of the song numbered `number` (from 1), as a song
/// number of the command line is taken: (number - 1) modulo 256, so that
/// 256 is the last of 256 songs and 257 the first.
uint8_t song_index_of_number(uint16_t number);

/// The index of the start song of a PSID header whose start-song word is
/// `start_song` (counted from 1): 0 for 0, which means the first song;
/// else song_index_of_number. Above the count of songs it is kept, and
/// the tune's init routine gets it as it stands.
uint8_t psid_start_song_index(uint16_t start_song);

/// The speed bit of song `song_index`: bit (s mod 8) of byte
/// (length - 1 - s div 8). A song beyond the field takes the bit of the last
/// song the field has; an empty field gives false.
bool song_speed_bit(const SpeedFlags& flags, uint8_t song_index);
/// The same of the tune's speed field.
inline bool song_speed_bit(const TuneInfo& info, uint8_t song_index) {
  return song_speed_bit(info.speed_flags, song_index);
}

}  // namespace tunes
