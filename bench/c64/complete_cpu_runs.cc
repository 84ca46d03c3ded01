// The runs of the cycle-exact core's benchmarks: see complete_cpu_runs.h.
#include "bench/c64/complete_cpu_runs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/c64/cpu6510_workload.h"
#include "tunes/psid_reader.h"
#include "tunes/tune_info.h"

namespace complete_cpu_runs {

namespace {

using c64::complete::RunEnd;
using c64::complete::RunResult;

/// The drivers: JSR to the routine, then JAM.
constexpr uint16_t kWorkloadDriver = 0x0F00;
// The drivers sit 16 bytes apart and take four bytes each, so the init and play drivers can stay
// in memory together.
constexpr uint16_t kInitDriver = 0x0F10;
constexpr uint16_t kPlayDriver = 0x0F20;
constexpr uint8_t kJsr = 0x20;
constexpr uint8_t kJam = 0x02;
/// Far more than any init or play routine, or the workload, needs.
constexpr uint64_t kCallCycles = 50'000'000;

void put_driver(Rig& rig, uint16_t at, uint16_t routine) {
  rig.bus.ram[at] = kJsr;
  // JSR takes three bytes, so the routine's RTS comes back to the JAM at `at` + 3: $0F23 for the
  // driver at $0F20.
  rig.bus.set_word(static_cast<uint16_t>(at + 1), routine);
  rig.bus.ram[at + 3u] = kJam;
}

/// Runs the driver at `at` until its JAM, at most kCallCycles long; false
/// when it stopped elsewhere. `instructions` gets the count when kCount.
template <bool kCount>
bool call(Rig& rig, uint16_t at, uint64_t& instructions) {
  c64::complete::Cpu& cpu = rig.cpu;
  // The call before this one ended on a JAM. A, X, Y and the flags are left as they are, which is
  // how load_tune() hands the song to init.
  cpu.jammed = false;
  cpu.pc = at;
  cpu.s = 0xFF;
  // The cycle counter runs on from call to call, so the limit is relative to it.
  const uint64_t deadline = cpu.cycle + kCallCycles;
  const RunResult run = kCount ? c64::complete::run_until_counting(cpu, rig.bus, deadline)
                               : c64::complete::run_until(cpu, rig.bus, deadline);
  instructions = run.instructions;
  // A JAM met inside the routine also ends the run, so the address must be the driver's own.
  return run.end == RunEnd::kJammed && run.jam_address == at + 3u;
}

}  // namespace

uint64_t workload_instructions() {
  // 1 + 2818 = 2819.
  return 1 + kWorkloadInstructions;
}

void load_workload(Rig& rig) {
  // This clears all 64 KB, so the driver has to follow it.
  load_cpu6510_workload(rig.bus.ram);
  put_driver(rig, kWorkloadDriver, kWorkloadStart);
}

bool run_workload(Rig& rig) {
  uint64_t instructions = 0;
  return call<false>(rig, kWorkloadDriver, instructions);
}

std::string commando_path() {
  const char* folder = std::getenv("KORVEN_SAMPLE_DIR");
  const std::string base =
      folder != nullptr && *folder != '\0' ? folder : KORVEN_DEFAULT_SAMPLE_DIR;
  return base + "/psid/Commando.sid";
}

bool load_tune(Rig& rig, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  tunes::TuneInfo info;
  if (!tunes::parse_psid_header(file, info) || info.play_address == 0) return false;
  rig.bus.ram.fill(0);
  uint16_t address = info.load_address;
  // `address` wraps from $FFFF to 0, which ends the copy at the top of memory instead of running
  // on into the zero page.
  for (size_t i = info.data_offset; i < file.size() && address != 0; ++i) {
    rig.bus.ram[address++] = file[i];
  }
  const uint16_t init = info.init_address != 0 ? info.init_address : info.load_address;
  // Written after the tune's data, which could otherwise overwrite the drivers.
  put_driver(rig, kInitDriver, init);
  put_driver(rig, kPlayDriver, info.play_address);
  rig.cpu = c64::complete::Cpu{};
  rig.cpu.a = info.start_song;
  uint64_t instructions = 0;
  return call<false>(rig, kInitDriver, instructions);
}

bool play_once(Rig& rig) {
  uint64_t instructions = 0;
  return call<false>(rig, kPlayDriver, instructions);
}

uint64_t count_play_calls(const Rig& start, uint64_t calls) {
  // The copy leaves `start` as it was, so the same calls can be timed from the same state.
  auto rig = std::make_unique<Rig>(start);
  uint64_t total = 0;
  for (uint64_t i = 0; i < calls; ++i) {
    uint64_t instructions = 0;
    // No partial total is returned.
    if (!call<true>(*rig, kPlayDriver, instructions)) return 0;
    total += instructions;
  }
  return total;
}

}  // namespace complete_cpu_runs
