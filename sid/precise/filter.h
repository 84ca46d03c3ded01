// The precise renderer's filter: the SID's two-integrator-loop
// (state-variable) filter as an analog model, its register-to-parameter
// curves for the two chip models, and the digital filter that runs it.
//
// The analog model. With s' = s / w0 (w0 = 2 pi fc) the three outputs are
//   LP = 1 / (1 + s'/Q + s'^2),  BP = s' / (...),  HP = s'^2 / (...),
// and the mode bits of $D418 (bit 4 LP, 5 BP, 6 HP) sum them:
//   H(s) = (mL + mB s' + mH s'^2) / (1 + s'/Q + s'^2).
// So LP and HP have their -3 dB point at fc when Q = 1/sqrt(2), BP peaks at
// fc with gain Q, LP + HP is a notch at fc, and at fc the LP and HP gains
// are Q (the resonance peak).
//
// Cutoff curves (11-bit register value r, 0..2047):
//   8580: fc = 30 Hz + r x 11970 / 2047 Hz: about linear, 30 Hz at 0 (the
//         data sheet's bottom, "closed" for audio), 6.02 kHz at 1024, 12 kHz
//         at 2047.
//   6581: fc = 200 Hz + (top - 200 Hz) x (2^(7.5 r / 2047) - 1) / (2^7.5 - 1),
//         top = 12 kHz x 4^(filter_curve - 0.5): a floor of 200 Hz, slow rise
//         over the lower half (about 1 kHz at 1024 with the default), steep
//         above. filter_curve (0.0 .. 1.0, default 0.5) moves the whole
//         curve: on a logarithmic frequency scale it shifts the steep part
//         along the register axis by a quarter of the range, as chips
//         differ (0: a dark chip, top 6 kHz; 1: a bright one, top 24 kHz).
// Q(resonance n, 0..15): geometric from 1/sqrt(2) at 0 to Q15 at 15,
//   Q = 0.7071 x (Q15 / 0.7071)^(n / 15); 8580: Q15 = 6 (the LP peak at fc
//   rises by 18.6 dB from 0 to 15); 6581: Q15 = 2 (9 dB).
//
// The digital filter. The filter runs at the synthesis rate (44.1 kHz or
// more) on the band-limited filter bus, as one biquad per chip and channel:
// poles exactly where the analog poles map (z = e^(sT), impulse invariance;
// a cutoff above 0.45 of the synthesis rate is designed at 0.45 for the
// poles), numerator chosen per mode so that the magnitude equals the analog
// model's at 0 Hz, at fc (or a quarter of the synthesis rate when fc is
// higher) and at half the synthesis rate (BP + HP: at its low-frequency
// asymptote instead), with the analog zeros at 0 Hz kept exactly (BP: one,
// HP: two) and the notch's zeros exactly on fc. Between
// those points it stays within about 1-2 dB of the analog model below
// 20 kHz for cutoffs up to 12 kHz (at 44.1 kHz; closer at higher rates),
// which keeps -3 dB points, slopes, peaks and notches where the model puts
// them.
//
// Its realisation. The designed transfer function runs as a direct term
// plus a two-state resonator in coupled form, whose states play the part
// of the chip's two integrators: each sample the state vector is rotated by
// the poles' angle and shrunk by their radius, then takes the input. The
// output weights are scaled to unit length (the input gain takes the
// scale), so the states' length is the amplitude of the filter's ringing.
// A register change replaces the coefficients and keeps the states, as the
// chip's capacitors keep their charge: the ringing goes on at the same
// amplitude under the new cutoff and resonance. (Keeping a direct form's
// past outputs instead re-reads them under the new poles, and alternating
// cutoffs at high resonance then pump the ringing up without bound.) Since
// the rotation preserves length and the radius is below 1, the states'
// length never exceeds the largest input gain x the largest input / (1 -
// the largest radius), whatever the registers do; the recursion runs in
// double precision.
//
// Not modelled: the 6581's distortion at high levels, the chips' filter
// differences beyond the curve parameter, the external input (routing bit
// 3 is accepted and ignored), DC offsets inside the filter.
#pragma once

#include <array>
#include <cstdint>

namespace sid::precise {

enum class ChipModel : uint8_t {
  kMos6581 = 0,
  kMos8580 = 1,
};

inline constexpr double kDefaultFilterCurve = 0.5;
inline constexpr double kMinFilterCurve = 0.0;
inline constexpr double kMaxFilterCurve = 1.0;

/// The model's cutoff frequency in Hz for an 11-bit register value.
double cutoff_frequency(ChipModel model, uint16_t cutoff_register, double filter_curve);

/// The model's Q for a resonance value 0-15.
double filter_q(ChipModel model, uint8_t resonance);

/// Mode bits as in $D418 bits 4-6, shifted down: bit 0 LP, 1 BP, 2 HP.
inline constexpr uint8_t kLowPass = 1;
inline constexpr uint8_t kBandPass = 2;
inline constexpr uint8_t kHighPass = 4;

/// The analog model's gain |H| at frequency f (Hz).
double analog_filter_gain(double cutoff_hz, double q, uint8_t modes, double f);

/// Biquad coefficients: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct Biquad {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

/// The digital filter for the analog model at `sample_rate`.
Biquad design_filter(double cutoff_hz, double q, uint8_t modes, double sample_rate);

/// The realisation of a designed filter: y = direct x + out_u u + out_v v,
/// then (u, v) <- radius x rotation(angle) (u, v) + (input x, 0).
struct FilterRealisation {
  double direct = 0.0;
  /// radius x cos(angle), radius x sin(angle).
  double rotate_cos = 0.0;
  double rotate_sin = 0.0;
  double input = 0.0;
  /// Unit-length output weights (1, 0 when the filter passes nothing).
  double out_u = 1.0;
  double out_v = 0.0;
};

/// The coupled-form realisation of a biquad with complex poles.
FilterRealisation realise_filter(const Biquad& filter);

/// The two states of one filter lane.
struct FilterState {
  double u = 0.0;
  double v = 0.0;
};

/// One lane for run_filters: its filter, state, input and output.
struct FilterLane {
  const FilterRealisation* filter = nullptr;
  FilterState* state = nullptr;
  float* input = nullptr;
  float* output = nullptr;
};

/// The most lanes run_filters takes (three chips in stereo).
inline constexpr uint32_t kMaxFilterLanes = 6;

namespace detail {
template <uint32_t kLanes>
void run_filters(const FilterLane* lanes, uint32_t count) {
  // The lanes' recursions are independent: interleaved in one loop they
  // overlap instead of each waiting for its own previous output.
  std::array<FilterRealisation, kLanes> f;
  std::array<FilterState, kLanes> s;
  for (uint32_t j = 0; j < kLanes; ++j) {
    f[j] = *lanes[j].filter;
    s[j] = *lanes[j].state;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < kLanes; ++j) {
      const double x = lanes[j].input[i];
      lanes[j].input[i] = 0.0f;
      const double u = s[j].u;
      const double v = s[j].v;
      const double y = f[j].direct * x + f[j].out_u * u + f[j].out_v * v;
      s[j].u = f[j].rotate_cos * u - f[j].rotate_sin * v + f[j].input * x;
      s[j].v = f[j].rotate_sin * u + f[j].rotate_cos * v;
      lanes[j].output[i] += static_cast<float>(y);
    }
  }
  for (uint32_t j = 0; j < kLanes; ++j) *lanes[j].state = s[j];
}
}  // namespace detail

/// Filters `count` samples of each lane's input, adds the results to its
/// output and clears the input (the engine's buses are consumed as they
/// are read). At most kMaxFilterLanes lanes.
inline void run_filters(const FilterLane* lanes, uint32_t lane_count, uint32_t count) {
  switch (lane_count) {
    case 1: detail::run_filters<1>(lanes, count); break;
    case 2: detail::run_filters<2>(lanes, count); break;
    case 3: detail::run_filters<3>(lanes, count); break;
    case 4: detail::run_filters<4>(lanes, count); break;
    case 5: detail::run_filters<5>(lanes, count); break;
    case 6: detail::run_filters<6>(lanes, count); break;
    default: break;
  }
}

}  // namespace sid::precise
