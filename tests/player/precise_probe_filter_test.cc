// The filter measured through whole tunes: a probe tune of our own plays
// white noise on voice 1 (noise at the top frequency) and sets the filter in
// its init routine; it is loaded, set up and played on the complete C64
// through the precise engine as a conversion would, once routed through the
// filter and once not. The noise register starts from the same value in both
// runs, so the ratio of the two spectra is the filter's response. The chip
// model comes from the probe's header bits (or the model option). Expected
// figures come from the documented model, written out here again: the
// cutoff curves, and Q = 1/sqrt(2) at resonance 0, where the -3 dB point of
// the low- and high-pass is the cutoff itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/player/probe_tunes.h"
#include "tests/sid/precise/spectrum.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace spectrum = sid::precise::spectrum;

enum class Model { k6581, k8580 };

constexpr uint8_t kLowPass = 0x10;
constexpr uint8_t kBandPass = 0x20;
constexpr uint8_t kHighPass = 0x40;
constexpr size_t kSegment = 4096;
constexpr uint32_t kRate = 48000;
constexpr double kBin = static_cast<double>(kRate) / kSegment;

/// The documented cutoff curves (default filter curve for the 6581).
double documented_cutoff(Model model, int r) {
  if (model == Model::k8580) return 30.0 + r * 11970.0 / 2047.0;
  return 200.0 + (12000.0 - 200.0) * (std::exp2(7.5 * r / 2047.0) - 1.0) / (std::exp2(7.5) - 1.0);
}

struct Setting {
  /// The header's flags word: $14 PAL 6581, $24 PAL 8580, $34 both.
  int flags = 0x24;
  int cutoff = 0;
  int resonance = 0;
  int mode = kLowPass;
  bool routed = true;
  player::ModelChoice model = player::ModelChoice::kFromTune;
};

const test_support::TemporaryFolder& folder() {
  static const test_support::TemporaryFolder kFolder;
  return kFolder;
}

/// Averaged power spectrum of 3 s of the probe's output after 0.25 s.
std::vector<double> probe_spectrum(const Setting& s) {
  const std::string tune = probe::assemble(folder(), "noise_probe",
                                           {{"FLAGS", s.flags},
                                            {"CUTOFF", s.cutoff},
                                            {"RES", s.resonance},
                                            {"ROUTE", s.routed ? 1 : 0},
                                            {"MODE", s.mode}});
  EXPECT_FALSE(tune.empty());
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = tune;
  request.options.output_rate = kRate;
  request.options.model = s.model;
  EXPECT_EQ(test_support::start_complete_tune(run, request), "");
  const std::vector<int16_t> samples = test_support::render_complete_seconds(run, 4);
  EXPECT_EQ(samples.size(), size_t{4} * kRate);
  const auto from = samples.begin() + kRate / 4;
  std::vector<double> signal(from, from + size_t{3} * kRate);
  return spectrum::averaged_power_spectrum(signal, kSegment);
}

const std::vector<double>& cached_spectrum(const Setting& s) {
  static std::map<std::tuple<int, int, int, int, bool, int>, std::vector<double>> cache;
  const auto key = std::make_tuple(s.flags, s.routed ? s.cutoff : -1, s.routed ? s.resonance : -1,
                                   s.routed ? s.mode : -1, s.routed, static_cast<int>(s.model));
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, probe_spectrum(s)).first;
  return it->second;
}

/// The measured response of a setting against the same noise unrouted.
struct Response {
  const std::vector<double>* filtered = nullptr;
  const std::vector<double>* reference = nullptr;

  explicit Response(const Setting& s) {
    filtered = &cached_spectrum(s);
    Setting straight = s;
    straight.routed = false;
    reference = &cached_spectrum(straight);
  }
  double at(double f) const {
    return spectrum::response_db(*filtered, *reference, kBin, f, std::max(kBin, 0.03 * f));
  }
  /// The first crossing of -3 dB from the pass band, on a fine log scan.
  double minus_3db(bool low_pass) const {
    if (low_pass) {
      for (double f = 60.0; f < 20000.0; f *= 1.002) {
        if (at(f) < -3.0) return f;
      }
    } else {
      for (double f = 20000.0; f > 60.0; f /= 1.002) {
        if (at(f) < -3.0) return f;
      }
    }
    return 0.0;
  }
  double band_ratio_db(double low, double high) const {
    return 10.0 * std::log10(spectrum::band_energy(*filtered, kBin, low, high) /
                             spectrum::band_energy(*reference, kBin, low, high));
  }
};

int flags_of(Model model) {
  return model == Model::k8580 ? 0x24 : 0x14;
}

TEST(PreciseProbeFilter, LowAndHighPassMinus3dBPointsMatchTheModel) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  struct Case {
    Model model;
    int cutoff;
  };
  const Case cases[] = {{Model::k8580, 400},
                        {Model::k8580, 1024},
                        {Model::k8580, 1600},
                        {Model::k6581, 1200},
                        {Model::k6581, 1700}};
  for (const Case& c : cases) {
    const double expected = documented_cutoff(c.model, c.cutoff);
    for (const int mode : {kLowPass, kHighPass}) {
      const Response response({flags_of(c.model), c.cutoff, 0, mode});
      const double measured = response.minus_3db(mode == kLowPass);
      EXPECT_NEAR(measured / expected, 1.0, 0.10)
          << (c.model == Model::k8580 ? "8580 " : "6581 ") << c.cutoff
          << (mode == kLowPass ? " LP" : " HP") << ": measured " << measured << " Hz, model "
          << expected << " Hz";
    }
  }
}

TEST(PreciseProbeFilter, SlopesAre12dBPerOctave) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  // Low-pass between 4 and 8 times the cutoff (8 x cutoff below 20 kHz),
  // high-pass between a quarter and an eighth of it.
  struct Case {
    Model model;
    int cutoff;
    int mode;
  };
  const Case cases[] = {{Model::k8580, 100, kLowPass},   {Model::k8580, 300, kLowPass},
                        {Model::k6581, 1150, kLowPass},  {Model::k8580, 1024, kHighPass},
                        {Model::k8580, 1600, kHighPass}, {Model::k6581, 1700, kHighPass}};
  for (const Case& c : cases) {
    const double fc = documented_cutoff(c.model, c.cutoff);
    const Response response({flags_of(c.model), c.cutoff, 0, c.mode});
    const double slope = c.mode == kLowPass ? response.at(4 * fc) - response.at(8 * fc)
                                            : response.at(fc / 4) - response.at(fc / 8);
    EXPECT_NEAR(slope, 12.0, 2.0) << c.cutoff << (c.mode == kLowPass ? " LP" : " HP");
  }
}

TEST(PreciseProbeFilter, BandPassPeaksAtTheCutoffAndLowPlusHighIsANotch) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  for (const int cutoff : {300, 900, 1500}) {
    const double fc = documented_cutoff(Model::k8580, cutoff);
    const Response band({0x24, cutoff, 8, kBandPass});
    double best = -400.0;
    double where = 0.0;
    for (double f = fc / 3; f < std::min(3 * fc, 20000.0); f *= 1.002) {
      if (band.at(f) > best) {
        best = band.at(f);
        where = f;
      }
    }
    EXPECT_NEAR(where / fc, 1.0, 0.05) << cutoff;
    const Response notch({0x24, cutoff, 0, kLowPass | kHighPass});
    EXPECT_LT(notch.at(fc), notch.at(fc / 4) - 20.0) << cutoff;
    EXPECT_LT(notch.at(fc), notch.at(std::min(4 * fc, 19000.0)) - 20.0) << cutoff;
  }
}

TEST(PreciseProbeFilter, TheResonancePeakGrowsWithTheResonanceValue) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  for (const Model model : {Model::k8580, Model::k6581}) {
    const int cutoff = model == Model::k8580 ? 600 : 1500;
    const double fc = documented_cutoff(model, cutoff);
    std::vector<double> peaks;
    for (int resonance = 0; resonance < 16; ++resonance) {
      const Response response({flags_of(model), cutoff, resonance, kLowPass});
      double best = -400.0;
      for (double f = 0.5 * fc; f < 1.5 * fc; f *= 1.002) best = std::max(best, response.at(f));
      peaks.push_back(best);
    }
    for (size_t i = 1; i < peaks.size(); ++i) {
      EXPECT_GT(peaks[i], peaks[i - 1])
          << (model == Model::k8580 ? "8580" : "6581") << " resonance " << i;
    }
    if (model == Model::k8580) {
      EXPECT_GE(peaks[15] - peaks[0], 12.0);
    }
  }
}

// Register 0: the 8580 closes (1-20 kHz at least 40 dB down), the 6581 does
// not (below 150 Hz within 10 dB of the unfiltered noise). The 8580's
// anchor: its -3 dB point at register 1024 lies between 3 and 9 kHz.
TEST(PreciseProbeFilter, ClosedAtZeroOnThe8580OnlyAndThe8580Anchor) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  EXPECT_LT(Response({0x24, 0, 0, kLowPass}).band_ratio_db(1000, 20000), -40.0);
  EXPECT_GT(Response({0x14, 0, 0, kLowPass}).band_ratio_db(30, 150), -10.0);
  const double f = Response({0x24, 1024, 0, kLowPass}).minus_3db(true);
  EXPECT_GT(f, 3000.0);
  EXPECT_LT(f, 9000.0);
}

// The model as the header's bits and the model option choose it, seen in
// what the filter does at register 0: closed (8580: 30 Hz) or open (6581:
// 200 Hz).
TEST(PreciseProbeFilter, TheModelFromHeaderBitsAndOption) {
  if (!probe::assembler_available()) GTEST_SKIP() << probe::kNoAssembler;
  struct Case {
    int flags;
    player::ModelChoice choice;
    bool closes;  // an 8580
  };
  const Case cases[] = {
      {0x04, player::ModelChoice::kFromTune, false}, {0x14, player::ModelChoice::kFromTune, false},
      {0x24, player::ModelChoice::kFromTune, true},  {0x34, player::ModelChoice::kFromTune, false},
      {0x24, player::ModelChoice::kMos6581, false},  {0x14, player::ModelChoice::kMos8580, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << " option " << static_cast<int>(c.choice));
    Setting s{c.flags, 0, 0, kLowPass};
    s.model = c.choice;
    const Response response(s);
    // 100-150 Hz: far above the 8580's 30 Hz, below the 6581's 200 Hz.
    const double low = response.band_ratio_db(100, 150);
    if (c.closes) {
      EXPECT_LT(low, -15.0);
      EXPECT_LT(response.band_ratio_db(1000, 20000), -40.0);
    } else {
      EXPECT_GT(low, -3.0);
    }
  }
}

}  // namespace
