// Fuzz target: the whole loader chain on real files. The input is split by
// its first three bytes into X.sid, X.inf, X.dat and X.MUS in a temporary
// directory made once, and the fourth byte picks the name typed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace {

// The directory of the run's files, removed when the fuzzer exits.
struct FuzzDirectory {
  std::string path;
  FuzzDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fuzz_load_tune_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~FuzzDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzDirectory directory;
  if (directory.path.empty() || size < 4) return 0;
  const uint8_t* rest = data + 4;
  const size_t length = size - 4;
  const size_t cut1 = data[0] * length / 256;
  const size_t cut2 = cut1 + data[1] * (length - cut1) / 256;
  const size_t cut3 = cut2 + data[2] * (length - cut2) / 256;
  write_file(directory.path + "/X.sid", rest, cut1);
  write_file(directory.path + "/X.inf", rest + cut1, cut2 - cut1);
  write_file(directory.path + "/X.dat", rest + cut2, cut3 - cut2);
  write_file(directory.path + "/X.MUS", rest + cut3, length - cut3);

  static const char* const kTypedNames[] = {"X", "X.sid", "X.MUS", "x.mus"};
  tunes::TuneFileName name =
      tunes::make_tune_file_name(directory.path + "/" + kTypedNames[data[3] % 4]);
  static c64::C64Memory memory;  // scratch, rewritten by every input
  tunes::TuneInfo info;
  std::vector<platform::FileInfo> files_read;
  platform::FileSystem files;
  if (tunes::load_tune(name, memory, info, files, files_read)) {
    tunes::song_speed_bit(info, info.start_song);
  }
  return 0;
}
