// Construction of the band-limited step and ramp correction tables: the
// kernel is integrated numerically (trapezoids, 1024 points per synthesis
// sample) once into the band-limited step and once more into the
// band-limited ramp; each table row is the band-limited curve at the tap
// positions minus the naive (sampled) step or ramp.
#include "sid/precise/blep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sid::precise {
namespace {

constexpr uint32_t kPointsPerSample = 1024;

/// Modified Bessel function of the first kind, order 0 (power series).
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64; ++k) {
    const double factor = x / (2.0 * k);
    term *= factor * factor;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

/// The kernel at x output samples from its centre: a sinc of cut-off
/// `cutoff` (cycles per sample) under a Kaiser window of half-width
/// `half_width`; the tables' kernel in synthesis samples is the same with
/// both scaled by the oversampling.
double windowed_sinc(double x, double cutoff, double half_width, double window_norm) {
  const double sinc = x == 0.0
                          ? 2.0 * cutoff
                          : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
  const double u = x / half_width;
  const double window =
      std::abs(u) < 1.0 ? bessel_i0(kBlepKaiserBeta * std::sqrt(1.0 - u * u)) / window_norm : 0.0;
  return sinc * window;
}

}  // namespace

BlepKernel blep_kernel(uint32_t output_rate) {
  const double rate = static_cast<double>(output_rate);
  const bool long_kernel =
      output_rate >= kLongKernelLowestRate && output_rate <= kLongKernelHighestRate;
  const double transition = long_kernel ? 0.5 * kBlepTransitionHalfWidth : kBlepTransitionHalfWidth;
  const double stop = std::max(0.5 * rate, rate - 20000.0);
  BlepKernel kernel;
  kernel.half_width = long_kernel ? kLongBlepHalfWidth : kBlepHalfWidth;
  kernel.cutoff = std::min(0.5, (stop / rate) - transition);
  kernel.transition = transition;
  return kernel;
}

void blep_response(const BlepKernel& kernel, double spacing, std::span<double> gains) {
  // The kernel is smooth inside its window (its spectrum ends at cutoff +
  // transition, below one cycle per sample), so the trapezoidal rule with
  // sixteen points per sample sums it exactly enough, provided the window's
  // ends, where the kernel steps to 0, take half their inner value; it is
  // even, so its transform is a cosine sum, taken by the recurrence
  // cos((i + 1) a) = 2 cos(a) cos(i a) - cos((i - 1) a).
  constexpr uint32_t kPoints = 16;
  const double half_width = static_cast<double>(kernel.half_width);
  const double window_norm = bessel_i0(kBlepKaiserBeta);
  std::vector<double> taps(kernel.half_width * kPoints + 1);
  double sum = 0.0;
  for (size_t i = 0; i < taps.size(); ++i) {
    const double x = static_cast<double>(i) / kPoints;
    if (i + 1 < taps.size()) {
      taps[i] = windowed_sinc(x, kernel.cutoff, half_width, window_norm);
    } else {
      // The window's end: I0(0) / I0(beta), halved.
      taps[i] = 0.5 * std::sin(2.0 * std::numbers::pi * kernel.cutoff * x) /
                (std::numbers::pi * x) / window_norm;
    }
    sum += i == 0 ? taps[i] : 2.0 * taps[i];
  }
  for (size_t j = 0; j < gains.size(); ++j) {
    const double angle = 2.0 * std::numbers::pi * spacing * static_cast<double>(j) / kPoints;
    const double twice_cos = 2.0 * std::cos(angle);
    double previous = 1.0;             // cos(0 a)
    double current = std::cos(angle);  // cos(1 a)
    double gain = taps[0];
    for (size_t i = 1; i < taps.size(); ++i) {
      gain += 2.0 * taps[i] * current;
      const double next = twice_cos * current - previous;
      previous = current;
      current = next;
    }
    gains[j] = gain / sum;
  }
}

void build_blep_tables(BlepTables& tables, uint32_t oversampling, const BlepKernel& kernel) {
  if (oversampling == 0) oversampling = 1;
  const double output_cutoff = kernel.cutoff;
  if (tables.built_oversampling == oversampling && tables.built_cutoff == output_cutoff &&
      tables.built_half_width == kernel.half_width) {
    return;
  }
  const uint32_t half_width = kernel.half_width * oversampling;
  const uint32_t taps = 2 * half_width;
  const double cutoff = output_cutoff / static_cast<double>(oversampling);  // cycles per sample
  const size_t points = static_cast<size_t>(taps) * kPointsPerSample;
  const double step_size = 1.0 / kPointsPerSample;

  // Kernel on [-H, H], its integral (the band-limited step) and the integral
  // of that (the band-limited ramp).
  std::vector<double> step(points + 1), ramp(points + 1);
  const double window_norm = bessel_i0(kBlepKaiserBeta);
  auto kernel_at = [&](size_t i) {
    const double x = static_cast<double>(i) * step_size - static_cast<double>(half_width);
    return windowed_sinc(x, cutoff, static_cast<double>(half_width), window_norm);
  };
  step[0] = 0.0;
  double previous = kernel_at(0);
  for (size_t i = 1; i <= points; ++i) {
    const double value = kernel_at(i);
    step[i] = step[i - 1] + 0.5 * (previous + value) * step_size;
    previous = value;
  }
  const double total = step[points];
  for (double& value : step) value /= total;
  ramp[0] = 0.0;
  for (size_t i = 1; i <= points; ++i)
    ramp[i] = ramp[i - 1] + 0.5 * (step[i - 1] + step[i]) * step_size;

  tables.half_width = half_width;
  tables.taps = taps;
  const size_t rows = kBlepPhases + 1;
  tables.step.assign(rows * taps, 0.0f);
  tables.ramp.assign(rows * taps, 0.0f);
  for (uint32_t row = 0; row < rows; ++row) {
    const double d = static_cast<double>(row) / kBlepPhases;
    for (uint32_t k = 0; k < taps; ++k) {
      // Tap k is sample m - H + k; its time after the event is (k - H) + d.
      const double x = static_cast<double>(k) - static_cast<double>(half_width) + d;
      const double index = (x + static_cast<double>(half_width)) * kPointsPerSample;
      size_t i = index <= 0.0 ? 0 : static_cast<size_t>(std::lround(index));
      if (i > points) i = points;
      const bool after = k >= half_width;
      const double naive_step = after ? 1.0 : 0.0;
      const double naive_ramp = after ? x : 0.0;
      tables.step[row * taps + k] = static_cast<float>(step[i] - naive_step);
      tables.ramp[row * taps + k] = static_cast<float>(ramp[i] - naive_ramp);
    }
  }
  tables.built_oversampling = oversampling;
  tables.built_half_width = kernel.half_width;
  tables.built_cutoff = output_cutoff;
}

}  // namespace sid::precise
