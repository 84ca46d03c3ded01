// The .MUS loader: music data for the built-in player, placed whole at $0FFE
// so that its three length words lie at $1000. Any contents are taken.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Where a .MUS file goes, and the built-in player's init entry.
inline constexpr uint16_t kMusLoadAddress = 0x0FFE;
inline constexpr uint16_t kMusInitAddress = 0xC7B0;

/// Loads the file under the typed name when its extension is exactly ".MUS";
/// fails at once for any other name.
bool load_mus_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read);

}  // namespace tunes
