// Fuzz target of lintor's decoding path: any bytes as a whole crunched file
// in the tool's buffer. Where both programs can take the file (it and its
// output fit 64 KB), they must accept exactly the same files and give the
// same bytes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "decruncher/lintor.h"
#include "fuzz/pp20/fuzz_input.h"
#include "pp20/pp20.h"
#include "tunes/decrunch_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file = fuzz_crunched_file(data, size);
  if (file.size() < 8) return 0;  // the tool stops before decoding
  const uint32_t decrunched_length = pp20::pp20_decrunched_length(file);
  // Outputs of many megabytes decode no differently, only slower.
  if (decrunched_length > (1u << 20)) return 0;
  const size_t buffer_size = decruncher::lintor_buffer_size(file.size(), decrunched_length);
  // Left uninitialised, like the tool's own allocation.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[buffer_size]);
  std::copy(file.begin(), file.end(), buffer.get());
  const auto decoded = decruncher::lintor_decode(std::span<uint8_t>(buffer.get(), buffer_size),
                                                 file.size(), decrunched_length);

  if (file.size() < 16 || file.size() > 65536 || decrunched_length > 65536) return 0;
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  std::copy(file.begin(), file.end(), memory->begin());
  const auto length = tunes::decrunch_in_memory(*memory, static_cast<uint32_t>(file.size()));
  if (decoded.has_value() != length.has_value()) std::abort();
  if (decoded && !std::equal(decoded->begin(), decoded->end(), memory->begin())) std::abort();
  return 0;
}
