// Reading the facts of a PSID header: every field by its offset, each read
// after the length it needs has been checked.
#include "tunes/tune_facts.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tunes {
namespace {

constexpr size_t kHeaderLengthV1 = 0x76;
constexpr size_t kHeaderLengthV2 = 0x7C;
constexpr size_t kTextFieldLength = 32;
/// Songs whose speed bit the 32-bit field holds; later songs take the last
/// one's.
constexpr uint16_t kSongsWithSpeedBit = 32;

uint16_t big_endian_word(std::span<const uint8_t> file, size_t offset) {
  return static_cast<uint16_t>((file[offset] << 8) | file[offset + 1]);
}

/// "PSID" or "RSID", each byte from 'a' (up to 0x7F) taken as upper case.
std::optional<TuneForm> header_form(std::span<const uint8_t> file) {
  char magic[4];
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = file[i];
    if (c >= 0x61 && c <= 0x7F) c = static_cast<uint8_t>(c - 0x20);
    magic[i] = static_cast<char>(c);
  }
  const std::string_view text(magic, 4);
  if (text == "PSID") return TuneForm::kPsid;
  if (text == "RSID") return TuneForm::kRsid;
  return std::nullopt;
}

/// A 32-byte text field up to its first zero byte.
std::string header_text(std::span<const uint8_t> file, size_t offset) {
  std::string text;
  for (size_t i = 0; i < kTextFieldLength && file[offset + i] != 0; ++i) {
    text.push_back(static_cast<char>(file[offset + i]));
  }
  return text;
}

/// Song `index` (from 0): bit (index mod 8) of byte 3 - index div 8 of the
/// big-endian field at 0x12.
Pacing song_pacing(std::span<const uint8_t> file, uint16_t index) {
  if (index >= kSongsWithSpeedBit) index = kSongsWithSpeedBit - 1;
  const uint8_t byte = file[0x12 + 3 - index / 8];
  return ((byte >> (index % 8)) & 1) != 0 ? Pacing::kTimer : Pacing::kVideo;
}

SidModel sid_model(uint16_t flags, unsigned shift) {
  return static_cast<SidModel>((flags >> shift) & 3);
}

/// The chip at $Dxy0 for a valid address byte $xy.
std::optional<ExtraSid> extra_sid(uint8_t address_byte, SidModel model) {
  const bool even = address_byte % 2 == 0;
  const bool in_range = (address_byte >= 0x42 && address_byte <= 0x7E) || address_byte >= 0xE0;
  if (!even || !in_range) return std::nullopt;
  return ExtraSid{static_cast<uint16_t>(0xD000 | (address_byte << 4)), model};
}

}  // namespace

std::optional<TuneFacts> psid_tune_facts(std::span<const uint8_t> file) {
  if (file.size() < kHeaderLengthV1) return std::nullopt;
  const std::optional<TuneForm> form = header_form(file);
  if (!form) return std::nullopt;
  TuneFacts facts;
  facts.form = *form;
  facts.header_version = big_endian_word(file, 0x04);
  if (facts.header_version >= 2 && file.size() < kHeaderLengthV2) return std::nullopt;

  size_t data_start = big_endian_word(file, 0x06);
  facts.load_address = big_endian_word(file, 0x08);
  if (facts.load_address == 0) {
    // The data begins with its own load address, little-endian.
    if (data_start + 2 > file.size() || data_start + 2 > 0xFFFF) return std::nullopt;
    facts.load_address = static_cast<uint16_t>(file[data_start] | (file[data_start + 1] << 8));
    data_start += 2;
  }
  // A tune image is at most a few megabytes; the count stops at 32 bits.
  facts.data_length = static_cast<uint32_t>(
      std::min<size_t>(data_start < file.size() ? file.size() - data_start : 0, UINT32_MAX));
  facts.init_address = big_endian_word(file, 0x0A);
  facts.play_address = big_endian_word(file, 0x0C);
  const uint16_t stated_songs = big_endian_word(file, 0x0E);
  facts.song_count = psid_songs_played(stated_songs);
  if (facts.song_count != stated_songs) facts.stated_song_count = stated_songs;
  facts.start_song = static_cast<uint16_t>(psid_start_song_index(big_endian_word(file, 0x10)) + 1);
  for (uint16_t song = 0; song < facts.song_count; ++song) {
    facts.song_pacing.push_back(song_pacing(file, song));
  }
  facts.title = header_text(file, 0x16);
  facts.author = header_text(file, 0x36);
  facts.released = header_text(file, 0x56);

  if (facts.header_version >= 2) {
    const uint16_t flags_word = big_endian_word(file, 0x76);
    facts.mus_data = (flags_word & 1) != 0;
    PsidFlags flags;
    flags.clock = static_cast<VideoClock>((flags_word >> 2) & 3);
    flags.sid_model = sid_model(flags_word, 4);
    flags.start_page = file[0x78];
    flags.page_length = file[0x79];
    if (facts.header_version >= 3)
      flags.second_sid = extra_sid(file[0x7A], sid_model(flags_word, 6));
    if (facts.header_version >= 4)
      flags.third_sid = extra_sid(file[0x7B], sid_model(flags_word, 8));
    facts.flags = flags;
  }
  return facts;
}

TuneFacts loaded_tune_facts(const TuneInfo& info) {
  if (info.form == TuneForm::kPsid || info.form == TuneForm::kRsid) {
    if (std::optional<TuneFacts> facts = psid_tune_facts(info.psid_file)) {
      facts->crunched = info.crunched;
      return *facts;
    }
  }
  TuneFacts facts;
  facts.form = info.form;
  facts.data_file = info.data_file;
  facts.crunched = info.crunched;
  facts.title = info.tune_name;
  facts.author = info.tune_author;
  facts.released = info.tune_copyright;
  facts.song_count = info.song_count;
  facts.start_song = static_cast<uint16_t>(info.start_song + 1);
  for (uint16_t song = 0; song < info.song_count; ++song) {
    facts.song_pacing.push_back(song_speed_bit(info, static_cast<uint8_t>(song)) ? Pacing::kTimer
                                                                                 : Pacing::kVideo);
  }
  facts.load_address = info.load_address;
  facts.init_address = info.init_address;
  facts.play_address = info.play_address;
  facts.data_length = info.data_length;
  facts.mus_data = info.data_kind == DataKind::kMusMusic;
  return facts;
}

std::optional<uint64_t> data_end_address(const TuneFacts& facts) {
  if (facts.data_length == 0) return std::nullopt;
  return uint64_t{facts.load_address} + facts.data_length - 1;
}

}  // namespace tunes
