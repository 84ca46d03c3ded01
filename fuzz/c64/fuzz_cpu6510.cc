// Fuzz target of the 6510 interpreter: the input gives the port value, the
// registers and the start address, then fills the RAM and the I/O image
// (repeated to fill them). Any image must run without touching anything
// outside the two stores and end, by the rules or by a small bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "c64/c64_environment.h"
#include "c64/cpu6510.h"

namespace {

constexpr uint64_t kFuzzBound = 10'000;
constexpr size_t kHeader = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 1) return 0;
  auto memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  c64::attach_c64_memory(machine, *memory);
  const uint8_t* image = data + kHeader;
  const size_t image_size = size - kHeader;
  for (size_t i = 0; i < memory->size(); ++i) (*memory)[i] = image[i % image_size];
  for (size_t i = 0; i < machine.io.size(); ++i) {
    machine.io[i] = image[(i * 7 + 3) % image_size];
  }
  const uint8_t port = data[0];
  const uint16_t start = static_cast<uint16_t>(data[4] | data[5] << 8);
  const c64::Run6510Result result =
      c64::run_6510(machine, port, data[1], data[2], data[3], start, kFuzzBound);
  if (result.instructions > kFuzzBound) std::abort();
  if (result.status != c64::RunStatus::kReturned && result.instructions != kFuzzBound) std::abort();
  // Run the saved vector too when the routine installed one, as a play run.
  if (result.status == c64::RunStatus::kReturned && (data[6] & 1) != 0) {
    const c64::Run6510Result play =
        c64::run_6510(machine, c64::bank_for_address(machine.saved_irq_vector), 0, 0, 0,
                      machine.saved_irq_vector, kFuzzBound);
    if (play.instructions > kFuzzBound) std::abort();
  }
  return 0;
}
