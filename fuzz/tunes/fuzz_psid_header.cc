// Fuzz target: the PSID header reader on any bytes, then the placing of the
// data it describes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "tunes/psid_reader.h"
#include "tunes/tune_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tunes::TuneInfo info;
  if (!tunes::parse_psid_header(std::span<const uint8_t>(data, size), info)) return 0;
  if (size > tunes::kMaxTuneFileLength) return 0;
  static c64::C64Memory memory;  // scratch, rewritten by every input
  std::memcpy(memory.data(), data, size);
  info.file_length = static_cast<uint32_t>(size);
  if (tunes::place_tune_data(memory, info)) tunes::clear_outside_tune(memory, info);
  return 0;
}
