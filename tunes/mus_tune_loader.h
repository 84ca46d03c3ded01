// The .MUS loader: music data for the built-in player, placed whole at $0FFE
// (kMusFileAddress) so that its three length words lie at $1000. Any
// contents are taken.
#pragma once

#include <cstdint>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Loads the file under the typed name when its extension is exactly ".MUS";
/// fails at once for any other name.
bool load_mus_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read);

}  // namespace tunes
