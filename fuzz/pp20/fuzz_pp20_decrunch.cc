// Fuzz target of the loaders' PP20 driver (tunes/decrunch_in_memory.h): any
// bytes as a crunched file in the 64 KB memory. A success must agree with the core decoding into a
// buffer of its own, and a failure must leave the memory as it was.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "fuzz/pp20/fuzz_input.h"
#include "pp20/pp20.h"
#include "tunes/decrunch_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file = fuzz_crunched_file(data, size);
  if (file.size() > 65536) return 0;
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  memory->fill(0xA5);
  std::copy(file.begin(), file.end(), memory->begin());
  const auto before = std::make_unique<std::array<uint8_t, 65536>>(*memory);

  const auto length = tunes::decrunch_in_memory(*memory, static_cast<uint32_t>(file.size()));
  if (!length) {
    if (*memory != *before) std::abort();
    return 0;
  }
  std::vector<uint8_t> expected(*length);
  if (!pp20::decode_pp20_stream(file, expected)) std::abort();
  if (!std::equal(expected.begin(), expected.end(), memory->begin())) std::abort();
  return 0;
}
