// Fuzz target: any bytes as a .MUS file, played by the built-in player for a
// few dozen frames in the interpreter with small instruction bounds. The
// player must never take the machine outside its two stores, and every run
// ends (by returning or by the bound).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "c64/c64_environment.h"
#include "c64/c64_memory.h"
#include "c64/cpu6510.h"
#include "c64/rom_addresses.h"
#include "tunes/mus_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint16_t kFileAddress = 0x0FFE;
  constexpr size_t kLargestFile = 0x10000 - kFileAddress;
  constexpr int kFrames = 64;
  constexpr uint64_t kBound = 20'000;

  static c64::C64Memory memory;  // scratch, rewritten by every input
  memory.fill(0);
  const size_t length = size < kLargestFile ? size : kLargestFile;
  if (length > 0) std::memcpy(memory.data() + kFileAddress, data, length);

  c64::C64Machine machine;
  c64::attach_c64_memory(machine, memory);
  c64::setup_c64_environment(machine, c64::VideoStandard::kPal);
  machine.io[0xD418 - c64::kIoStart] = 0x0F;
  tunes::install_mus_player(memory);

  if (c64::run_6510(machine, c64::bank_for_address(tunes::kMusPlayerInit), 0, 0, 0,
                    tunes::kMusPlayerInit, kBound)
          .status != c64::RunStatus::kReturned) {
    return 0;
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    const uint16_t entry = c64::ram_word(memory, c64::ram_vector::kIrq);
    if (c64::run_6510(machine, 7, 0, 0, 0, entry, kBound).status != c64::RunStatus::kReturned)
      break;
  }
  return 0;
}
