// The loader chain: the first loader that takes the tune ends it.
#include "tunes/tune_loader.h"

#include "tunes/info_file_reader.h"
#include "tunes/mus_tune_loader.h"
#include "tunes/psid_header.h"
#include "tunes/psid_reader.h"

namespace tunes {

bool load_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
               platform::FileSystem& files, std::vector<platform::FileInfo>& files_read,
               const LoadOptions& options) {
  files_read.clear();
  // The typed name as a PSID file comes last, so that "x.sid" naming a PSID
  // file plays while an "x.dat" beside it is still taken first.
  return load_mus_tune(name, memory, info, files, files_read) ||
         load_psid_tune(name, memory, info, files, files_read, options) ||
         load_sid_pair(name, memory, info, files, files_read) ||
         load_inf_pair(name, memory, info, files, files_read) ||
         load_typed_psid_tune(name, memory, info, files, files_read, options);
}

bool is_rsid_image(std::span<const uint8_t> file) {
  return psid_magic(file) == PsidMagic::kRsid;
}

}  // namespace tunes
