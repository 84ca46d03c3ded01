// What the loaders learn about a tune, the names its files go by, and the
// loader chain that fills both the tune information and the C64 memory.
//
// A tune comes as a PSID file, as a text info file (.SID) or a PlaySID icon
// (.INF) beside a raw data file (.DAT), or as .MUS music. load_tune tries the
// loaders in a fixed order; each one reads its files whole into the C64
// memory, decrunches PP20 data in place, and moves the C64 data to its load
// address with zeros everywhere else. The driver reads TuneInfo afterwards
// and changes only start_song.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"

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

/// The tune information record: filled once by the loader chain, read by the
/// driver and the render step (which may replace start_song).
struct TuneInfo {
  uint16_t load_address = 0;  ///< 0 while parsing: the data supplies it
  uint16_t init_address = 0;  ///< 0: init at load_address
  uint16_t play_address = 0;  ///< 0: play through the IRQ vector
  uint8_t song_count = 0;
  uint8_t start_song = 0;  ///< counted from 0
  SpeedFlags speed_flags;
  uint16_t data_offset = 0;    ///< where the C64 data starts in the file image
  uint16_t mus_data = 0;       ///< 1: .MUS music data, needs the built-in player
  uint32_t file_length = 0;    ///< data file length after decrunching
  uint32_t data_length = 0;    ///< file_length - data_offset
  std::string tune_name;       ///< at most kTuneNameMax characters
  std::string tune_author;     ///< at most kTuneAuthorMax characters
  std::string tune_copyright;  ///< at most kTuneCopyrightMax characters
};

/// The name the user typed and the name of the file currently tried. Derived
/// names (".DAT", ".SID", ".INF" put at the extension position) are looked up
/// exactly and then ignoring case; the typed name is used exactly.
struct TuneFileName {
  std::string typed;              ///< the name as typed
  size_t name_part = 0;           ///< index of the name after the last '/'
  size_t extension_position = 0;  ///< index of the extension's '.' (or the end)
  std::string current;            ///< the file to read next
  bool derived = false;           ///< `current` was made by set_extension
};

/// Index where the file's own name begins: after the last '/' (0 when none).
size_t find_name_part(std::string_view name);

/// Index of the extension's dot: the last '.' of the name part that is not
/// its first character; the end of the name when there is none.
size_t find_extension_position(std::string_view name, size_t name_part);

/// A TuneFileName for a typed name, with both positions found; `current` is
/// the typed name.
TuneFileName make_tune_file_name(std::string typed);

/// Makes `current` the typed name cut at the extension position followed by
/// `extension` (".DAT", ".SID" or ".INF"), a derived name.
void set_extension(TuneFileName& name, std::string_view extension);

/// Makes `current` the typed name itself, used exactly.
void use_typed_name(TuneFileName& name);

/// True when the four characters at the extension position of the typed name
/// are exactly ".MUS" (case matters).
bool has_mus_extension(const TuneFileName& name);

/// Runs the loader chain: .MUS (typed name), PSID (.DAT), text info file
/// (.SID + .DAT), PlaySID icon (.INF + .DAT), and at last the typed name as a
/// PSID file. `files_read` is emptied first and then gets the identity of
/// every file that was opened and read, so the caller can refuse to write
/// over an input. False when no loader took the tune; nothing is printed and
/// no file is written.
bool load_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
               platform::FileSystem& files, std::vector<platform::FileInfo>& files_read);

/// The speed bit of song `song_index`: bit (s mod 8) of byte
/// (length - 1 - s div 8). A song beyond the field takes the bit of the last
/// song the field has; an empty field gives false.
bool song_speed_bit(const TuneInfo& info, uint8_t song_index);

}  // namespace tunes
