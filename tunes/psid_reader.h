// The PSID reader: a tune whose description (a big-endian header,
// psid_header.h) and C64 data share one file. Only the fields the tune
// information needs are taken. RSID files have the same layout; they are
// taken only when the loader is asked to (LoadOptions: a run on the
// complete C64), and then as tunes of the form kRsid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_diagnosis.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace tunes {

/// Reads the header of the PSID file image `file` (read_psid_header,
/// psid_header.h) into `info`. A load address of 0 is taken from the first
/// two data bytes (data_offset grows by 2). False when the magic is not
/// "PSID" (nor "RSID" with options.rsid), the image is shorter than its
/// version's header or the load-address word lies outside it; nothing is
/// written to `info` then.
bool parse_psid_header(std::span<const uint8_t> file, TuneInfo& info,
                       const LoadOptions& options = {});

/// The PSID loader: reads the ".DAT" name, decrunches, parses and places.
bool load_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                    platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
                    const LoadOptions& options = {});

/// The same for the file under the name exactly as typed, the chain's last
/// resort (a PSID file named "x.sid" with no "x.dat" beside it).
bool load_typed_psid_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                          platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
                          const LoadOptions& options = {});

/// The loader of a PSID file (plain or crunched) read from standard input
/// to its end. The identity of standard input, when it is a file, goes to
/// `files_read`. Standard input cannot be read twice, so when it holds no
/// tune and `diagnosis` is given, that says why at once (kUnreadable,
/// kNotATune, kBrokenPp20 or kRsid).
bool load_psid_from_standard_input(c64::C64Memory& memory, TuneInfo& info,
                                   platform::FileSystem& files,
                                   std::vector<platform::FileInfo>& files_read,
                                   LoadDiagnosis* diagnosis = nullptr,
                                   const LoadOptions& options = {});

}  // namespace tunes
