// The file access and memory steps every loader shares: reading a whole file
// into the C64 memory, the load-address rule, and moving the C64 data to its
// load address with the rest of the memory cleared. (Crunched data is
// decrunched in between, see decrunch_in_memory.h.)
//
// Files are read straight into C64Memory from offset 0; a description file is
// parsed there and then overwritten by its data file. Nothing here prints.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace tunes {

/// The largest file, and the largest decrunched data, that fits the memory.
inline constexpr uint32_t kMaxTuneFileLength = 65536;

/// The path of the file `name.current` stands for: the name itself when a
/// regular file has it; for a derived name that no file has exactly, the
/// first entry of its directory in byte order that equals it ignoring ASCII
/// case and is a regular file. Nothing when there is none.
std::optional<std::string> find_tune_file(const TuneFileName& name, platform::FileSystem& files);

/// Why a tune file or stream could not be read whole.
enum class ReadFailure : uint8_t {
  kNone,
  kTooLong,    ///< it holds more than kMaxTuneFileLength bytes
  kReadError,  ///< the system refused a read (its error in files.last_error())
};

/// Reads the file `name.current` names into `memory` from offset 0 and
/// returns the number of bytes it holds. A derived name that no file has
/// exactly is looked up again in its directory ignoring ASCII case (the first
/// regular file in byte order). Only regular files are read; a file longer
/// than kMaxTuneFileLength, a failed open, read or close give nullopt. The
/// identity of a file that was opened goes to `files_read`.
/// The path of the file read goes to `found_path` when it is given.
std::optional<uint32_t> read_tune_file(const TuneFileName& name, c64::C64Memory& memory,
                                       platform::FileSystem& files,
                                       std::vector<platform::FileInfo>& files_read,
                                       std::string* found_path = nullptr);

/// A data file of `size` bytes just read into `memory`: decrunched in place
/// when it is crunched; sets info.crunched and info.file_length (the
/// decrunched length). False for malformed crunched data.
bool take_data_file(c64::C64Memory& memory, uint32_t size, TuneInfo& info);

/// Reads the open file `file` (standard input) to its end into `memory`
/// from offset 0 and returns the number of bytes read; nullopt when a read
/// fails or the file holds more than kMaxTuneFileLength bytes (which of the
/// two goes to `failure` when it is given).
std::optional<uint32_t> read_tune_stream(platform::FileHandle file, c64::C64Memory& memory,
                                         platform::FileSystem& files,
                                         ReadFailure* failure = nullptr);

/// The load-address rule of every tune form: a load address of 0 means the
/// data starts with its own load address, a little-endian word, as a C64
/// program file does. Takes it from the word at `data_offset` of `file` and
/// moves `data_offset` past it; a load address other than 0 stays. False,
/// with nothing changed, when that word is not inside the file (or the new
/// offset would not be a 16-bit value).
bool take_load_address(std::span<const uint8_t> file, uint16_t& load_address,
                       uint16_t& data_offset);

/// Sets data_length and moves the data from data_offset to load_address (an
/// overlapping move). False, with nothing moved, when data_offset lies
/// beyond file_length or the data would run past $FFFF.
bool place_tune_data(c64::C64Memory& memory, TuneInfo& info);

/// Zeros every byte below load_address and from load_address + data_length
/// up to $FFFF.
void clear_outside_tune(c64::C64Memory& memory, const TuneInfo& info);

}  // namespace tunes
