// The facts of --info: from a PSID or RSID header as read_psid_header reads
// it, or from the tune information of the other forms.
#include "tunes/tune_facts.h"

#include <algorithm>
#include <cstddef>

#include "tunes/psid_header.h"
#include "tunes/tune_file.h"

namespace tunes {
namespace {

/// A further chip of the header: its address when the byte names one, with
/// the model of its slot.
std::optional<ExtraSid> extra_sid(uint16_t address, c64::TuneSidModel model) {
  if (address == 0) return std::nullopt;
  return ExtraSid{address, model};
}

}  // namespace

std::optional<TuneFacts> psid_tune_facts(std::span<const uint8_t> file) {
  const std::optional<PsidHeader> header = read_psid_header(file);
  if (!header) return std::nullopt;
  TuneFacts facts;
  facts.form = header->magic == PsidMagic::kRsid ? TuneForm::kRsid : TuneForm::kPsid;
  facts.header_version = header->version;

  // Both values are copies because take_load_address changes them. With a stored load address of
  // 0, data offset $7C and the bytes 00 10 there, the tune loads at $1000 and its data starts at
  // $7E, so data_length leaves out the address word.
  uint16_t data_start = header->data_offset;
  facts.load_address = header->load_address;
  if (!take_load_address(file, facts.load_address, data_start)) return std::nullopt;
  // A tune image is at most a few megabytes; the count stops at 32 bits.
  facts.data_length = static_cast<uint32_t>(
      std::min<size_t>(data_start < file.size() ? file.size() - data_start : 0, UINT32_MAX));
  facts.init_address = header->init_address;
  facts.play_address = header->play_address;
  facts.song_count = psid_songs_played(header->songs);
  // A header stating 300 songs gives a song_count of 256 and keeps 300 here; a count within range
  // leaves this field empty.
  if (facts.song_count != header->songs) facts.stated_song_count = header->songs;
  facts.start_song = static_cast<uint16_t>(psid_start_song_index(header->start_song) + 1);
  // The counter needs 16 bits: song_count can be 256, which a uint8_t never reaches. The cast
  // loses nothing, as the last index is 255.
  for (uint16_t song = 0; song < facts.song_count; ++song) {
    facts.song_pacing.push_back(song_speed_bit(header->speed, static_cast<uint8_t>(song))
                                    ? Pacing::kTimer
                                    : Pacing::kVideo);
  }
  facts.title = header->title;
  facts.author = header->author;
  facts.released = header->released;

  // A version 1 header leaves flags empty, which differs from flags that are present but hold
  // unknown values.
  if (facts.header_version >= 2) {
    facts.mus_data = header->mus_data;
    const c64::TuneHardware& hardware = header->hardware;
    PsidFlags flags;
    flags.clock = hardware.clock;
    flags.sid_model = hardware.sid_models[0];
    flags.start_page = header->start_page;
    flags.page_length = header->page_length;
    // Slot 0 of sid_models is the first chip, so the model index runs one ahead of the index into
    // extra_sid_addresses.
    if (facts.header_version >= 3) {
      flags.second_sid = extra_sid(hardware.extra_sid_addresses[0], hardware.sid_models[1]);
    }
    if (facts.header_version >= 4) {
      flags.third_sid = extra_sid(hardware.extra_sid_addresses[1], hardware.sid_models[2]);
    }
    facts.flags = flags;
  }
  return facts;
}
TuneFacts loaded_tune_facts(const TuneInfo& info) {
  if (info.form == TuneForm::kPsid || info.form == TuneForm::kRsid) {
    // The header is read again from the kept file bytes; should that yield nothing, the tune
    // information below serves instead.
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
  // The tune information counts the start song from 0, the facts from 1.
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
  // Without data there is no last byte; at load address 0 the subtraction below would wrap to a
  // huge value.
  if (facts.data_length == 0) return std::nullopt;
  // Widened before adding, so the sum cannot wrap: 2 bytes at $FFFF end at $10000.
  return uint64_t{facts.load_address} + facts.data_length - 1;
}

}  // namespace tunes
