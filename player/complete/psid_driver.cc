// The PSID driver block and its relocation (see psid_driver.h).
#include "player/complete/psid_driver.h"

#include "platform/byte_order.h"

namespace player::complete {

const std::array<uint8_t, kPsidDriverBlockSize> kPsidDriverBlock = {
#include "player/complete/psid_driver_block.inc"
};

namespace {

/// The block's parts: the two header words after the load address, the
/// driver, then the relocations.
constexpr size_t kHeader = 2 + 4;

uint16_t block_word(size_t index) {
  return platform::le16(kPsidDriverBlock[index], kPsidDriverBlock[index + 1]);
}

}  // namespace

uint16_t psid_driver_size() {
  return block_word(2);
}

void install_psid_driver(c64::C64Memory& memory, uint16_t base) {
  const uint16_t size = psid_driver_size();
  for (uint16_t i = 0; i < size; ++i) {
    memory[static_cast<uint16_t>(base + i)] = kPsidDriverBlock[kHeader + i];
  }
  const uint16_t count = block_word(4);
  const size_t table = kHeader + size;
  const auto distance = static_cast<uint16_t>(base - kPsidDriverOrigin);
  for (uint16_t k = 0; k < count; ++k) {
    const auto low = static_cast<uint16_t>(base + block_word(table + size_t{2} * k));
    const auto high = static_cast<uint16_t>(low + 1);
    const auto word = static_cast<uint16_t>(platform::le16(memory[low], memory[high]) + distance);
    memory[low] = platform::low_byte(word);
    memory[high] = platform::high_byte(word);
  }
}

}  // namespace player::complete
