// Reading a PSID header: each field after the length it needs has been
// checked.
#include "tunes/psid_header.h"

#include <algorithm>
#include <string_view>

#include "c64/sid_map.h"
#include "platform/byte_order.h"

namespace tunes {

namespace {

/// A text field up to its first zero byte.
std::string header_text(std::span<const uint8_t> file, size_t offset) {
  const auto field = file.subspan(offset, kPsidTextLength);
  // A text that fills all 32 bytes has no zero byte; the search then stops at the field's end and
  // the whole field is taken.
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

// `shift` is the lowest bit of a two-bit field, so the mask leaves 0 to 3: flags 0x0024 with shift
// 4 give 2.
c64::TuneSidModel model_field(uint16_t flags, unsigned shift) {
  return static_cast<c64::TuneSidModel>((flags >> shift) & 3u);
}

}  // namespace

std::optional<PsidMagic> psid_magic(std::span<const uint8_t> file) {
  if (file.size() < 4) return std::nullopt;
  char magic[4];
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = file[psid_offset::kMagic + i];
    if (c >= 0x61 && c <= 0x7F) c = static_cast<uint8_t>(c - 0x20);
    magic[i] = static_cast<char>(c);
  }
  const std::string_view text(magic, 4);
  if (text == "PSID") return PsidMagic::kPsid;
  if (text == "RSID") return PsidMagic::kRsid;
  return std::nullopt;
}

std::optional<PsidHeader> read_psid_header(std::span<const uint8_t> file) {
  const std::optional<PsidMagic> magic = psid_magic(file);
  // This check covers every version 1 field read below: the last text starts at 0x56 and its 32
  // bytes end at 0x76.
  if (!magic || file.size() < kPsidHeaderLengthV1) return std::nullopt;
  PsidHeader header;
  header.magic = *magic;
  header.version = platform::read_be16(file, psid_offset::kVersion);
  // Versions above 4 pass as well and are read with the version 4 fields.
  if (header.version >= 2 && file.size() < kPsidHeaderLengthV2) return std::nullopt;

  header.data_offset = platform::read_be16(file, psid_offset::kDataOffset);
  header.load_address = platform::read_be16(file, psid_offset::kLoadAddress);
  header.init_address = platform::read_be16(file, psid_offset::kInitAddress);
  header.play_address = platform::read_be16(file, psid_offset::kPlayAddress);
  header.songs = platform::read_be16(file, psid_offset::kSongs);
  header.start_song = platform::read_be16(file, psid_offset::kStartSong);
  header.speed.length = 4;
  // The bytes keep their file order, so song 1 is bit 0 of bytes[3].
  std::copy_n(file.begin() + psid_offset::kSpeed, 4, header.speed.bytes.begin());
  header.title = header_text(file, psid_offset::kTitle);
  header.author = header_text(file, psid_offset::kAuthor);
  header.released = header_text(file, psid_offset::kReleased);
  // In a version 1 file the bytes from 0x76 on are no header fields, so they must not be read as
  // flags; the members below keep their defaults.
  if (header.version < 2) return header;

  const uint16_t flags = platform::read_be16(file, psid_offset::kFlags);
  header.flags = flags;
  header.mus_data = (flags & psid_flag::kMusData) != 0;
  // One bit has two meanings, chosen by the magic, so at most one of the two members becomes true.
  const bool bit1 = (flags & psid_flag::kSampleVoiceOrBasic) != 0;
  header.sample_voice = bit1 && header.magic == PsidMagic::kPsid;
  header.basic_program = bit1 && header.magic == PsidMagic::kRsid;
  c64::TuneHardware& hardware = header.hardware;
  hardware.clock = static_cast<c64::TuneClock>((flags >> psid_flag::kClockShift) & 3u);
  hardware.sid_models[0] = model_field(flags, psid_flag::kFirstModelShift);
  header.start_page = file[psid_offset::kStartPage];
  header.page_length = file[psid_offset::kPageLength];
  if (header.version >= 3) {
    header.second_sid_byte = file[psid_offset::kSecondSidAddress];
    hardware.sid_models[1] = model_field(flags, psid_flag::kSecondModelShift);
    // The first chip has no entry among the extra addresses, so the address index is one less than
    // the model index.
    hardware.extra_sid_addresses[0] = c64::extra_sid_address(header.second_sid_byte);
  }
  if (header.version >= 4) {
    header.third_sid_byte = file[psid_offset::kThirdSidAddress];
    hardware.sid_models[2] = model_field(flags, psid_flag::kThirdModelShift);
    hardware.extra_sid_addresses[1] = c64::extra_sid_address(header.third_sid_byte);
  }
  return header;
}

bool has_basic_part(std::span<const uint8_t> file) {
  const std::optional<PsidHeader> header = read_psid_header(file);
  // An image without a readable header counts as having no BASIC part. The magic needs no test
  // here, since `basic_program` is set for RSID files only.
  return header && header->basic_program;
}

}  // namespace tunes
