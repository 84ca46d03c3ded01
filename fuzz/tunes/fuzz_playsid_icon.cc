// Fuzz target: the PlaySID icon parser on any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tunes/info_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TuneInfo info;
  parse_playsid_icon(std::span<const uint8_t>(data, size), info);
  return 0;
}
