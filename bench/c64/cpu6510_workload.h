// The fixed interpreter workload shared by the benchmark and the callgrind
// count: a routine that transforms a 256-byte table through (indirect),Y with
// ADC and EOR, calls a subroutine, stores into the SID window every pass and
// branches back.
#pragma once

#include <cstdint>

#include "c64/c64_machine.h"

/// Start address of the routine.
constexpr uint16_t kWorkloadStart = 0x1000;
/// Instructions of one run of the routine: LDY, 256 passes of 11, RTS.
constexpr uint64_t kWorkloadInstructions = 1 + 256 * 11 + 1;

/// Puts the routine and its table into the machine's memory.
void load_cpu6510_workload(c64::C64Machine& machine);
