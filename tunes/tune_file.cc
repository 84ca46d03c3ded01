// Whole-file reading into the C64 memory, the load-address rule and the
// placing of the C64 data at its load address.
#include "tunes/tune_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/byte_order.h"
#include "pp20/pp20.h"
#include "tunes/decrunch_in_memory.h"

namespace tunes {

namespace {

bool is_regular_file(platform::FileSystem& files, const std::string& path) {
  platform::FileInfo info;
  return files.file_info(path, info) && info.is_regular;
}

}  // namespace

// The exact name wins. Only a derived name goes on to the directory search, so a typed name has to
// match as it stands.
std::optional<std::string> find_tune_file(const TuneFileName& name, platform::FileSystem& files) {
  if (is_regular_file(files, name.current)) return name.current;
  if (!name.derived) return std::nullopt;
  // Clamped because substr throws when its start lies beyond the end of the string.
  const size_t name_part = std::min(name.name_part, name.current.size());
  const std::string prefix = name.current.substr(0, name_part);
  const std::string_view wanted = std::string_view(name.current).substr(name_part);
  std::vector<std::string> entries;
  // An empty prefix means the current directory. Only the listing gets ".", so the returned path
  // stays a bare file name.
  if (!files.list_directory(prefix.empty() ? std::string(".") : prefix, entries)) {
    return std::nullopt;
  }
  // Sorting makes the choice independent of the order the system lists entries in: with both
  // present, "TUNE.DAT" is tried before "tune.dat".
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!equal_ignoring_case(entry, wanted)) continue;
    std::string path = prefix + entry;
    // A folder whose name matches does not end the search; a later entry may still be a regular
    // file.
    if (is_regular_file(files, path)) return path;
  }
  return std::nullopt;
}

std::optional<uint32_t> read_tune_file(const TuneFileName& name, c64::C64Memory& memory,
                                       platform::FileSystem& files,
                                       std::vector<platform::FileInfo>& files_read,
                                       std::string* found_path) {
  const std::optional<std::string> path = find_tune_file(name, files);
  if (!path) return std::nullopt;
  if (found_path != nullptr) *found_path = *path;
  platform::FileInfo info;
  // Turns away an oversized file before it is opened; read_tune_stream checks the length again on
  // the bytes it gets.
  if (!files.file_info(*path, info) || info.size > kMaxTuneFileLength) return std::nullopt;

  const platform::FileHandle file = files.open_read(*path);
  if (file == platform::kNoFile) return std::nullopt;
  platform::FileInfo opened;
  // Recorded before reading, so a file whose read then fails is listed too. The opened handle's
  // identity is preferred, since the path could name another file by now.
  files_read.push_back(files.handle_info(file, opened) ? opened : info);

  // Read until the end of the file rather than trusting the size looked up:
  // the file may change in between, and only the bytes really read count.
  const std::optional<uint32_t> length = read_tune_stream(file, memory, files);
  // Closed before the length is looked at, so the handle is released when the read failed as well.
  if (!files.close(file)) return std::nullopt;
  return length;
}

std::optional<uint32_t> read_tune_stream(platform::FileHandle file, c64::C64Memory& memory,
                                         platform::FileSystem& files, ReadFailure* failure) {
  const auto fail = [failure](ReadFailure why) -> std::optional<uint32_t> {
    if (failure != nullptr) *failure = why;
    return std::nullopt;
  };
  size_t length = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the end of the file or
  // a full memory.
  while (length < memory.size()) {
    const int64_t got = files.read(file, memory.data() + length, memory.size() - length);
    if (got < 0) return fail(ReadFailure::kReadError);
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  // A full memory does not tell whether the file ended there. One more byte is asked for: none
  // means an exact fit, which is accepted.
  if (length == memory.size()) {
    uint8_t extra = 0;
    const int64_t got = files.read(file, &extra, 1);
    if (got < 0) return fail(ReadFailure::kReadError);
    if (got > 0) return fail(ReadFailure::kTooLong);
  }
  if (failure != nullptr) *failure = ReadFailure::kNone;
  return static_cast<uint32_t>(length);
}

bool take_data_file(c64::C64Memory& memory, uint32_t size, TuneInfo& info) {
  // Asked before decrunching, which overwrites the bytes in place. For malformed data
  // info.crunched is therefore already true, while file_length keeps its old value.
  info.crunched = pp20::is_pp20(std::span<const uint8_t>(memory.data(), size));
  const std::optional<uint32_t> length = decrunch_if_crunched(memory, size);
  if (!length) return false;
  info.file_length = *length;
  return true;
}

bool take_load_address(std::span<const uint8_t> file, uint16_t& load_address,
                       uint16_t& data_offset) {
  if (load_address != 0) return true;
  // The new data offset must stay a 16-bit value: a word in the last two
  // bytes of a 64 KB file leaves no data anyway.
  const uint32_t data_start = static_cast<uint32_t>(data_offset) + 2;
  // Checked before either reference is written, so a refusal changes nothing. A word that ends
  // exactly at the end of the file passes and leaves no data.
  if (data_start > file.size() || data_start > 0xFFFF) return false;
  load_address = platform::read_le16(file, data_offset);
  data_offset = static_cast<uint16_t>(data_start);
  return true;
}

bool place_tune_data(c64::C64Memory& memory, TuneInfo& info) {
  // The second test also keeps the unsigned subtraction below from wrapping.
  if (info.file_length > kMaxTuneFileLength || info.data_offset > info.file_length) return false;
  const uint32_t length = info.file_length - info.data_offset;
  // $1000 bytes at $F000 sum to 65536 and just fit; one byte more is refused.
  if (static_cast<uint32_t>(info.load_address) + length > kMaxTuneFileLength) return false;
  info.data_length = length;
  if (length != 0) {
    std::memmove(memory.data() + info.load_address, memory.data() + info.data_offset, length);
  }
  return true;
}

// Has to follow place_tune_data: it relies on data_length, and run earlier it could wipe data not
// yet moved. It also removes what the move left behind at the old place.
void clear_outside_tune(c64::C64Memory& memory, const TuneInfo& info) {
  const uint32_t end = std::min<uint32_t>(info.load_address + info.data_length, kMaxTuneFileLength);
  std::fill(memory.begin(), memory.begin() + info.load_address, uint8_t{0});
  std::fill(memory.begin() + end, memory.end(), uint8_t{0});
}

}  // namespace tunes
