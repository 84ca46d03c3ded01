// Probe tunes of our own for the precise mode's whole-tune tests: 64tass
// sources in tests/player/probes, assembled into a temporary folder while
// the tests run (the values a probe takes are set with -D), and measuring
// helpers for what they render.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace probe {

/// A value a probe source takes, by name.
using Define = std::pair<std::string, int64_t>;

/// The path of probes/<source> assembled with `defines` into `folder`
/// (named after the source and the values); empty when 64tass was not
/// found when the build was configured, or when it fails.
inline std::string assemble(const test_support::TemporaryFolder& folder, const std::string& source,
                            const std::vector<Define>& defines) {
  const std::string assembler = KORVEN_64TASS;
  if (assembler.empty()) return {};
  std::string name = source;
  std::string values;
  for (const Define& d : defines) {
    name += "_" + d.first + std::to_string(d.second);
    values += " -D " + d.first + "=" + std::to_string(d.second);
  }
  std::string output = folder.path(name + ".sid");
  const std::string command = "'" + assembler + "' --nostart --quiet -Wall" + values + " -o '" +
                              output + "' '" + PROBE_SOURCE_DIR + "/" + source + ".asm'";
  if (std::system(command.c_str()) != 0) return {};
  return output;
}

/// Why a probe test skips.
inline constexpr const char* kNoAssembler =
    "64tass was not found when the build was configured: no probe tunes";

/// Whether probes can be assembled here.
inline bool assembler_available() {
  return !std::string(KORVEN_64TASS).empty();
}

/// The frequency of a periodic signal from its rising zero crossings
/// (linearly interpolated), in cycles per frame.
inline double crossing_frequency(const std::vector<int16_t>& samples, size_t from) {
  double first = -1.0;
  double last = -1.0;
  size_t crossings = 0;
  for (size_t i = from + 1; i < samples.size(); ++i) {
    const double a = samples[i - 1];
    const double b = samples[i];
    if (a < 0.0 && b >= 0.0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) / (last - first);
}

/// RMS of samples [from, from + count) in dB relative to full scale.
inline double rms_dbfs(const std::vector<int16_t>& samples, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  return 20.0 * std::log10(std::max(rms, 1e-9) / 32768.0);
}

/// The loudest RMS (dBFS) over windows of `window` samples within the first
/// `limit` samples.
inline double loudest_window_dbfs(const std::vector<int16_t>& samples, size_t window,
                                  size_t limit) {
  double loudest = -400.0;
  for (size_t from = 0; from + window <= std::min(limit, samples.size()); from += window) {
    loudest = std::max(loudest, rms_dbfs(samples, from, window));
  }
  return loudest;
}

}  // namespace probe
