// What the benchmark and the callgrind count of the cycle-exact 6510 core
// run, on the flat 64 KB RAM bus: the interpreter workload (the same routine
// as the designed interpreter's, cpu6510_workload.h) and the play routine of
// a PSID tune (Commando), each called through a two-instruction driver, JSR
// to the routine and a JAM that stops the core when it returns. The timed
// runs use run_until(), which does not count instructions; their number
// comes from the same runs made again with run_until_counting().
#pragma once

#include <cstdint>
#include <string>

#include "c64/complete/cpu.h"
#include "tests/support/flat_ram_bus.h"

namespace complete_cpu_runs {

/// The core and its bus. The bus is large: keep the rig on the heap.
struct Rig {
  test_support::FlatRamBus bus;
  c64::complete::Cpu cpu;
};

/// Emulated instructions of one workload run: the driver's JSR and the
/// routine's own.
uint64_t workload_instructions();

/// Puts the workload and its driver into the rig.
void load_workload(Rig& rig);

/// Calls the workload once; false when it did not come back to the driver.
bool run_workload(Rig& rig);

/// The Commando tune from KORVEN_SAMPLE_DIR (environment), else the sample
/// folder the build was configured with.
std::string commando_path();

/// Loads the PSID file at `path` and runs its init routine for its start
/// song. False when the file is missing, is no PSID file, has no play
/// address, or init does not return.
bool load_tune(Rig& rig, const std::string& path);

/// Calls the tune's play routine once; false when it did not come back.
bool play_once(Rig& rig);

/// The instructions of `calls` play calls made from `start` (on a copy),
/// or 0 when one did not come back.
uint64_t count_play_calls(const Rig& start, uint64_t calls);

}  // namespace complete_cpu_runs
