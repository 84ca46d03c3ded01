// Tests of the band-limiting kernel's frequency response (blep_response)
// against the kernel as blep.h describes it, a Kaiser-windowed sinc,
// integrated here on a fine grid, and against its design: half gain at the
// cut-off, flat where the transition band begins, 74 dB down where it ends.
#include "sid/precise/blep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace sid::precise {
namespace {

/// I0 by its power series.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 80; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

/// The kernel's gain at `frequency` (of the rate): the windowed sinc
/// integrated with 1,024 points per sample, divided by its integral.
double integrated_gain(const BlepKernel& kernel, double frequency) {
  const double h = kernel.half_width;
  double gain = 0.0, total = 0.0;
  for (int i = -1024 * static_cast<int>(kernel.half_width);
       i <= 1024 * static_cast<int>(kernel.half_width); ++i) {
    const double x = i / 1024.0;
    const double sinc =
        x == 0.0 ? 2.0 * kernel.cutoff
                 : std::sin(2.0 * std::numbers::pi * kernel.cutoff * x) / (std::numbers::pi * x);
    const double u = x / h;
    const double k = sinc * bessel_i0(7.5 * std::sqrt(std::max(0.0, 1.0 - u * u))) / bessel_i0(7.5);
    gain += k * std::cos(2.0 * std::numbers::pi * frequency * x);
    total += k;
  }
  return gain / total;
}

TEST(PreciseBlep, TheResponseIsTheKernels) {
  for (const uint32_t rate : {8000u, 44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const BlepKernel kernel = blep_kernel(rate);
    const double spacing = 0.01;
    std::vector<double> gains(61);
    blep_response(kernel, spacing, gains);
    for (size_t j = 0; j < gains.size(); j += 3) {
      EXPECT_NEAR(gains[j], integrated_gain(kernel, spacing * static_cast<double>(j)), 1e-6) << j;
    }
    // Its design: half at the cut-off, within 2e-4 (74 dB) of 1 where the
    // transition band begins and of 0 where it ends.
    std::vector<double> at(3);
    blep_response(kernel, kernel.cutoff - kernel.transition, std::span<double>(at).first(2));
    EXPECT_NEAR(at[1], 1.0, 2e-4);
    blep_response(kernel, kernel.cutoff, std::span<double>(at).first(2));
    EXPECT_NEAR(at[1], 0.5, 2e-4);
    blep_response(kernel, kernel.cutoff + kernel.transition, std::span<double>(at).first(2));
    EXPECT_NEAR(at[1], 0.0, 2e-4);
  }
}

}  // namespace
}  // namespace sid::precise
