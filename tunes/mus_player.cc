// The player block as a constant and its installation into C64 memory.
#include "tunes/mus_player.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace tunes {

const std::array<uint8_t, 2 + kMusPlayerSize> kMusPlayerBlock = {
#include "tunes/mus_player_block.inc"
};

static_assert(kMusPlayerAddress + kMusPlayerSize <= 0x10000);

void install_mus_player(c64::C64Memory& memory) {
  const uint16_t destination = platform::read_le16(kMusPlayerBlock, 0);
  std::copy(kMusPlayerBlock.begin() + 2, kMusPlayerBlock.end(), memory.begin() + destination);
}

}  // namespace tunes
