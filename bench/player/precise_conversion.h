// A whole precise conversion at library level for the benchmarks: a sample
// tune loaded by the loader chain, planned, set up, its init routine run and
// one-second buffers filled by the play scheduler through the precise
// binding, as the converter does apart from writing the WAV file. The
// sample tunes are found through KORVEN_SAMPLE_DIR (environment), else the
// folder beside the project.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/precise_tune_run.h"

namespace precise_conversion {

/// 60 s at 48,000 Hz.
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

inline std::string sample_path(const std::string& name) {
  const char* folder = std::getenv("KORVEN_SAMPLE_DIR");
  const std::string base =
      folder != nullptr && *folder != '\0' ? folder : KORVEN_DEFAULT_SAMPLE_DIR;
  return base + "/psid/" + name;
}

struct Conversion {
  std::string tune = kCommando;
  bool stereo = true;
  bool filter = true;
  /// Only the first chip (the further chips' addresses cleared).
  bool one_chip = false;
};

/// Runs the conversion; the frames rendered (0 when the tune is missing or
/// fails). `last` gets the buffer's last sample, so nothing is optimised away.
inline uint64_t convert(const Conversion& c, int16_t& last) {
  test_support::PreciseTuneRun run;
  test_support::PreciseTuneRequest request;
  request.path = sample_path(c.tune);
  request.options.output_rate = kRate;
  request.options.stereo = c.stereo;
  request.options.filter = c.filter;
  if (c.one_chip) request.hardware = c64::TuneHardware{};
  if (!test_support::start_precise_tune(run, request).empty()) return 0;
  uint64_t frames = 0;
  for (uint32_t s = 0; s < kSeconds; ++s) {
    if (!test_support::fill_precise_buffer(run)) return 0;
    frames += kRate;
  }
  last = run.buffer.back();
  return frames;
}

}  // namespace precise_conversion
