// Fuzz target: the whole loader chain on real files, and the diagnosis of
// the files when no loader takes them. The input is split by its first
// three bytes into X.sid, X.inf, X.dat and X.MUS in a temporary directory
// made once, and the fourth byte picks the name typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tunes/tune_diagnosis.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace {

std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The directory of the run's files, removed when the fuzzer exits.
  static const test_support::TemporaryFolder directory;
  if (size < 4) return 0;
  const uint8_t* rest = data + 4;
  const size_t length = size - 4;
  const size_t cut1 = data[0] * length / 256;
  const size_t cut2 = cut1 + data[1] * (length - cut1) / 256;
  const size_t cut3 = cut2 + data[2] * (length - cut2) / 256;
  directory.write("X.sid", bytes(rest, cut1));
  directory.write("X.inf", bytes(rest + cut1, cut2 - cut1));
  directory.write("X.dat", bytes(rest + cut2, cut3 - cut2));
  directory.write("X.MUS", bytes(rest + cut3, length - cut3));

  static const char* const kTypedNames[] = {"X", "X.sid", "X.MUS", "x.mus"};
  tunes::TuneFileName name = tunes::make_tune_file_name(directory.path(kTypedNames[data[3] % 4]));
  static c64::C64Memory memory;  // scratch, rewritten by every input
  tunes::TuneInfo info;
  std::vector<platform::FileInfo> files_read;
  platform::FileSystem files;
  if (tunes::load_tune(name, memory, info, files, files_read)) {
    tunes::song_speed_bit(info, info.start_song);
    return 0;
  }
  const tunes::LoadDiagnosis why = tunes::diagnose_load_failure(name, memory, files);
  // Every file is there, so the tune is never missing, and the typed name
  // is the current one again.
  if (why.failure == tunes::LoadFailure::kNoSuchFile || !why.also_looked_for.empty()) abort();
  if (why.failure == tunes::LoadFailure::kRsid && why.rsid_file.size() < 4) abort();
  if (name.current != name.typed) abort();
  return 0;
}
