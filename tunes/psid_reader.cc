// The PSID reader: header fields into the tune information, then the common
// placing of the data.
#include "tunes/psid_reader.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "tunes/decrunch_in_memory.h"
#include "tunes/tune_file.h"

namespace tunes {

namespace {

// A header text: the bytes of its 32-byte field up to the first zero.
std::string header_text(std::span<const uint8_t> file, size_t offset, size_t max_length) {
  std::string text;
  for (size_t i = 0; i < 32 && text.size() < max_length; ++i) {
    const uint8_t c = file[offset + i];
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

bool is_psid_magic(std::span<const uint8_t> file) {
  static constexpr char kMagic[4] = {'P', 'S', 'I', 'D'};
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = file[i];
    if (c >= 0x61 && c <= 0x7F) c = static_cast<uint8_t>(c - 0x20);
    if (c != static_cast<uint8_t>(kMagic[i])) return false;
  }
  return true;
}

// Decrunches, parses and places a PSID file of `size` bytes read into
// `memory`.
bool place_psid_file(std::optional<uint32_t> size, c64::C64Memory& memory, TuneInfo& info) {
  if (!size || !take_data_file(memory, *size, info)) return false;
  const std::span<const uint8_t> file(memory.data(), info.file_length);
  if (!parse_psid_header(file, info)) return false;
  info.form = TuneForm::kPsid;
  info.data_file.clear();
  info.psid_file.assign(file.begin(), file.end());
  if (!place_tune_data(memory, info)) return false;
  clear_outside_tune(memory, info);
  return true;
}

// Reads, decrunches, parses and places the file `name.current` names.
bool load_psid_file(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                    platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  return place_psid_file(read_tune_file(name, memory, files, files_read), memory, info);
}

}  // namespace

bool parse_psid_header(std::span<const uint8_t> file, TuneInfo& info) {
  if (file.size() < kPsidHeaderLengthV1 || !is_psid_magic(file)) return false;
  const uint16_t version = platform::read_be16(file, 0x04);
  if (version >= 2 && file.size() < kPsidHeaderLengthV2) return false;

  uint16_t data_offset = platform::read_be16(file, 0x06);
  uint16_t load_address = platform::read_be16(file, 0x08);
  if (!take_load_address(file, load_address, data_offset)) return false;
  info.data_offset = data_offset;
  info.load_address = load_address;
  info.init_address = platform::read_be16(file, 0x0A);
  info.play_address = platform::read_be16(file, 0x0C);
  // Both song numbers are words. The count is kept within what the format
  // allows, and the count stated beside it when that differs; the start
  // song counts from 1, and 0 means the first song, as in the text and
  // icon files.
  const uint16_t stated_songs = platform::read_be16(file, 0x0E);
  info.song_count = psid_songs_played(stated_songs);
  info.stated_song_count.reset();
  if (info.song_count != stated_songs) info.stated_song_count = stated_songs;
  info.start_song = psid_start_song_index(platform::read_be16(file, 0x10));
  // Only the four bytes of the field are set; the rest of the area keeps
  // what it held.
  info.speed_flags.length = 4;
  std::copy_n(file.begin() + 0x12, 4, info.speed_flags.bytes.begin());
  info.tune_name = header_text(file, 0x16, kTuneNameMax);
  info.tune_author = header_text(file, 0x36, kTuneAuthorMax);
  info.tune_copyright = header_text(file, 0x56, kTuneCopyrightMax);
  info.data_kind = DataKind::kProgram;
  if (version >= 2 && (platform::read_be16(file, 0x76) & 1) != 0)
    info.data_kind = DataKind::kMusMusic;
  info.psid_flags = version >= 2 ? platform::read_be16(file, 0x76) : 0;
  info.second_sid_byte = version >= 3 ? file[0x7A] : 0;
  info.third_sid_byte = version >= 4 ? file[0x7B] : 0;
  return true;
}

bool load_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                    platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  set_extension(name, ".DAT");
  return load_psid_file(name, memory, info, files, files_read);
}

bool load_typed_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                          platform::FileSystem& files,
                          std::vector<platform::FileInfo>& files_read) {
  use_typed_name(name);
  return load_psid_file(name, memory, info, files, files_read);
}

bool load_psid_from_standard_input(c64::C64Memory& memory, TuneInfo& info,
                                   platform::FileSystem& files,
                                   std::vector<platform::FileInfo>& files_read,
                                   LoadDiagnosis* diagnosis) {
  files_read.clear();
  const platform::FileHandle input = files.standard_input();
  platform::FileInfo identity;
  if (files.handle_info(input, identity)) files_read.push_back(identity);
  ReadFailure failure = ReadFailure::kNone;
  const std::optional<uint32_t> size = read_tune_stream(input, memory, files, &failure);
  if (!size) {
    if (diagnosis != nullptr) {
      *diagnosis = LoadDiagnosis{};
      diagnosis->failure =
          failure == ReadFailure::kTooLong ? LoadFailure::kNotATune : LoadFailure::kUnreadable;
      if (failure == ReadFailure::kReadError) diagnosis->error_number = files.last_error();
    }
    return false;
  }
  // Placing changes the memory (decrunching, moving the data), so the bytes
  // as read are kept for the diagnosis of a failure.
  std::vector<uint8_t> as_read;
  if (diagnosis != nullptr) as_read.assign(memory.begin(), memory.begin() + *size);
  if (place_psid_file(size, memory, info)) return true;
  if (diagnosis != nullptr) {
    std::copy(as_read.begin(), as_read.end(), memory.begin());
    *diagnosis = diagnose_psid_image(memory, *size);
  }
  return false;
}

}  // namespace tunes
