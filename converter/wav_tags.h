// The tagged form of a WAV file (--tags): the tune's title, author and
// release text in the trailing LIST/INFO chunk beside the converter's
// identification, laid out as RIFF requires.
//
// File layout, D sample bytes:
//   header (44) | samples (D) | pad (D odd: 1, else 0) | LIST/INFO chunk
// The data chunk's size is D; the pad byte after an odd D belongs to no
// chunk's size but is counted in the RIFF size, like every byte after the
// first 8. The LIST/INFO chunk holds, in this order:
//   ISFT  the 53-character identification and two zero bytes (size 55), pad
//   INAM  the title
//   IART  the author
//   ICRD  the year the release text begins with, when it begins with one
//   ICOP  the whole release text ("1987 Thalamus"): the field the PSID
//         format first called the copyright, so nothing of it is lost
// Each text is UTF-8 with a terminating zero byte, and every subchunk is
// padded with a zero byte to an even length. A tag whose text is empty is
// left out.
//
// The designed (untagged) file has no pad byte after odd data and its
// 75-byte chunk ends without one; the same layout function describes both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

/// Longest text a tag keeps, in bytes before its zero byte; a longer text
/// is cut at the last whole UTF-8 character that fits.
inline constexpr size_t kLongestTagText = 255;

/// The texts a tagged file carries, in UTF-8 (tunes::tune_text_to_utf8 of
/// the tune's stored texts). A text ends at its first zero byte.
struct WavTags {
  std::string title;     ///< INAM
  std::string author;    ///< IART
  std::string released;  ///< ICOP, and its leading year as ICRD
};

/// The year ICRD gets from a release text: its first four characters when
/// they are digits and no digit follows ("1987 Thalamus", "1987-88 Firebird"
/// give "1987"); empty otherwise ("19??", "<?>", "12345").
std::string_view release_year(std::string_view released);

/// The complete LIST/INFO chunk of a tagged file: its 8-byte chunk header,
/// "INFO" and the subchunks, an even number of bytes.
std::vector<uint8_t> tagged_info_chunk(const WavTags& tags);

/// Whether a pad byte follows an odd number of sample bytes.
enum class OddDataPad {
  kOmitted,  ///< the designed file
  kWritten,  ///< the tagged file
};

/// The sizes of a WAV file: written into its header, checked against the
/// 4 GiB rule before the first byte is written.
struct WavLayout {
  uint32_t data_size = 0;  ///< sample bytes: the data chunk's size field
  uint32_t data_pad = 0;   ///< 0 or 1 bytes between the samples and the last chunk
  uint32_t riff_size = 0;  ///< the RIFF chunk's size field: file_size - 8
  uint32_t file_size = 0;  ///< every byte of the file
};

/// The layout of a file of `data_size` sample bytes followed by a chunk of
/// `trailing_chunk_size` bytes (the designed 75, or tagged_info_chunk's
/// size); nothing when the file would exceed 4 GiB - 1 byte.
std::optional<WavLayout> wav_layout(uint64_t data_size, uint64_t trailing_chunk_size,
                                    OddDataPad pad);

/// The 44-byte PCM header of a file with `layout`: little-endian fields,
/// block alignment channels x bits / 8, bytes per second that times the
/// frame rate.
std::array<uint8_t, 44> wav_header(const WavLayout& layout, uint16_t channels,
                                   uint32_t frames_per_second, uint16_t bits_per_sample);

}  // namespace converter
