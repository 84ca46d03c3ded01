// The header of a PSID or RSID file, read once: the magic, the version,
// every field of every version by its offset, the three texts, and the
// flags word decoded into named values (the .MUS data bit, bit 1 in the
// meaning of the file's magic, the clock, each chip's model) beside the
// further chips' addresses. The PSID loader (psid_reader.h), the loader
// chain's RSID test (tune_loader.h) and the facts of --info
// (tune_facts.h) all read a header through read_psid_header.
//
// Layout (words big-endian): $00 magic "PSID" or "RSID", $04 version,
// $06 data offset, $08 load address, $0A init, $0C play, $0E songs, $10
// start song, $12 speed (32 bits), $16, $36, $56 the texts (32 bytes
// each); from version 2: $76 flags, $78 start page, $79 page length; from
// version 3: $7A the second SID's address byte; version 4: $7B the third's.
// A version 1 header is $76 bytes long, a later one $7C.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "c64/tune_hardware.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Header lengths: version 1, and versions 2 to 4.
inline constexpr uint32_t kPsidHeaderLengthV1 = 0x76;
inline constexpr uint32_t kPsidHeaderLengthV2 = 0x7C;
/// Bytes of each text field.
inline constexpr size_t kPsidTextLength = 32;

/// Where each field lies.
namespace psid_offset {
inline constexpr size_t kMagic = 0x00;
inline constexpr size_t kVersion = 0x04;
inline constexpr size_t kDataOffset = 0x06;
inline constexpr size_t kLoadAddress = 0x08;
inline constexpr size_t kInitAddress = 0x0A;
inline constexpr size_t kPlayAddress = 0x0C;
inline constexpr size_t kSongs = 0x0E;
inline constexpr size_t kStartSong = 0x10;
inline constexpr size_t kSpeed = 0x12;
inline constexpr size_t kTitle = 0x16;
inline constexpr size_t kAuthor = 0x36;
inline constexpr size_t kReleased = 0x56;
inline constexpr size_t kFlags = 0x76;
inline constexpr size_t kStartPage = 0x78;
inline constexpr size_t kPageLength = 0x79;
inline constexpr size_t kSecondSidAddress = 0x7A;
inline constexpr size_t kThirdSidAddress = 0x7B;
}  // namespace psid_offset

/// The fields of the flags word (version 2 on): two single bits, then the
/// two-bit clock and model fields by their lowest bit.
namespace psid_flag {
inline constexpr uint16_t kMusData = 0x0001;
/// PSID: PlaySID-specific, the tune plays the sample voice; RSID: C64
/// BASIC, the tune has a BASIC program to run.
inline constexpr uint16_t kSampleVoiceOrBasic = 0x0002;
inline constexpr unsigned kClockShift = 2;
inline constexpr unsigned kFirstModelShift = 4;
inline constexpr unsigned kSecondModelShift = 6;
inline constexpr unsigned kThirdModelShift = 8;
}  // namespace psid_flag

/// Which of the two formats a file is.
enum class PsidMagic : uint8_t {
  kPsid,  ///< "PSID": the player provides the environment
  kRsid,  ///< "RSID": the tune needs a complete C64
};

/// A header as read_psid_header leaves it. Fields a version lacks hold 0
/// (and the hardware names nothing).
struct PsidHeader {
  PsidMagic magic = PsidMagic::kPsid;
  uint16_t version = 0;
  uint16_t data_offset = 0;
  /// As stored: 0 means the data begins with its own load address
  /// (take_load_address, tune_file.h).
  uint16_t load_address = 0;
  uint16_t init_address = 0;  ///< 0: init at the load address
  uint16_t play_address = 0;  ///< 0: play through the interrupt the init sets
  /// As stated: the count (psid_songs_played gives the songs played) and
  /// the start song counted from 1 (0 meaning the first).
  uint16_t songs = 0;
  uint16_t start_song = 0;
  /// The 32-bit speed field: one bit per song, song 1 in bit 0 of its last
  /// byte (song_speed_bit).
  SpeedFlags speed{};
  /// The texts as stored (Windows-1252 bytes), each up to its first zero.
  std::string title;
  std::string author;
  std::string released;

  /// Version 2 on: the flags word as stored, and its fields.
  uint16_t flags = 0;
  bool mus_data = false;
  /// Bit 1 of a PSID file: PlaySID-specific, it plays the sample voice.
  bool sample_voice = false;
  /// Bit 1 of an RSID file: C64 BASIC, it has a BASIC program to run.
  bool basic_program = false;
  /// The clock and the models of the chips the version has room for, and
  /// the further chips' addresses (version 3 on: the second, version 4:
  /// the third).
  c64::TuneHardware hardware{};
  /// Free memory for relocation, in pages.
  uint8_t start_page = 0;
  uint8_t page_length = 0;
  /// Version 3 on, version 4: the further chips' address bytes as stored
  /// ($xy names $Dxy0; 0 none).
  uint8_t second_sid_byte = 0;
  uint8_t third_sid_byte = 0;
};

/// The magic of a file image: "PSID" or "RSID", each byte from $61 to $7F
/// taken as the upper-case letter $20 below it; nothing for any other first
/// four bytes or an image shorter than four.
std::optional<PsidMagic> psid_magic(std::span<const uint8_t> file);

/// The header of the file image `file`; nothing when the magic is neither
/// (psid_magic) or the image is shorter than its version's header.
std::optional<PsidHeader> read_psid_header(std::span<const uint8_t> file);

/// Whether the file image is an RSID file whose header gives it a C64
/// BASIC part (basic_program), which only a BASIC interpreter could start.
bool has_basic_part(std::span<const uint8_t> file);

}  // namespace tunes
