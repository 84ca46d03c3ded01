// The PSID reader: header fields into the tune information, then the common
// placing of the data.
#include "tunes/psid_reader.h"

#include <algorithm>

#include "tunes/decrunch_in_memory.h"
#include "tunes/psid_header.h"
#include "tunes/tune_file.h"

namespace tunes {

namespace {

// Decrunches, parses and places a PSID (or, with options.rsid, an RSID)
// file of `size` bytes read into `memory`.
bool place_psid_file(std::optional<uint32_t> size, c64::C64Memory& memory, TuneInfo& info,
                     const LoadOptions& options) {
  if (!size || !take_data_file(memory, *size, info)) return false;
  const std::span<const uint8_t> file(memory.data(), info.file_length);
  if (!parse_psid_header(file, info, options)) return false;
  info.form = psid_magic(file) == PsidMagic::kRsid ? TuneForm::kRsid : TuneForm::kPsid;
  info.data_file.clear();
  info.psid_file.assign(file.begin(), file.end());
  if (!place_tune_data(memory, info)) return false;
  clear_outside_tune(memory, info);
  return true;
}

// Reads, decrunches, parses and places the file `name.current` names.
bool load_psid_file(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                    platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
                    const LoadOptions& options) {
  return place_psid_file(read_tune_file(name, memory, files, files_read), memory, info, options);
}

}  // namespace

bool parse_psid_header(std::span<const uint8_t> file, TuneInfo& info, const LoadOptions& options) {
  const std::optional<PsidHeader> header = read_psid_header(file);
  if (!header || (header->magic == PsidMagic::kRsid && !options.rsid)) return false;
  uint16_t data_offset = header->data_offset;
  uint16_t load_address = header->load_address;
  if (!take_load_address(file, load_address, data_offset)) return false;
  info.data_offset = data_offset;
  info.load_address = load_address;
  info.init_address = header->init_address;
  info.play_address = header->play_address;
  // Both song numbers are words. The count is kept within what the format
  // allows, and the count stated beside it when that differs; the start
  // song counts from 1, and 0 means the first song, as in the text and
  // icon files.
  info.song_count = psid_songs_played(header->songs);
  info.stated_song_count.reset();
  if (info.song_count != header->songs) info.stated_song_count = header->songs;
  info.start_song = psid_start_song_index(header->start_song);
  // Only the four bytes of the field are set; the rest of the area keeps
  // what it held.
  info.speed_flags.length = header->speed.length;
  std::copy_n(header->speed.bytes.begin(), header->speed.length, info.speed_flags.bytes.begin());
  info.tune_name = header->title;
  info.tune_author = header->author;
  info.tune_copyright = header->released;
  info.data_kind = header->mus_data ? DataKind::kMusMusic : DataKind::kProgram;
  info.hardware = header->hardware;
  return true;
}

bool load_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                    platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
                    const LoadOptions& options) {
  set_extension(name, ".DAT");
  return load_psid_file(name, memory, info, files, files_read, options);
}

bool load_typed_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                          platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
                          const LoadOptions& options) {
  use_typed_name(name);
  return load_psid_file(name, memory, info, files, files_read, options);
}

bool load_psid_from_standard_input(c64::C64Memory& memory, TuneInfo& info,
                                   platform::FileSystem& files,
                                   std::vector<platform::FileInfo>& files_read,
                                   LoadDiagnosis* diagnosis, const LoadOptions& options) {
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
  if (place_psid_file(size, memory, info, options)) return true;
  if (diagnosis != nullptr) {
    std::copy(as_read.begin(), as_read.end(), memory.begin());
    *diagnosis = diagnose_psid_image(memory, *size);
  }
  return false;
}

}  // namespace tunes
