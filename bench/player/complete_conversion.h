// Whole songs on the complete C64 at library level for the benchmarks: a
// sample tune loaded, its song started on the complete machine and
// rendered in one-second buffers through the precise engine
// (tests/support/complete_tune_run.h), as a conversion with --precise
// does, apart from writing the file. The sample tunes are found through
// KORVEN_SAMPLE_DIR (environment), else the folder beside the project.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/complete_tune_run.h"

namespace complete_conversion {

/// 60 s at 48,000 Hz (stereo, with the filter, unless a run says
/// otherwise).
inline constexpr uint32_t kSeconds = 60;
inline constexpr uint32_t kRate = 48000;

inline constexpr const char* kCommando = "Commando.sid";
inline constexpr const char* kThreeChips = "A_Walk_in_the_Countryside_3SID.sid";
/// A tune that routes its voices through the filter in its first minute
/// (Commando and Last Ninja do not: their files are the same without it).
inline constexpr const char* kFiltered = "Wizball.sid";
/// A tune that plays a combined waveform (triangle + pulse) in nine chunks
/// of ten of its first minute.
inline constexpr const char* kCombined = "c64demo2017_boss.sid";
/// The sample RSID tunes without a BASIC part.
inline constexpr std::array<const char*, 5> kRsidTunes = {"Arkanoid.sid", "BMX_Kidz.sid",
                                                          "Great_Giana_Sisters.sid",
                                                          "Peter_Pack_Rat.sid", "Turbo_Outrun.sid"};

inline std::string sample_path(const std::string& name) {
  const char* folder = std::getenv("KORVEN_SAMPLE_DIR");
  const std::string base =
      folder != nullptr && *folder != '\0' ? folder : KORVEN_DEFAULT_SAMPLE_DIR;
  return base + "/psid/" + name;
}

struct Conversion {
  std::string tune = kCommando;
  bool idle_skip = true;
  bool stereo = true;
  bool filter = true;
  /// Only the first chip (the further chips' addresses cleared).
  bool one_chip = false;
};

/// What a conversion did.
struct Converted {
  /// Frames rendered (0 when the tune is missing or stops).
  uint64_t frames = 0;
  /// The last sample, so that nothing is optimised away.
  int16_t last = 0;
  /// Cycles run, and those the idle-loop skip passed over.
  uint64_t cycles = 0;
  uint64_t cycles_skipped = 0;
};

inline Converted convert(const Conversion& c) {
  Converted converted;
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = sample_path(c.tune);
  request.options.output_rate = kRate;
  request.options.stereo = c.stereo;
  request.options.filter = c.filter;
  request.idle_skip = c.idle_skip;
  if (c.one_chip) request.hardware = c64::TuneHardware{};
  if (!test_support::start_complete_tune(run, request).empty()) return converted;
  for (uint32_t s = 0; s < kSeconds; ++s) {
    if (!test_support::fill_complete_buffer(run)) return converted;
  }
  converted.frames = uint64_t{kSeconds} * kRate;
  converted.last = run.buffer.back();
  converted.cycles = run.run->machine->cpu.cycle;
  converted.cycles_skipped = run.run->machine->idle_counts.cycles_skipped;
  return converted;
}

}  // namespace complete_conversion
