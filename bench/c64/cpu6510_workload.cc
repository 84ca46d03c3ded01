// The interpreter workload: see cpu6510_workload.h.
#include "bench/c64/cpu6510_workload.h"

#include <algorithm>
#include <cstddef>

void load_cpu6510_workload(std::span<uint8_t, 65536> memory) {
  std::fill(memory.begin(), memory.end(), uint8_t{0});
  const uint8_t routine[] = {
      0xA0, 0x00,        // $1000 LDY #$00
      0xB1, 0xFB,        // $1002 loop: LDA ($FB),Y
      0x18,              // $1004 CLC
      0x69, 0x07,        // $1005 ADC #$07
      0x49, 0x5A,        // $1007 EOR #$5A
      0x91, 0xFB,        // $1009 STA ($FB),Y
      0x20, 0x20, 0x10,  // $100B JSR $1020
      0x8D, 0x04, 0xD4,  // $100E STA $D404
      0xC8,              // $1011 INY
      0xD0, 0xEE,        // $1012 BNE loop
      0x60,              // $1014 RTS
  };
  for (size_t i = 0; i < sizeof routine; ++i) memory[kWorkloadStart + i] = routine[i];
  memory[0x1020] = 0x4A;  // LSR A
  memory[0x1021] = 0x60;  // RTS
  memory[0x00FB] = 0x00;  // the table at $3000
  memory[0x00FC] = 0x30;
  for (unsigned i = 0; i < 256; ++i) memory[0x3000 + i] = static_cast<uint8_t>(i * 13);
}

void load_cpu6510_workload(c64::C64Machine& machine) {
  load_cpu6510_workload(*machine.memory);
}
