// The filter's parameter curves and the design of its digital biquad (see
// filter.h for the model and the matching rules).
#include "sid/precise/filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sid::precise {
namespace {

using Complex = std::complex<double>;

constexpr double kSqrtHalf = 0.70710678118654752;
constexpr double kQ15For8580 = 6.0;
constexpr double kQ15For6581 = 2.0;
constexpr double kBottom8580 = 30.0;
constexpr double kTop8580 = 12000.0;
constexpr double kFloor6581 = 200.0;
constexpr double kTop6581 = 12000.0;
constexpr double kSteepness6581 = 7.5;
/// Poles are designed at most at this fraction of the synthesis rate.
constexpr double kHighestPoleFraction = 0.45;

/// The analog model at angular frequency `omega` (rad/sample) for the
/// normalised cutoff `w0` (rad/sample).
Complex analog_response(uint8_t modes, double q, double w0, double omega) {
  const Complex s(0.0, omega / w0);
  const double ml = (modes & kLowPass) != 0 ? 1.0 : 0.0;
  const double mb = (modes & kBandPass) != 0 ? 1.0 : 0.0;
  const double mh = (modes & kHighPass) != 0 ? 1.0 : 0.0;
  return (ml + mb * s + mh * s * s) / (1.0 + s / q + s * s);
}

}  // namespace

double cutoff_frequency(ChipModel model, uint16_t cutoff_register, double filter_curve) {
  const double r = static_cast<double>(std::min<uint16_t>(cutoff_register, 2047));
  if (model == ChipModel::kMos8580) return kBottom8580 + r * (kTop8580 - kBottom8580) / 2047.0;
  const double curve = std::clamp(filter_curve, kMinFilterCurve, kMaxFilterCurve);
  const double top = kTop6581 * std::pow(4.0, curve - 0.5);
  const double shape =
      (std::exp2(kSteepness6581 * r / 2047.0) - 1.0) / (std::exp2(kSteepness6581) - 1.0);
  return kFloor6581 + (top - kFloor6581) * shape;
}

double filter_q(ChipModel model, uint8_t resonance) {
  const double q15 = model == ChipModel::kMos8580 ? kQ15For8580 : kQ15For6581;
  const double n = static_cast<double>(resonance & 0x0F);
  return kSqrtHalf * std::pow(q15 / kSqrtHalf, n / 15.0);
}

double analog_filter_gain(double cutoff_hz, double q, uint8_t modes, double f) {
  return std::abs(analog_response(modes, q, cutoff_hz, f));
}

Biquad design_filter(double cutoff_hz, double q, uint8_t modes, double sample_rate) {
  const double pi = std::numbers::pi;
  const double w0 = 2.0 * pi * cutoff_hz / sample_rate;
  const double wp = std::min(w0, 2.0 * pi * kHighestPoleFraction);
  const double zeta = 0.5 / q;
  const double radius = std::exp(-zeta * wp);
  const double angle = wp * std::sqrt(std::max(0.0, 1.0 - zeta * zeta));
  Biquad f;
  f.a1 = -2.0 * radius * std::cos(angle);
  f.a2 = radius * radius;
  modes &= kLowPass | kBandPass | kHighPass;
  if (modes == 0) return f;

  // |D|^2 on the unit circle, and the target |N|^2 = |H|^2 |D|^2 with the
  // fixed zeros at z = 1 divided out.
  const int zeros_at_dc = (modes & kLowPass) != 0 ? 0 : (modes & kBandPass) != 0 ? 1 : 2;
  auto denominator_power = [&](double omega) {
    const Complex zi = std::polar(1.0, -omega);
    return std::norm(1.0 + f.a1 * zi + f.a2 * zi * zi);
  };
  auto target = [&](double omega) {
    double x = std::sin(0.5 * omega);
    x *= x;
    return std::norm(analog_response(modes, q, w0, omega)) * denominator_power(omega) /
           std::pow(4.0 * x, zeros_at_dc);
  };
  const double wm = std::min(w0, 0.5 * pi);
  double xm = std::sin(0.5 * wm);
  xm *= xm;
  const double nyquist_sign = std::real(analog_response(modes, q, w0, pi)) < 0.0 ? -1.0 : 1.0;

  if (modes == (kLowPass | kHighPass) && w0 < 0.95 * pi) {
    // The notch: zeros on the unit circle at the cutoff, unity gain at DC.
    const double c = std::cos(w0);
    const double g = (1.0 + f.a1 + f.a2) / (2.0 - 2.0 * c);
    f.b0 = g;
    f.b1 = -2.0 * c * g;
    f.b2 = g;
  } else if (zeros_at_dc == 0) {
    // |N|^2 = N(1)^2 (1-x) + N(-1)^2 x - 16 b0 b2 x (1-x), x = sin^2(omega/2).
    const double n_dc = std::sqrt(target(0.0));
    const double n_nyquist = nyquist_sign * std::sqrt(target(pi));
    const double b0b2 = -(target(wm) - n_dc * n_dc * (1.0 - xm) - n_nyquist * n_nyquist * xm) /
                        (16.0 * xm * (1.0 - xm));
    const double sum = 0.5 * (n_dc + n_nyquist);  // b0 + b2
    f.b1 = 0.5 * (n_dc - n_nyquist);
    const double discriminant = sum * sum - 4.0 * b0b2;
    if (discriminant >= 0.0) {
      const double root = std::sqrt(discriminant);
      f.b0 = sum >= 0.0 ? 0.5 * (sum + root) : 0.5 * (sum - root);  // minimum phase
      f.b2 = sum - f.b0;
    } else {
      f.b0 = 0.5 * sum;
      f.b2 = 0.5 * sum;
    }
  } else if (zeros_at_dc == 1) {
    // N = (1 - z^-1)(p0 + p1 z^-1), |P|^2 = P(1)^2 (1-x) + P(-1)^2 x. Band-pass
    // alone matches the cutoff and half the rate; with high-pass it matches
    // the low-frequency asymptote |H| = omega / w0 (P(1) = D(1) / w0) and
    // the cutoff, which keeps its rising side right.
    double p_dc = 0.0;
    double p_nyquist = 0.0;
    if ((modes & kHighPass) != 0) {
      p_dc = (1.0 + f.a1 + f.a2) / w0;
      p_nyquist =
          nyquist_sign * std::sqrt(std::max(0.0, (target(wm) - p_dc * p_dc * (1.0 - xm)) / xm));
    } else {
      p_nyquist = nyquist_sign * std::sqrt(target(pi));
      p_dc = std::sqrt(std::max(0.0, (target(wm) - p_nyquist * p_nyquist * xm) / (1.0 - xm)));
    }
    const double p0 = 0.5 * (p_dc + p_nyquist);
    const double p1 = 0.5 * (p_dc - p_nyquist);
    f.b0 = p0;
    f.b1 = p1 - p0;
    f.b2 = -p1;
  } else {
    const double g = std::sqrt(target(wm));
    f.b0 = g;
    f.b1 = -2.0 * g;
    f.b2 = g;
  }
  return f;
}

FilterRealisation realise_filter(const Biquad& filter) {
  // Poles r e^(+-i angle): a1 = -2 r cos(angle), a2 = r^2. The coupled form
  // with input (1, 0) and outputs (cu, cv) has the transfer function
  //   direct + (cu z^-1 + (cv r sin - cu r cos) z^-2) / (1 + a1 z^-1 + a2 z^-2),
  // which matches b0 + b1 z^-1 + b2 z^-2 over the same denominator.
  FilterRealisation f;
  const double radius = std::sqrt(std::max(0.0, filter.a2));
  const double cosine = radius > 0.0 ? std::clamp(-0.5 * filter.a1 / radius, -1.0, 1.0) : 1.0;
  f.rotate_cos = radius * cosine;
  f.rotate_sin = radius * std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
  f.direct = filter.b0;
  const double cu = filter.b1 - filter.b0 * filter.a1;
  const double tail = filter.b2 - filter.b0 * filter.a2 + cu * f.rotate_cos;
  const double cv = f.rotate_sin > 0.0 ? tail / f.rotate_sin : 0.0;
  const double length = std::hypot(cu, cv);
  if (length > 0.0) {
    f.input = length;
    f.out_u = cu / length;
    f.out_v = cv / length;
  }
  return f;
}

}  // namespace sid::precise
