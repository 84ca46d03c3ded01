// The loader chain: the first loader that takes the tune ends it.
#include "tunes/tune_loader.h"

#include "tunes/info_file_reader.h"
#include "tunes/mus_tune_loader.h"
#include "tunes/psid_header.h"
#include "tunes/psid_reader.h"

namespace tunes {

bool load_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
               platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  using Loader = bool (*)(TuneFileName&, c64::C64Memory&, TuneInfo&, platform::FileSystem&,
                          std::vector<platform::FileInfo>&);
  // The typed name as a PSID file comes last, so that "x.sid" naming a PSID
  // file plays while an "x.dat" beside it is still taken first.
  static constexpr Loader kLoaders[] = {load_mus_tune, load_psid_tune, load_sid_pair, load_inf_pair,
                                        load_typed_psid_tune};
  files_read.clear();
  for (const Loader loader : kLoaders) {
    if (loader(name, memory, info, files, files_read)) return true;
  }
  return false;
}

bool is_rsid_image(std::span<const uint8_t> file) {
  return psid_magic(file) == PsidMagic::kRsid;
}

}  // namespace tunes
