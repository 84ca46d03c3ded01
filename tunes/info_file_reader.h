// The info-file readers: a tune described by a text info file (".SID",
// starting "MORVALE INFOFILE") or by the tool types of a PlaySID icon
// (".INF"), with its C64 data in a ".DAT" file beside it.
//
// Both descriptions give the same items in the same order: ADDRESS=, SONGS=,
// SPEED=, NAME=, AUTHOR=, COPYRIGHT= and an optional SIDSONG=YES. The two
// formats read their numbers differently on purpose, and stored files rely on
// the exact way they are read (an untested character still counts as a
// digit), so both readers keep those rules. Every read stops at the end of
// the file image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Compares `keyword` (upper case) with the text at `position`, turning each
/// text byte from 'a' (0x61) to 0x7F into upper case first. On a match moves
/// `position` past the keyword and returns true; a text that ends early does
/// not match.
bool match_keyword(std::span<const uint8_t> text, size_t& position, std::string_view keyword);

/// Moves `position` past any run of commas, blanks, CR, LF and zero bytes.
void skip_separators(std::span<const uint8_t> text, size_t& position);

/// The value an untested character has as a digit: (code - 0x30) as a signed
/// 8-bit number, less 7 when above 9, low 4 bits.
uint8_t untested_digit_value(uint8_t character);

/// Parses a text info file image into `info`. False on the first keyword that
/// is not where it must be.
bool parse_info_text(std::span<const uint8_t> file, TuneInfo& info);

/// Parses a PlaySID icon image into `info`: finds the "SID:PLAYSID" default
/// tool within the first 2048 bytes and reads the tool types after it.
bool parse_playsid_icon(std::span<const uint8_t> file, TuneInfo& info);

/// The pair loaders: ".SID" or ".INF" description, then ".DAT" data.
bool load_sid_pair(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read);
bool load_inf_pair(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read);

}  // namespace tunes
