// The file access and memory steps every loader shares: reading a whole file
// into the C64 memory, handing PP20 data to the decruncher, and moving the C64
// data to its load address with the rest of the memory cleared.
//
// Files are read straight into C64Memory from offset 0; a description file is
// parsed there and then overwritten by its data file. Nothing here prints.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_info.h"

namespace tunes {

/// The largest file, and the largest decrunched data, that fits the memory.
inline constexpr uint32_t kMaxTuneFileLength = 65536;

/// Reads the file `name.current` names into `memory` from offset 0 and
/// returns the number of bytes it holds. A derived name that no file has
/// exactly is looked up again in its directory ignoring ASCII case (the first
/// regular file in byte order). Only regular files are read; a file longer
/// than kMaxTuneFileLength, a failed open, read or close give nullopt. The
/// identity of a file that was opened goes to `files_read`.
std::optional<uint32_t> read_tune_file(const TuneFileName& name, c64::C64Memory& memory,
                                       platform::FileSystem& files,
                                       std::vector<platform::FileInfo>& files_read);

/// The data file hand-off: when the `size` bytes read start with "PP20",
/// decrunches them in place and returns the decrunched length, otherwise
/// returns `size`. Malformed crunched data gives nullopt.
std::optional<uint32_t> hand_off_data_file(c64::C64Memory& memory, uint32_t size);

/// Takes a load address of 0 from the little-endian word at data_offset and
/// moves data_offset past it. False when that word is not inside the file.
bool take_load_address_from_data(const c64::C64Memory& memory, TuneInfo& info);

/// Sets data_length and moves the data from data_offset to load_address (an
/// overlapping move). False, with nothing moved, when data_offset lies
/// beyond file_length or the data would run past $FFFF.
bool place_tune_data(c64::C64Memory& memory, TuneInfo& info);

/// Zeros every byte below load_address and from load_address + data_length
/// up to $FFFF.
void clear_outside_tune(c64::C64Memory& memory, const TuneInfo& info);

}  // namespace tunes
