// The loader chain, which fills both the tune information and the C64
// memory.
//
// A tune comes as a PSID file, as a text info file (.SID) or a PlaySID icon
// (.INF) beside a raw data file (.DAT), or as .MUS music. load_tune tries the
// loaders in a fixed order; each one reads its files whole into the C64
// memory, decrunches PP20 data in place, and moves the C64 data to its load
// address with zeros everywhere else. The driver reads TuneInfo afterwards
// and changes only start_song.
#pragma once

#include <span>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Runs the loader chain: .MUS (typed name), PSID (.DAT), text info file
/// (.SID + .DAT), PlaySID icon (.INF + .DAT), and at last the typed name as a
/// PSID file; with options.rsid the PSID loaders take RSID files too.
/// `files_read` is emptied first and then gets the identity of every file
/// that was opened and read, so the caller can refuse to write over an
/// input. False when no loader took the tune; nothing is printed and no file
/// is written (diagnose_load_failure, tune_diagnosis.h, says why).
bool load_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
               platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
               const LoadOptions& options = {});

/// True when `file` (a tune file as read, decrunched) begins with "RSID",
/// compared as the PSID magic is (lower case taken as upper).
bool is_rsid_image(std::span<const uint8_t> file);

}  // namespace tunes
