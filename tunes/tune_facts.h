// What --info shows about a tune: the facts the loaders find, kept as they
// are stored, for the report to present.
//
// psid_tune_facts reads them from a PSID (or RSID) file's bytes, taking the
// header fields the loader needs and those it ignores (the flags, the
// relocation pages, the second and third SID). The facts of the other forms
// (text info and icon files, .MUS music) are filled from what their loaders
// found. The song count and the start song are read as the loader reads
// them (words, the count kept within 1 to 256, a start song of 0 is song
// 1), so that the facts name the songs a conversion plays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "c64/tune_hardware.h"
#include "tunes/tune_info.h"

namespace tunes {

/// What paces a song's play calls.
enum class Pacing {
  kVideo,  ///< the video frame (speed bit clear)
  kTimer,  ///< the CIA timer (speed bit set)
};

/// A second or third SID chip of a PSID v3/v4 header.
struct ExtraSid {
  uint16_t address = 0;  ///< $Dxy0 from the header byte $xy
  c64::TuneSidModel model = c64::TuneSidModel::kUnknown;
};

/// The fields of a PSID header of version 2 or later beyond the first
/// version's.
struct PsidFlags {
  c64::TuneClock clock = c64::TuneClock::kUnknown;
  c64::TuneSidModel sid_model = c64::TuneSidModel::kUnknown;  ///< the first chip's
  uint8_t start_page = 0;  ///< free memory for relocation, in pages
  uint8_t page_length = 0;
  /// Present only from version 3 (second) and 4 (third) on, and only for a
  /// valid address byte (c64::extra_sid_address): even, $42-$7E or $E0-$FE
  /// ($D420-$D7E0, $DE00-$DFE0).
  std::optional<ExtraSid> second_sid;
  std::optional<ExtraSid> third_sid;
};

/// The facts of one tune: written by psid_tune_facts (or from a loader's
/// tune information), read by the report.
struct TuneFacts {
  TuneForm form = TuneForm::kPsid;
  uint16_t header_version = 0;  ///< PSID and RSID: the header's version; else 0
  std::string data_file;        ///< info and icon files: the data file's name; else empty
  bool crunched = false;        ///< the data file was PP20-crunched
  std::string title;            ///< the texts as stored: Windows-1252 bytes
  std::string author;
  std::string released;
  uint16_t song_count = 0;
  uint16_t start_song = 1;  ///< counted from 1
  /// A PSID or RSID header's count of songs outside 1 to 256, as stated
  /// (song_count holds the count played); nothing otherwise.
  std::optional<uint16_t> stated_song_count;
  std::vector<Pacing> song_pacing;  ///< one per song, song 1 first
  uint16_t load_address = 0;
  uint16_t init_address = 0;       ///< 0: init at the load address
  uint16_t play_address = 0;       ///< 0: play through the IRQ vector the init routine sets
  uint32_t data_length = 0;        ///< bytes of C64 data
  bool mus_data = false;           ///< the data is .MUS music for the built-in player
  std::optional<PsidFlags> flags;  ///< PSID and RSID headers of version 2 or later
};

/// The facts of a PSID or RSID file image (decrunched; `crunched` is left
/// false for the caller to set), from its header as the loader reads it
/// (read_psid_header). Nothing when the magic is neither "PSID" nor "RSID",
/// the image is shorter than its version's header, or a load address to be
/// taken from the data lies outside it. A data offset beyond the image
/// gives no data.
std::optional<TuneFacts> psid_tune_facts(std::span<const uint8_t> file);

/// The facts of a tune the loader chain took: from its PSID file's header
/// (psid_tune_facts, with the crunched flag) or, for the other forms, from
/// the tune information.
TuneFacts loaded_tune_facts(const TuneInfo& info);

/// The last address the data fills, load_address + data_length - 1 (beyond
/// $FFFF when the data does not fit); nothing without data.
std::optional<uint64_t> data_end_address(const TuneFacts& facts);

}  // namespace tunes
