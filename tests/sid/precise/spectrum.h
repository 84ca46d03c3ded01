// Spectrum measurement helpers for the precise renderer's tests and
// benchmarks: a discrete Fourier transform of any length (Bluestein's chirp
// transform over a power-of-two FFT, so one second at any rate has 1 Hz
// bins), the 4-term Blackman-Harris window, and the two figures the tests
// are built on:
//   - the aliasing figure: the energy of the bins below a band limit that
//     lie more than a guard distance from every harmonic of a tone,
//     relative to the energy of all bins;
//   - band energies and smoothed power spectra for filter responses
//     (filtered noise against unfiltered noise).
// Everything is double precision and independent of the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace sid::precise::spectrum {

using Complex = std::complex<double>;

/// In-place radix-2 FFT; data.size() must be a power of two.
inline void fft_power_of_two(std::vector<Complex>& data, bool inverse) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle =
        2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
    const Complex step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += length) {
      Complex w(1.0, 0.0);
      for (size_t k = 0; k < length / 2; ++k) {
        const Complex a = data[start + k];
        const Complex b = data[start + k + length / 2] * w;
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
        w *= step;
      }
    }
  }
}

/// The DFT X[k] = sum x[n] e^{-2 pi i k n / N} of a real signal of any length N.
inline std::vector<Complex> dft(std::span<const double> signal) {
  const size_t n = signal.size();
  std::vector<Complex> result(n);
  if (n == 0) return result;
  if ((n & (n - 1)) == 0) {
    for (size_t k = 0; k < n; ++k) result[k] = signal[k];
    fft_power_of_two(result, false);
    return result;
  }
  size_t m = 1;
  while (m < 2 * n - 1) m <<= 1;
  // chirp[k] = e^{-i pi k^2 / N}; k^2 is taken modulo 2N to keep the angle exact.
  std::vector<Complex> chirp(n);
  for (size_t k = 0; k < n; ++k) {
    const uint64_t k2 = (static_cast<uint64_t>(k) * k) % (2 * static_cast<uint64_t>(n));
    const double angle = -std::numbers::pi * static_cast<double>(k2) / static_cast<double>(n);
    chirp[k] = Complex(std::cos(angle), std::sin(angle));
  }
  std::vector<Complex> a(m), b(m);
  for (size_t k = 0; k < n; ++k) a[k] = signal[k] * chirp[k];
  b[0] = std::conj(chirp[0]);
  for (size_t k = 1; k < n; ++k) b[k] = b[m - k] = std::conj(chirp[k]);
  fft_power_of_two(a, false);
  fft_power_of_two(b, false);
  for (size_t k = 0; k < m; ++k) a[k] *= b[k];
  fft_power_of_two(a, true);
  for (size_t k = 0; k < n; ++k) result[k] = a[k] * chirp[k] / static_cast<double>(m);
  return result;
}

/// The 4-term Blackman-Harris window of length n (periodic form).
inline std::vector<double> blackman_harris(size_t n) {
  std::vector<double> w(n);
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  for (size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    w[i] = a0 - a1 * std::cos(x) + a2 * std::cos(2 * x) - a3 * std::cos(3 * x);
  }
  return w;
}

/// Power per bin 0..N/2 of the windowed signal.
inline std::vector<double> power_spectrum(std::span<const double> signal, bool windowed = true) {
  std::vector<double> x(signal.begin(), signal.end());
  if (windowed) {
    const std::vector<double> w = blackman_harris(x.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] *= w[i];
  }
  const std::vector<Complex> spectrum = dft(x);
  std::vector<double> power(x.size() / 2 + 1);
  for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(spectrum[k]);
  return power;
}

/// The aliasing figure in dB (negative: below the total): the energy of
/// bins below `limit_hz` farther than `guard_bins` from every multiple of
/// `fundamental_hz` (DC included), relative to the energy of all bins.
/// `bin_hz` is the bin spacing (rate / length).
inline double aliasing_db(std::span<const double> power, double bin_hz, double fundamental_hz,
                          double limit_hz = 20000.0, double guard_bins = 6.0) {
  double total = 0.0;
  double outside = 0.0;
  for (size_t k = 0; k < power.size(); ++k) {
    total += power[k];
    const double f = static_cast<double>(k) * bin_hz;
    if (f >= limit_hz) continue;
    const double harmonic = std::round(f / fundamental_hz) * fundamental_hz;
    if (std::abs(f - harmonic) / bin_hz > guard_bins) outside += power[k];
  }
  if (total <= 0.0) return 0.0;
  return 10.0 * std::log10(std::max(outside, 1e-300) / total);
}

/// Sum of the power of the bins whose frequency lies in [low_hz, high_hz).
inline double band_energy(std::span<const double> power, double bin_hz, double low_hz,
                          double high_hz) {
  double sum = 0.0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f >= low_hz && f < high_hz) sum += power[k];
  }
  return sum;
}

/// Average power spectrum of a long signal (Welch: Blackman-Harris segments
/// of `segment` samples overlapping by half), bins 0..segment/2.
inline std::vector<double> averaged_power_spectrum(std::span<const double> signal, size_t segment) {
  std::vector<double> sum(segment / 2 + 1, 0.0);
  size_t count = 0;
  for (size_t start = 0; start + segment <= signal.size(); start += segment / 2) {
    const std::vector<double> p = power_spectrum(signal.subspan(start, segment));
    for (size_t k = 0; k < sum.size(); ++k) sum[k] += p[k];
    ++count;
  }
  if (count != 0)
    for (double& v : sum) v /= static_cast<double>(count);
  return sum;
}

/// The ratio in dB of two power spectra at frequency f, each averaged over
/// the bins within `width_hz` of f (a smoothed transfer-function estimate).
inline double response_db(std::span<const double> filtered, std::span<const double> reference,
                          double bin_hz, double f, double width_hz) {
  const double a = band_energy(filtered, bin_hz, f - width_hz, f + width_hz);
  const double b = band_energy(reference, bin_hz, f - width_hz, f + width_hz);
  if (a <= 0.0 || b <= 0.0) return -400.0;
  return 10.0 * std::log10(a / b);
}

}  // namespace sid::precise::spectrum
