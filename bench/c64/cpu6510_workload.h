// The fixed interpreter workload shared by the benchmarks and the callgrind
// counts of both processor cores: a routine that transforms a 256-byte table
// through (indirect),Y with ADC and EOR, calls a subroutine, stores into the
// SID window every pass and branches back.
#pragma once

#include <cstdint>
#include <span>

#include "c64/c64_machine.h"

/// Start address of the routine.
constexpr uint16_t kWorkloadStart = 0x1000;
/// Instructions of one run of the routine: LDY, 256 passes of 11, RTS.
constexpr uint64_t kWorkloadInstructions = 1 + 256 * 11 + 1;

/// Clears the 64 KB `memory` and puts the routine and its table in it.
void load_cpu6510_workload(std::span<uint8_t, 65536> memory);

/// The same in the machine's memory.
void load_cpu6510_workload(c64::C64Machine& machine);
