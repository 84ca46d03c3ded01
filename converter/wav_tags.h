// The tags of a song (--tags) and the tagged form of a WAV file: the tune's
// title, author and release text and the song's number in the LIST/INFO
// chunk beside the converter's identification, laid out as RIFF requires.
// The FLAC writer takes the same tags as Vorbis comments.
//
// File layout, D sample bytes:
//   RIFF and fmt chunks (36) | LIST/INFO chunk | data chunk (8 + D) |
//   pad (D odd: 1, else 0)
// The information chunk comes before the samples, so that a reader of a
// stream finds it. The data chunk's size is D; the pad byte after an odd D
// belongs to no chunk's size but is counted in the RIFF size, like every
// byte after the first 8. The LIST/INFO chunk holds, in this order:
//   ISFT  the 53-character identification and two zero bytes (size 55), pad
//   INAM  the title ("Commando (3/11)" for song 3 of a tune of 11 songs)
//   IART  the author
//   ICRD  the year the release text begins with, when it begins with one
//   ICOP  the whole release text ("1987 Thalamus"): the field the PSID
//         format first called the copyright, so nothing of it is lost
//   ITRK  the song and the number of songs ("3/11"), for a tune of several
// Each text is UTF-8 with a terminating zero byte, and every subchunk is
// padded with a zero byte to an even length. A tag whose text is empty is
// left out.
//
// The designed (untagged) file has its 75-byte chunk after the samples, no
// pad byte after odd data and none after the chunk; the same layout
// function gives the sizes of both.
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

/// The tags a file of one song carries, in UTF-8 (tunes::tune_text_to_utf8
/// of the tune's stored texts); song_tags makes them. A text ends at its
/// first zero byte.
struct SongTags {
  std::string title;     ///< INAM, TITLE
  std::string author;    ///< IART, ARTIST
  std::string released;  ///< ICOP, COPYRIGHT, and its leading year as ICRD, DATE
  /// The song (from 1) and the songs of the tune; 0 for a tune of one song,
  /// which gets no track tags. ITRK, TRACKNUMBER and TRACKTOTAL.
  uint16_t track = 0;
  uint16_t track_count = 0;
};

/// The tags of song `song_number` of a tune of `song_count` songs: the
/// texts as they are for a tune of one song; for a tune of several, the
/// track and count and the title followed by " (N/M)", so that the songs'
/// titles differ ("(N/M)" alone for an untitled tune; a long title is cut
/// so that the number stays).
SongTags song_tags(std::string_view title, std::string_view author, std::string_view released,
                   uint16_t song_number, uint16_t song_count);

/// A tag's text as a tagged file keeps it: up to its first zero byte, cut
/// to kLongestTagText bytes at the last whole UTF-8 character that fits.
std::string_view tag_text(std::string_view text);

/// The track tag's text: "3/11"; empty for a tune of one song.
std::string track_text(const SongTags& tags);

/// The year ICRD gets from a release text: its first four characters when
/// they are digits and no digit follows ("1987 Thalamus", "1987-88 Firebird"
/// give "1987"); empty otherwise ("19??", "<?>", "12345").
std::string_view release_year(std::string_view released);

/// The complete LIST/INFO chunk of a tagged file: its 8-byte chunk header,
/// "INFO" and the subchunks, an even number of bytes.
std::vector<uint8_t> tagged_info_chunk(const SongTags& tags);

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

/// The layout of a file of `data_size` sample bytes and an information
/// chunk of `info_chunk_size` bytes (the designed 75, or tagged_info_chunk's
/// size); nothing when the file would exceed 4 GiB - 1 byte.
std::optional<WavLayout> wav_layout(uint64_t data_size, uint64_t info_chunk_size, OddDataPad pad);

/// The 44-byte PCM header of a file with `layout`: little-endian fields,
/// block alignment channels x bits / 8, bytes per second that times the
/// frame rate.
std::array<uint8_t, 44> wav_header(const WavLayout& layout, uint16_t channels,
                                   uint32_t frames_per_second, uint16_t bits_per_sample);

}  // namespace converter
