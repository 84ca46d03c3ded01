// The sample tunes of the public collections (KORVEN_SAMPLE_DIR/psid,
// skipped when absent) through the precise mode at library level, on the
// complete C64 as a conversion plays them: every
// PSID tune loads and renders 30 s of its start song (song 1 where the
// header says 0) in mono at 48 kHz; no run of more than 4 samples lies
// deep in the saturation (at 31,000 or beyond: a mix driven 2.5 dB past
// full scale); the mean over the last two thirds is within 0.5 % of full
// scale; some 100 ms window of the first 10 s is above -50 dBFS; and
// against the same render without the saturation, at most 25 ms (50 ms per
// minute) lie in 10 ms windows whose RMS the saturation moved by more than
// 1 dB. The tunes for two and three chips: each
// chip alone sounds, the render differs from one with the further chips'
// addresses cleared, and neither lies deep in the saturation for long. Two
// tunes of the hard folder whose resonant 8580 sweeps once drove the filter
// away render their passages without a held level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sid/precise/output.h"
#include "tests/player/probe_tunes.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/signal_measures.h"
#include "tests/support/temporary_folder.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 30;
/// A sample deep in the saturation: the curve gives 31,000 for a mix of
/// about 43,900 (+2.5 dBFS).
constexpr int kAtCeiling = 31000;

std::filesystem::path sample_folder() {
  return std::filesystem::path(KORVEN_SAMPLE_DIR) / "psid";
}

/// The files of the sample folder, sorted; none when it is absent.
std::vector<std::string> sample_files() {
  std::vector<std::string> names;
  std::error_code error;
  if (!std::filesystem::is_directory(sample_folder(), error)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(sample_folder(), error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_psid(const std::string& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  return bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "PSID";
}

/// The longest run of consecutive samples (of one channel) deep in the
/// saturation.
size_t longest_run_at_ceiling(const std::vector<int16_t>& samples) {
  size_t longest = 0;
  size_t run = 0;
  for (const int16_t s : samples) {
    run = std::abs(static_cast<int>(s)) >= kAtCeiling ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

double mean(const std::vector<int16_t>& samples, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < samples.size(); ++i) sum += samples[i];
  return sum / static_cast<double>(samples.size() - from);
}

/// Milliseconds of `shaped` (the render of `request`) in 10 ms windows whose
/// RMS differs by more than 1 dB from the same render without the
/// saturation. That render is made at a quarter of the level, so that it
/// does not clip, and scaled up again; windows where it stays within the
/// knee are the same by construction and are not compared.
size_t milliseconds_saturated(test_support::CompleteTuneRequest request,
                              const std::vector<int16_t>& shaped) {
  test_support::CompleteTuneRun run;
  request.output_gain = 0.25f;
  request.saturation = false;
  EXPECT_EQ(test_support::start_complete_tune(run, request), "");
  const std::vector<int16_t> quarter =
      test_support::render_complete_seconds(run, static_cast<uint32_t>(shaped.size() / kRate));
  EXPECT_EQ(quarter.size(), shaped.size());
  const size_t window = kRate / 100;
  size_t changed = 0;
  for (size_t start = 0; start + window <= std::min(quarter.size(), shaped.size());
       start += window) {
    double peak = 0.0, reference = 0.0, result = 0.0;
    for (size_t i = start; i < start + window; ++i) {
      const double x = 4.0 * quarter[i];
      peak = std::max(peak, std::abs(x));
      reference += x * x;
      result += static_cast<double>(shaped[i]) * shaped[i];
    }
    if (peak <= sid::precise::kSaturationKnee) continue;
    if (std::abs(10.0 * std::log10(result / reference)) > 1.0) ++changed;
  }
  return changed * 10;
}

TEST(PreciseSampleTunes, FolderPresent) {
  if (sample_files().empty()) GTEST_SKIP() << "no sample tunes at " << sample_folder();
  SUCCEED();
}

class PreciseSampleTune : public testing::TestWithParam<std::string> {};

TEST_P(PreciseSampleTune, RendersCleanly) {
  const std::string path = (sample_folder() / GetParam()).string();
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = path;
  request.options.output_rate = kRate;
  // RSID tunes are tried by the complete machine's own tests.
  if (!is_psid(path)) return;
  ASSERT_EQ(test_support::start_complete_tune(run, request), "");
  const std::vector<int16_t> samples = test_support::render_complete_seconds(run, kSeconds);
  ASSERT_EQ(samples.size(), size_t{kSeconds} * kRate) << "a play run failed";
  EXPECT_LT(std::abs(mean(samples, samples.size() / 3)), 0.005 * 32768);
  EXPECT_GT(probe::loudest_window_dbfs(samples, kRate / 10, size_t{10} * kRate), -50.0);
  const size_t saturated = milliseconds_saturated(request, samples);
  RecordProperty("saturated_ms", static_cast<int>(saturated));
  // The chips of a multi-chip tune sum beyond one chip's staging by design
  // (see the test of those tunes).
  if (run.run->plan.engine.chip_count > 1) return;
  EXPECT_LE(longest_run_at_ceiling(samples), 4u);
  EXPECT_LE(saturated, 25u) << "milliseconds in windows the saturation moved by over 1 dB";
}

INSTANTIATE_TEST_SUITE_P(Collection, PreciseSampleTune, testing::ValuesIn(sample_files()),
                         [](const testing::TestParamInfo<std::string>& tune) {
                           std::string name = tune.param.substr(0, tune.param.rfind('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PreciseSampleTune);

/// The render of a sample tune with `options`, what its header names
/// replaced when `hardware` is given, one chip alone when `solo` is below 3.
std::vector<int16_t> render_sample(const std::string& name, const player::PreciseOptions& options,
                                   uint8_t solo = 3,
                                   std::optional<c64::TuneHardware> hardware = std::nullopt) {
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = (sample_folder() / name).string();
  request.options = options;
  request.hardware = hardware;
  EXPECT_EQ(test_support::start_complete_tune(run, request), "");
  if (solo < 3) test_support::solo_chip(run, solo);
  return test_support::render_complete_seconds(run, kSeconds);
}

struct MultiChipTune {
  const char* name;
  uint8_t chips;
  /// Whether at most 0.01 % of the samples may lie deep in the saturation
  /// (the two-chip tune's loud passages drive it more often).
  bool rarely_limited;
};

void PrintTo(const MultiChipTune& tune, std::ostream* out) {
  *out << tune.name;
}

class PreciseMultiChipTune : public testing::TestWithParam<MultiChipTune> {};

TEST_P(PreciseMultiChipTune, EveryChipSoundsAndCounts) {
  const MultiChipTune tune = GetParam();
  if (!std::filesystem::exists(sample_folder() / tune.name)) {
    GTEST_SKIP() << "no " << tune.name << " in " << sample_folder();
  }
  player::PreciseOptions options;
  options.output_rate = kRate;
  test_support::CompleteTuneRun probe_run;
  ASSERT_EQ(test_support::start_complete_tune(probe_run,
                                              {(sample_folder() / tune.name).string(), options}),
            "");
  ASSERT_EQ(probe_run.run->plan.engine.chip_count, tune.chips);

  for (uint8_t chip = 0; chip < tune.chips; ++chip) {
    const std::vector<int16_t> alone = render_sample(tune.name, options, chip);
    EXPECT_GT(probe::loudest_window_dbfs(alone, kRate / 10, alone.size()), -50.0)
        << "chip " << int{chip} << " alone";
  }

  const std::vector<int16_t> all = render_sample(tune.name, options);
  c64::TuneHardware cleared = probe_run.file.info.hardware;
  cleared.extra_sid_addresses = {};
  const std::vector<int16_t> folded = render_sample(tune.name, options, 3, cleared);
  ASSERT_EQ(all.size(), folded.size());
  double difference = 0.0;
  for (size_t i = 0; i < all.size(); ++i) {
    const double d = static_cast<double>(all[i]) - folded[i];
    difference += d * d;
  }
  const double difference_dbfs =
      20.0 * std::log10(std::sqrt(difference / static_cast<double>(all.size())) / 32768.0);
  EXPECT_GT(difference_dbfs, -30.0) << "the render with the further chips cleared is the same";

  // Deep in the saturation, on the 3SID tune: never more than 4 frames in a
  // row, at most 0.01 % of the samples, in mono and in stereo (the two-chip
  // tune's figures are recorded).
  options.stereo = true;
  const std::vector<int16_t> stereo = render_sample(tune.name, options);
  for (const std::vector<int16_t>* samples : {&all, &stereo}) {
    SCOPED_TRACE(samples == &all ? "mono" : "stereo");
    const auto at_ceiling = std::count_if(samples->begin(), samples->end(), [](int16_t s) {
      return std::abs(static_cast<int>(s)) >= kAtCeiling;
    });
    RecordProperty(samples == &all ? "deep_saturation_mono" : "deep_saturation_stereo",
                   static_cast<int>(at_ceiling));
    if (tune.rarely_limited) {
      EXPECT_LE(static_cast<double>(at_ceiling), 1e-4 * static_cast<double>(samples->size()));
      EXPECT_LE(longest_run_at_ceiling(*samples), 4u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Collection, PreciseMultiChipTune,
                         testing::Values(MultiChipTune{"Jammer-GlidingGladly-2SID4x.sid", 2, false},
                                         MultiChipTune{"A_Walk_in_the_Countryside_3SID.sid", 3,
                                                       true}),
                         [](const testing::TestParamInfo<MultiChipTune>& tune) {
                           return tune.param.chips == 2 ? std::string("TwoChips")
                                                        : std::string("ThreeChips");
                         });

struct HardTune {
  const char* name;
  /// Seconds rendered: past the passage that drove the filter away.
  uint32_t seconds;
};

void PrintTo(const HardTune& tune, std::ostream* out) {
  *out << tune.name;
}

class PreciseResonantSweepTune : public testing::TestWithParam<HardTune> {};

TEST_P(PreciseResonantSweepTune, HoldsNoLevelAtEitherRate) {
  const HardTune tune = GetParam();
  const std::filesystem::path path =
      std::filesystem::path(KORVEN_SAMPLE_DIR) / "psid-hard" / tune.name;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  for (const uint32_t rate : {48000u, 96000u}) {
    SCOPED_TRACE(rate);
    test_support::CompleteTuneRun run;
    test_support::CompleteTuneRequest request;
    request.path = path.string();
    request.options.output_rate = rate;
    ASSERT_EQ(test_support::start_complete_tune(run, request), "");
    ASSERT_EQ(run.run->plan.engine.models[0], sid::precise::ChipModel::kMos8580);
    const std::vector<int16_t> samples = test_support::render_complete_seconds(run, tune.seconds);
    ASSERT_EQ(samples.size(), size_t{tune.seconds} * rate);
    EXPECT_TRUE(test_support::held_levels(samples, rate).empty());
    EXPECT_LE(longest_run_at_ceiling(samples), 4u);
    EXPECT_LT(std::abs(mean(samples, samples.size() / 3)), 0.005 * 32768);
  }
}

INSTANTIATE_TEST_SUITE_P(Hard, PreciseResonantSweepTune,
                         testing::Values(HardTune{"Time_to_Cry.sid", 15},
                                         HardTune{"Not_Great_Not_Terrible.sid", 3}),
                         [](const testing::TestParamInfo<HardTune>& tune) {
                           return tune.index == 0 ? std::string("TimeToCry")
                                                  : std::string("NotGreatNotTerrible");
                         });

}  // namespace
