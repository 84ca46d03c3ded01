// Fuzz target: the PSID header module and the PSID header reader on any
// bytes, then the placing of the data the header describes. A header read
// has texts of at most 32 bytes, further chips only at the addresses a chip
// can have, and takes the PSID loader's way only with the PSID magic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "c64/sid_map.h"
#include "tunes/psid_header.h"
#include "tunes/psid_reader.h"
#include "tunes/tune_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const std::optional<tunes::PsidHeader> header = tunes::read_psid_header(file);
  if (header) {
    if (header->title.size() > tunes::kPsidTextLength ||
        header->author.size() > tunes::kPsidTextLength ||
        header->released.size() > tunes::kPsidTextLength) {
      abort();
    }
    for (const uint16_t address : header->hardware.extra_sid_addresses) {
      const bool in_window = address >= 0xD420 && address <= 0xD7E0;
      const bool in_expansion = address >= 0xDE00 && address <= 0xDFE0;
      if (address != 0 &&
          (address % c64::sid_register::kBlockSize != 0 || !(in_window || in_expansion))) {
        abort();
      }
    }
  }
  tunes::TuneInfo info;
  if (!tunes::parse_psid_header(file, info)) return 0;
  if (!header || header->magic != tunes::PsidMagic::kPsid) abort();
  if (size > tunes::kMaxTuneFileLength) return 0;
  static c64::C64Memory memory;  // scratch, rewritten by every input
  std::memcpy(memory.data(), data, size);
  info.file_length = static_cast<uint32_t>(size);
  if (tunes::place_tune_data(memory, info)) tunes::clear_outside_tune(memory, info);
  return 0;
}
