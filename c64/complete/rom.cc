// The KERNAL block as a constant.
#include "c64/complete/rom.h"

namespace c64::complete {

// Checks the assembled block's load address at compile time, then exports the bytes.
constexpr std::array<uint8_t, 2 + kKernalSize> kAssembledKernal = {
#include "c64/complete/rom_block.inc"
};
// Low byte first: $00, then $E0.
static_assert(kAssembledKernal[0] == (kKernalStart & 0xFF) &&
                  kAssembledKernal[1] == kKernalStart >> 8,
              "the block must be assembled for $E000");

// The header's extern declaration gives this const external linkage.
const std::array<uint8_t, 2 + kKernalSize> kKernalBlock = kAssembledKernal;

}  // namespace c64::complete
