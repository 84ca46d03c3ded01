// Band-limited step (BLEP) and ramp (BLAMP) corrections. The engine
// samples the chip's continuous-time signal naively at its synthesis rate
// and adds, at every discontinuity of a value or of a slope, the difference
// between the band-limited and the naive discontinuity: a short correction
// centred on the event. The sum is the signal convolved with the
// band-limiting kernel, sampled: free of aliasing up to the kernel's
// stop-band rejection.
//
// The kernel is a Kaiser-windowed sinc (beta 7.5) with a half-width of 12
// output samples; its transition band is about 0.2 of the output rate wide
// and centred on the cut-off. The cut-off is placed per output rate so that
// the stop band begins where a component would fold back below 20 kHz (or
// below half the output rate, when that is lower), but at most at half the
// rate: 48 kHz: cut-off 24 kHz (flat to about 19 kHz); below 40 kHz: 0.4
// of the rate. From 44,100 to 47,999 Hz that leaves too narrow a band for
// the short kernel to be flat to 19 kHz, so there the kernel is twice as
// long (24 output samples each side) with a transition half as wide:
// 44.1 kHz: stop band from 24.1 kHz, cut-off 21.9 kHz, flat to about
// 19.7 kHz. Everything that would fold into the band is suppressed by more
// than 80 dB. When the
// synthesis rate is an integer multiple M of the output rate, the kernel is
// M times longer in synthesis samples, so the synthesis-rate signal is
// already band-limited for the output rate and decimation takes every M-th
// sample.
//
// Tables: for P = 64 fractional positions of the event between two samples
// (plus the end point), the correction at each of the 2H tap positions; the
// insertion interpolates linearly between the two nearest positions.
//
// Event position: an event at time t_e in the interval (t_{m-1}, t_m] is
// given by d = (t_m - t_e) / T in [0, 1]: sample m is the first whose naive
// value includes the event. Its correction goes to samples m - H .. m + H - 1;
// the caller passes a pointer to the buffer slot of sample m - H.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sid::precise {

/// Half-width of the kernel in output samples, and of the long kernel of
/// the rates from kLongKernelLowestRate up to kLongKernelHighestRate.
inline constexpr uint32_t kBlepHalfWidth = 12;
inline constexpr uint32_t kLongBlepHalfWidth = 24;
inline constexpr uint32_t kLongKernelLowestRate = 44100;
inline constexpr uint32_t kLongKernelHighestRate = 47999;
/// Fractional positions per synthesis sample.
inline constexpr uint32_t kBlepPhases = 64;
/// Kaiser window parameter.
inline constexpr double kBlepKaiserBeta = 7.5;

struct BlepTables {
  /// Half-width H in synthesis samples (kBlepHalfWidth x oversampling).
  uint32_t half_width = 0;
  /// Taps per row: 2H.
  uint32_t taps = 0;
  /// (kBlepPhases + 1) rows of `taps` corrections for a unit step and for a
  /// unit change of slope (one unit per synthesis sample).
  std::vector<float> step;
  std::vector<float> ramp;
  /// The parameters the tables were built for (0: not built).
  uint32_t built_oversampling = 0;
  uint32_t built_half_width = 0;
  double built_cutoff = 0.0;
};

/// Half the width of the kernel's transition band, as a fraction of the
/// output rate (the long kernel's is half of it).
inline constexpr double kBlepTransitionHalfWidth = 0.1;

/// The kernel for an output rate: its half-width in output samples, its
/// cut-off and the half-width of its transition band, as fractions of the
/// rate (the stop band begins at cutoff + transition).
struct BlepKernel {
  uint32_t half_width = kBlepHalfWidth;
  double cutoff = 0.5;
  double transition = kBlepTransitionHalfWidth;
};
BlepKernel blep_kernel(uint32_t output_rate);

/// The kernel's frequency response (its gain, 1 at 0 Hz): what
/// band-limiting by these tables does to a component of a frequency.
/// `gains[j]` receives the gain at j x `spacing` (a fraction of the output
/// rate). Computed by summing the kernel: about a thousand operations per
/// frequency.
void blep_response(const BlepKernel& kernel, double spacing, std::span<double> gains);

/// Builds the tables for a synthesis rate `oversampling` times the output
/// rate and `kernel`. Tables already built for the same values are kept as
/// they are (an engine configured again, for every song, does not pay for
/// them again).
void build_blep_tables(BlepTables& tables, uint32_t oversampling, const BlepKernel& kernel);

/// Adds `amount` x (correction of a unit step at position d) to
/// target[0 .. taps). `table` is tables.step or tables.ramp.
namespace detail {
template <uint32_t kTaps>
inline void add_rows(const float* a, const float* b, float* target, float wa, float wb) {
  for (uint32_t k = 0; k < kTaps; ++k) target[k] += wa * a[k] + wb * b[k];
}
inline void add_rows(const float* a, const float* b, float* target, float wa, float wb,
                     uint32_t taps) {
  for (uint32_t k = 0; k < taps; ++k) target[k] += wa * a[k] + wb * b[k];
}
}  // namespace detail

inline void add_correction(const BlepTables& tables, const float* table, float* target, float d,
                           float amount) {
  if (!(d > 0.0f)) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  const float position = d * static_cast<float>(kBlepPhases);
  uint32_t row = static_cast<uint32_t>(position);
  if (row >= kBlepPhases) row = kBlepPhases - 1;
  const float t = position - static_cast<float>(row);
  const uint32_t taps = tables.taps;
  const float* a = table + static_cast<size_t>(row) * taps;
  const float* b = a + taps;
  const float wa = amount * (1.0f - t);
  const float wb = amount * t;
  // The common cases (no oversampling) with their length known.
  if (taps == 2 * kBlepHalfWidth) {
    detail::add_rows<2 * kBlepHalfWidth>(a, b, target, wa, wb);
  } else if (taps == 2 * kLongBlepHalfWidth) {
    detail::add_rows<2 * kLongBlepHalfWidth>(a, b, target, wa, wb);
  } else {
    detail::add_rows(a, b, target, wa, wb, taps);
  }
}

/// Adds a step correction of `step` and a ramp correction of `ramp` for one
/// event at position d, in one pass over the taps (add_correction twice).
namespace detail {
template <uint32_t kTaps>
inline void add_two_rows(const float* sa, const float* sb, const float* ra, const float* rb,
                         float* target, float wsa, float wsb, float wra, float wrb) {
  for (uint32_t k = 0; k < kTaps; ++k)
    target[k] += wsa * sa[k] + wsb * sb[k] + wra * ra[k] + wrb * rb[k];
}
inline void add_two_rows(const float* sa, const float* sb, const float* ra, const float* rb,
                         float* target, float wsa, float wsb, float wra, float wrb, uint32_t taps) {
  for (uint32_t k = 0; k < taps; ++k)
    target[k] += wsa * sa[k] + wsb * sb[k] + wra * ra[k] + wrb * rb[k];
}
}  // namespace detail

inline void add_step_and_ramp(const BlepTables& tables, float* target, float d, float step,
                              float ramp) {
  if (!(d > 0.0f)) d = 0.0f;
  if (d > 1.0f) d = 1.0f;
  const float position = d * static_cast<float>(kBlepPhases);
  uint32_t row = static_cast<uint32_t>(position);
  if (row >= kBlepPhases) row = kBlepPhases - 1;
  const float t = position - static_cast<float>(row);
  const uint32_t taps = tables.taps;
  const size_t offset = static_cast<size_t>(row) * taps;
  const float* sa = tables.step.data() + offset;
  const float* ra = tables.ramp.data() + offset;
  const float wsa = step * (1.0f - t), wsb = step * t;
  const float wra = ramp * (1.0f - t), wrb = ramp * t;
  if (taps == 2 * kBlepHalfWidth) {
    detail::add_two_rows<2 * kBlepHalfWidth>(sa, sa + taps, ra, ra + taps, target, wsa, wsb, wra,
                                             wrb);
  } else if (taps == 2 * kLongBlepHalfWidth) {
    detail::add_two_rows<2 * kLongBlepHalfWidth>(sa, sa + taps, ra, ra + taps, target, wsa, wsb,
                                                 wra, wrb);
  } else {
    detail::add_two_rows(sa, sa + taps, ra, ra + taps, target, wsa, wsb, wra, wrb, taps);
  }
}

}  // namespace sid::precise
