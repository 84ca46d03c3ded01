// Fuzz target: the text info file parser on any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tunes/info_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TuneInfo info;
  parse_info_text(std::span<const uint8_t>(data, size), info);
  return 0;
}
