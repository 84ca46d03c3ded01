// Tests of the precise renderer's filter. The measurements render white
// noise (voice 1, noise, frequency $FFFF) through the whole engine, once
// routed through the filter and once straight, and compare the two
// spectra: the noise register starts from the same value in both runs, so
// their ratio is the filter's response. The expected figures come from the
// documented model (cutoff curves, Q at resonance 0 = 1/sqrt(2), where the
// -3 dB point of low- and high-pass is the cutoff itself), written out
// here again.
#include "sid/precise/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "sid/precise/engine.h"
#include "tests/sid/precise/spectrum.h"

namespace sid::precise {
namespace {

/// The documented cutoff curves (default filter curve for the 6581).
double documented_cutoff(ChipModel model, uint16_t r) {
  if (model == ChipModel::kMos8580) return 30.0 + r * 11970.0 / 2047.0;
  return 200.0 + (12000.0 - 200.0) * (std::exp2(7.5 * r / 2047.0) - 1.0) / (std::exp2(7.5) - 1.0);
}

constexpr size_t kSegment = 4096;

struct FilterSetting {
  ChipModel model = ChipModel::kMos8580;
  uint16_t cutoff = 0;
  uint8_t resonance = 0;
  uint8_t modes = kLowPass;  // bit 0 LP, 1 BP, 2 HP
  bool routed = true;
  uint32_t rate = 48000;
};

/// Averaged power spectrum (kSegment-point segments) of 3 s of the noise
/// voice, after 0.25 s of settling.
std::vector<double> noise_spectrum(const FilterSetting& s) {
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  config.output_rate = s.rate;
  config.models = {s.model, s.model, s.model};
  EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  std::array<uint8_t, kRegisterCount> r{};
  r[0] = 0xFF;
  r[1] = 0xFF;
  r[4] = kNoiseBit | kGateBit;
  r[5] = 0x00;
  r[6] = 0xF0;
  r[kCutoffLowRegister] = static_cast<uint8_t>(s.cutoff & 0x07);
  r[kCutoffHighRegister] = static_cast<uint8_t>(s.cutoff >> 3);
  r[kResonanceRoutingRegister] = static_cast<uint8_t>((s.resonance << 4) | (s.routed ? 1 : 0));
  r[kModeVolumeRegister] = static_cast<uint8_t>((s.modes << 4) | 0x03);  // volume 3
  const ChipInput chip{r, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  const uint32_t chunk = s.rate / 50;
  const uint32_t skip = s.rate / 4;
  std::vector<double> signal;
  std::vector<float> samples(chunk);
  for (uint32_t done = 0; done < skip + 3 * s.rate; done += chunk) {
    render_chunk(*engine, input, std::span<float>(samples));
    if (done < skip) continue;
    for (const float v : samples) signal.push_back(v);
  }
  return spectrum::averaged_power_spectrum(signal, kSegment);
}

/// Spectra are cached: the unfiltered reference is shared by many tests.
const std::vector<double>& cached_spectrum(const FilterSetting& s) {
  static std::map<std::tuple<int, int, int, int, int, uint32_t>, std::vector<double>> cache;
  const auto key = std::make_tuple(static_cast<int>(s.model), s.routed ? s.cutoff : -1,
                                   s.routed ? s.resonance : -1, s.routed ? s.modes : -1,
                                   s.routed ? 1 : 0, s.rate);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, noise_spectrum(s)).first;
  return it->second;
}

/// The measured response of a setting in dB at frequency f.
struct Response {
  FilterSetting setting;
  const std::vector<double>* filtered = nullptr;
  const std::vector<double>* reference = nullptr;
  double bin_hz = 0.0;

  explicit Response(const FilterSetting& s) : setting(s) {
    filtered = &cached_spectrum(s);
    FilterSetting straight = s;
    straight.routed = false;
    reference = &cached_spectrum(straight);
    bin_hz = static_cast<double>(s.rate) / kSegment;
  }
  double at(double f) const {
    return spectrum::response_db(*filtered, *reference, bin_hz, f, std::max(bin_hz, 0.03 * f));
  }
  /// The -3 dB point: the first crossing of -3 dB going up (LP) or down
  /// (HP) from the pass band, on a fine logarithmic scan.
  double minus_3db(bool low_pass) const {
    const double top = std::min(20000.0, 0.45 * setting.rate);
    if (low_pass) {
      for (double f = 60.0; f < top; f *= 1.002) {
        if (at(f) < -3.0) return f;
      }
    } else {
      for (double f = top; f > 60.0; f /= 1.002) {
        if (at(f) < -3.0) return f;
      }
    }
    return 0.0;
  }
};

TEST(PreciseFilterMeasured, LowAndHighPassMinus3dBPointsMatchTheModel) {
  struct Case {
    ChipModel model;
    uint16_t cutoff;
  };
  const Case cases[] = {{ChipModel::kMos8580, 100},  {ChipModel::kMos8580, 400},
                        {ChipModel::kMos8580, 1024}, {ChipModel::kMos8580, 1600},
                        {ChipModel::kMos6581, 600},  {ChipModel::kMos6581, 1200},
                        {ChipModel::kMos6581, 1700}};
  for (const Case& c : cases) {
    const double expected = documented_cutoff(c.model, c.cutoff);
    for (const uint8_t mode : {kLowPass, kHighPass}) {
      const Response response({c.model, c.cutoff, 0, mode});
      const double measured = response.minus_3db(mode == kLowPass);
      EXPECT_NEAR(measured / expected, 1.0, 0.10)
          << (c.model == ChipModel::kMos8580 ? "8580 " : "6581 ") << c.cutoff
          << (mode == kLowPass ? " LP" : " HP") << ": measured " << measured << " Hz, model "
          << expected << " Hz";
    }
  }
}

TEST(PreciseFilterMeasured, SlopesAre12dBPerOctave) {
  // Low-pass between 4 and 8 times the cutoff (8 x cutoff below 20 kHz),
  // high-pass between a quarter and an eighth of it.
  struct Case {
    ChipModel model;
    uint16_t cutoff;
    uint8_t mode;
  };
  const Case cases[] = {
      {ChipModel::kMos8580, 100, kLowPass},   {ChipModel::kMos8580, 300, kLowPass},
      {ChipModel::kMos6581, 1150, kLowPass},  {ChipModel::kMos8580, 1024, kHighPass},
      {ChipModel::kMos8580, 1600, kHighPass}, {ChipModel::kMos6581, 1700, kHighPass}};
  for (const Case& c : cases) {
    const double fc = documented_cutoff(c.model, c.cutoff);
    const Response response({c.model, c.cutoff, 0, c.mode});
    const double slope = c.mode == kLowPass ? response.at(4 * fc) - response.at(8 * fc)
                                            : response.at(fc / 4) - response.at(fc / 8);
    EXPECT_NEAR(slope, 12.0, 2.0) << c.cutoff << (c.mode == kLowPass ? " LP" : " HP");
  }
}

TEST(PreciseFilterMeasured, BandPassPeaksAtTheCutoffAndLowPlusHighIsANotch) {
  for (const uint16_t cutoff : {uint16_t{300}, uint16_t{900}, uint16_t{1500}}) {
    const double fc = documented_cutoff(ChipModel::kMos8580, cutoff);
    const Response band({ChipModel::kMos8580, cutoff, 8, kBandPass});
    double best = -400.0, where = 0.0;
    for (double f = fc / 3; f < std::min(3 * fc, 20000.0); f *= 1.002) {
      if (band.at(f) > best) {
        best = band.at(f);
        where = f;
      }
    }
    EXPECT_NEAR(where / fc, 1.0, 0.05) << cutoff;
    const Response notch({ChipModel::kMos8580, cutoff, 0, kLowPass | kHighPass});
    EXPECT_LT(notch.at(fc), notch.at(fc / 4) - 20.0) << cutoff;
    EXPECT_LT(notch.at(fc), notch.at(std::min(4 * fc, 19000.0)) - 20.0) << cutoff;
  }
}

TEST(PreciseFilterMeasured, TheResonancePeakGrowsWithTheResonanceValue) {
  for (const ChipModel model : {ChipModel::kMos8580, ChipModel::kMos6581}) {
    const uint16_t cutoff = model == ChipModel::kMos8580 ? 600 : 1500;
    const double fc = documented_cutoff(model, cutoff);
    std::vector<double> peaks;
    for (uint8_t resonance = 0; resonance < 16; ++resonance) {
      const Response response({model, cutoff, resonance, kLowPass});
      double best = -400.0;
      for (double f = 0.5 * fc; f < 1.5 * fc; f *= 1.002) best = std::max(best, response.at(f));
      peaks.push_back(best);
    }
    for (size_t i = 1; i < peaks.size(); ++i) {
      EXPECT_GT(peaks[i], peaks[i - 1]) << "resonance " << i;
    }
    if (model == ChipModel::kMos8580) {
      EXPECT_GE(peaks[15] - peaks[0], 12.0);
    }
  }
}

TEST(PreciseFilterMeasured, The8580ClosesAtZeroAndThe6581DoesNot) {
  FilterSetting closed{ChipModel::kMos8580, 0, 0, kLowPass};
  FilterSetting straight = closed;
  straight.routed = false;
  const double bin = 48000.0 / kSegment;
  const double filtered = spectrum::band_energy(cached_spectrum(closed), bin, 1000, 20000);
  const double reference = spectrum::band_energy(cached_spectrum(straight), bin, 1000, 20000);
  EXPECT_LT(10 * std::log10(filtered / reference), -40.0);

  FilterSetting open{ChipModel::kMos6581, 0, 0, kLowPass};
  FilterSetting straight6581 = open;
  straight6581.routed = false;
  const double low = spectrum::band_energy(cached_spectrum(open), bin, 30, 150);
  const double low_reference = spectrum::band_energy(cached_spectrum(straight6581), bin, 30, 150);
  EXPECT_GT(10 * std::log10(low / low_reference), -10.0);
}

TEST(PreciseFilterMeasured, The8580At1024HasItsMinus3dBPointBetween3And9kHz) {
  const Response response({ChipModel::kMos8580, 1024, 0, kLowPass});
  const double f = response.minus_3db(true);
  EXPECT_GT(f, 3000.0);
  EXPECT_LT(f, 9000.0);
}

TEST(PreciseFilterMeasured, LowOutputRatesFilterAtTheSynthesisRate) {
  // At 22,050 and 8,000 Hz the engine synthesizes at 44,100 and 48,000 Hz:
  // the low-pass still sits where the model puts it.
  for (const uint32_t rate : {22050u, 8000u}) {
    FilterSetting s{ChipModel::kMos8580, 250, 0, kLowPass};
    s.rate = rate;
    const Response response(s);
    const double expected = documented_cutoff(ChipModel::kMos8580, 250);
    EXPECT_NEAR(response.minus_3db(true) / expected, 1.0, 0.10) << rate;
  }
}

TEST(PreciseFilterModel, CurvesAndQ) {
  // The documented anchors.
  EXPECT_DOUBLE_EQ(cutoff_frequency(ChipModel::kMos8580, 0, 0.5), 30.0);
  EXPECT_DOUBLE_EQ(cutoff_frequency(ChipModel::kMos8580, 2047, 0.5), 12000.0);
  EXPECT_NEAR(cutoff_frequency(ChipModel::kMos8580, 1024, 0.5), 6018.0, 1.0);
  EXPECT_DOUBLE_EQ(cutoff_frequency(ChipModel::kMos6581, 0, 0.5), 200.0);
  EXPECT_DOUBLE_EQ(cutoff_frequency(ChipModel::kMos6581, 2047, 0.5), 12000.0);
  EXPECT_NEAR(cutoff_frequency(ChipModel::kMos6581, 2047, 0.0), 6000.0, 1e-9);
  EXPECT_NEAR(cutoff_frequency(ChipModel::kMos6581, 2047, 1.0), 24000.0, 1e-9);
  for (uint16_t r = 0; r < 2047; ++r) {
    EXPECT_LT(cutoff_frequency(ChipModel::kMos6581, r, 0.5),
              cutoff_frequency(ChipModel::kMos6581, static_cast<uint16_t>(r + 1), 0.5));
  }
  EXPECT_NEAR(filter_q(ChipModel::kMos8580, 0), std::numbers::sqrt2 / 2, 1e-12);
  EXPECT_NEAR(filter_q(ChipModel::kMos8580, 15), 6.0, 1e-12);
  EXPECT_NEAR(filter_q(ChipModel::kMos6581, 15), 2.0, 1e-12);
}

TEST(PreciseFilterModel, TheBiquadFollowsTheAnalogModelAndIsAlwaysStable) {
  // Within 2 dB of the analog model below 20 kHz wherever the model is no
  // more than 40 dB below its peak, for every mode combination, cutoffs up
  // to 12 kHz and the synthesis rates; poles inside the unit circle for
  // every register value.
  for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    for (const double fc : {30.0, 200.0, 1000.0, 3000.0, 8000.0, 12000.0}) {
      for (const double q : {std::numbers::sqrt2 / 2, 2.0, 6.0}) {
        for (uint8_t modes = 1; modes < 8; ++modes) {
          const Biquad f = design_filter(fc, q, modes, rate);
          double peak = 0.0;
          for (double hz = 10.0; hz < 20000.0; hz *= 1.01)
            peak = std::max(peak, analog_filter_gain(fc, q, modes, hz));
          for (double hz = 10.0; hz < 20000.0; hz *= 1.01) {
            const double model = analog_filter_gain(fc, q, modes, hz);
            if (model < 0.01 * peak) continue;
            if (modes == (kLowPass | kHighPass) && model < 0.1 * peak) continue;  // notch walls
            const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
            const std::complex<double> h =
                (f.b0 + f.b1 * zi + f.b2 * zi * zi) / (1.0 + f.a1 * zi + f.a2 * zi * zi);
            ASSERT_NEAR(20 * std::log10(std::abs(h) / model), 0.0, 2.0)
                << rate << " " << fc << " " << q << " " << int{modes} << " " << hz;
          }
        }
      }
    }
  }
  for (const ChipModel model : {ChipModel::kMos6581, ChipModel::kMos8580}) {
    for (uint16_t r = 0; r < 2048; r += 7) {
      for (uint8_t res = 0; res < 16; ++res) {
        for (const double rate : {44100.0, 48000.0, 192000.0}) {
          const Biquad f =
              design_filter(cutoff_frequency(model, r, 1.0), filter_q(model, res), kLowPass, rate);
          ASSERT_LT(f.a2, 1.0);
          ASSERT_LT(std::abs(f.a1), 1.0 + f.a2);
        }
      }
    }
  }
}

TEST(PreciseFilterMeasured, FilterOffLeavesRoutedVoicesUnfiltered) {
  auto render = [](bool filter, bool routed) {
    auto engine = std::make_unique<Engine>();
    EngineConfig config;
    config.filter = filter;
    EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
    std::array<uint8_t, kRegisterCount> r{};
    r[1] = 0x20;
    r[4] = kSawtoothBit | kGateBit;
    r[6] = 0xF0;
    r[kCutoffHighRegister] = 0x10;
    r[kResonanceRoutingRegister] = routed ? 0xF1 : 0xF0;
    r[kModeVolumeRegister] = 0x1F;
    const ChipInput chip{r, {}};
    ChunkInput input;
    input.chips = std::span<const ChipInput>(&chip, 1);
    std::vector<int16_t> out(24000);
    render_chunk(*engine, input, out);
    return out;
  };
  EXPECT_EQ(render(false, true), render(false, false));
  EXPECT_NE(render(true, true), render(true, false));
}

}  // namespace
}  // namespace sid::precise
