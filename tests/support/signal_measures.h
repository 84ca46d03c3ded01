// Measures of rendered 16-bit sound shared by the precise renderer's tests
// (header only): levels held and RMS per window.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

/// Start samples (one channel, or interleaved frames read as one stream)
/// of the 50 ms windows, hopping by 25 ms, that hold a level: their samples
/// span less than 64 LSB while their mean lies beyond +-1,000 LSB, which
/// an output stage with a 16 Hz high-pass cannot leave standing.
inline std::vector<size_t> held_levels(const std::vector<int16_t>& samples, uint32_t rate) {
  std::vector<size_t> held;
  const size_t window = rate / 20;
  for (size_t start = 0; start + window <= samples.size(); start += window / 2) {
    int low = 32767;
    int high = -32768;
    double sum = 0.0;
    for (size_t i = start; i < start + window; ++i) {
      low = std::min<int>(low, samples[i]);
      high = std::max<int>(high, samples[i]);
      sum += samples[i];
    }
    if (high - low < 64 && std::abs(sum / static_cast<double>(window)) > 1000.0)
      held.push_back(start);
  }
  return held;
}

/// RMS per window of `window` samples (a trailing part window is left out).
inline std::vector<double> window_rms(const std::vector<int16_t>& samples, size_t window) {
  std::vector<double> result;
  for (size_t start = 0; start + window <= samples.size(); start += window) {
    double sum = 0.0;
    for (size_t i = start; i < start + window; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    result.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return result;
}

}  // namespace test_support
