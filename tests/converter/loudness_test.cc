// The loudness of --loudness: the meter against the published reference
// (a 1 kHz sine at -23 dBFS in both channels measures -23.0 LUFS), mono as
// one channel, what cannot be measured, the gain with and without the
// ceiling worked out by hand, the scaling into 16 bits and, dithered as the
// precise renderer dithers, into 8 bits, and the notes.
#include "converter/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sid/precise/output.h"
#include "tests/converter/reference_dither.h"
#include "tests/converter/status_marker.h"

namespace converter {

namespace {

/// `seconds` of a sine of `hertz` whose peak is `dbfs` below 16-bit full
/// scale (32768), in every one of `channels` channels.
std::vector<int16_t> sine(double hertz, double dbfs, double seconds, uint32_t rate,
                          uint32_t channels) {
  const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples;
  samples.reserve(frames * channels);
  for (size_t n = 0; n < frames; ++n) {
    const double value =
        amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(n) / rate);
    for (uint32_t c = 0; c < channels; ++c) {
      samples.push_back(static_cast<int16_t>(std::lrint(value)));
    }
  }
  return samples;
}

double measured(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate,
                int32_t* peak = nullptr) {
  LoudnessMeter meter;
  start_loudness_meter(meter, channels, rate);
  // In buffers of a second, as the driver hands them over.
  const size_t step = size_t{rate} * channels;
  for (size_t at = 0; at < samples.size(); at += step) {
    measure_loudness(
        meter, std::span<const int16_t>(samples).subspan(at, std::min(step, samples.size() - at)));
  }
  if (peak != nullptr) *peak = meter.peak;
  return integrated_loudness(meter);
}

TEST(LoudnessMeter, TheReferenceSineAndMonoAsOneChannel) {
  struct Case {
    const char* what;
    uint32_t channels;
    uint32_t rate;
    double dbfs;
    double lufs;  ///< the expected integrated loudness
  };
  // K-weighting lifts 1 kHz by the 0.691 dB the formula subtracts, so a
  // sine's loudness is 10 log10 of its mean square summed over the
  // channels: 20 log10(A) - 3.01 per channel, +3.01 for two.
  const Case cases[] = {
      {"stereo at -23 dBFS: the reference", 2, 48000, -23.0, -23.0},
      {"stereo at 44100 Hz", 2, 44100, -23.0, -23.0},
      {"stereo at -10 dBFS", 2, 48000, -10.0, -10.0},
      {"mono at -23 dBFS: one channel, 3 dB less", 1, 48000, -23.0, -26.01},
      {"mono at 22050 Hz", 1, 22050, -20.0, -23.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t peak = 0;
    const double lufs =
        measured(sine(997.0, c.dbfs, 6.0, c.rate, c.channels), c.channels, c.rate, &peak);
    EXPECT_NEAR(lufs, c.lufs, 0.1);
    EXPECT_NEAR(peak, 32768.0 * std::pow(10.0, c.dbfs / 20.0), 1.0);
  }
}

TEST(LoudnessMeter, SilenceAndLessThanOneBlockCannotBeMeasured) {
  EXPECT_EQ(measured(std::vector<int16_t>(96000, 0), 2, 48000),
            -std::numeric_limits<double>::infinity());
  // 300 ms of sound: no 400 ms block is complete.
  EXPECT_EQ(measured(sine(997.0, -10.0, 0.3, 48000, 1), 1, 48000),
            -std::numeric_limits<double>::infinity());
  // Below the absolute gate of -70 LUFS.
  EXPECT_EQ(measured(sine(997.0, -75.0, 2.0, 48000, 2), 2, 48000),
            -std::numeric_limits<double>::infinity());
}

TEST(LoudnessGainTest, TheGainAndTheCeiling) {
  struct Case {
    const char* what;
    double measured;
    int32_t peak;
    double target;
    double gain;
    bool measured_at_all;
    bool limited;
    double reached;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // 3 dB down: 10^(-3/20).
      {"quieter", -20.0, 10000, -23.0, 0.707946, true, false, -23.0},
      // 6 dB up: 10^(6/20) = 1.99526, the peak 15000 x 1.995 stays below 32000.
      {"louder within the ceiling", -22.0, 15000, -16.0, 1.995262, true, false, -16.0},
      // 20 dB up wanted (x10), but 16000 may only double: -30 + 20 log10(2).
      {"stopped at the ceiling", -30.0, 16000, -10.0, 2.0, true, true, -23.979400},
      // A full-scale peak is lowered to the ceiling even at the same loudness.
      {"a peak above the ceiling", -16.0, 32767, -16.0, 32000.0 / 32767.0, true, true,
       -16.0 + 20.0 * std::log10(32000.0 / 32767.0)},
      // Doubling 15999 stays just below the ceiling.
      {"just below the ceiling", -20.0, 15999, -20.0 + 20.0 * std::log10(2.0), 2.0, true, false,
       -20.0 + 20.0 * std::log10(2.0)},
      {"silence", -inf, 0, -23.0, 1.0, false, false, 0.0},
      {"no peak", -40.0, 0, -23.0, 1.0, false, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessGain gain = loudness_gain(c.measured, c.peak, c.target, 32000.0);
    EXPECT_NEAR(gain.gain, c.gain, 1e-6);
    EXPECT_EQ(gain.measured, c.measured_at_all);
    EXPECT_EQ(gain.limited, c.limited);
    if (c.measured_at_all) {
      EXPECT_NEAR(gain.reached_lufs, c.reached, 1e-6);
      EXPECT_LE(c.peak * gain.gain, 32000.0 + 1e-9);
    }
  }
}

TEST(LoudnessScale, SixteenBitsRoundedToTheNearest) {
  struct Case {
    int16_t sample;
    double gain;
    int16_t scaled;
  };
  const Case cases[] = {
      {1000, 0.5, 500},      {-1001, 0.25, -250}, {333, 3.0, 999},
      {-32768, 1.0, -32768}, {32767, 1.0, 32767}, {16000, 2.0, 32000},  // the ceiling
      {30000, 1.5, 32767},                                              // beyond the range: clamped
      {-30000, 1.5, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::vector<int16_t> in = {c.sample};
    std::vector<int16_t> scaled(1);
    scale_samples(in, c.gain, std::span<int16_t>(scaled));
    EXPECT_EQ(scaled[0], c.scaled);
  }
}

TEST(LoudnessScale, EightBitsCarryTheRenderersDitherFromItsSeed) {
  // The samples of a quiet sine and some extremes, times a gain: each
  // byte is the dither's value of s x gain, with one generator going on
  // from call to call; a sample of 0 stays 128 and takes no dither.
  std::vector<int16_t> samples = sine(440.0, -40.0, 0.05, 8000, 1);
  samples.insert(samples.end(), {0, 0, 32767, -32768, 0, 5, -5, 0});
  const double gain = 1.7;
  fixtures::ReferenceDither reference{sid::precise::kDitherSeed};
  std::vector<uint8_t> expected;
  expected.reserve(samples.size());
  for (const int16_t s : samples) expected.push_back(reference.next(static_cast<float>(s * gain)));

  std::vector<uint8_t> bytes(samples.size());
  uint64_t dither = sid::precise::kDitherSeed;
  const size_t half = samples.size() / 2;
  scale_samples(std::span<const int16_t>(samples).first(half), gain,
                std::span<uint8_t>(bytes).first(half), dither);
  scale_samples(std::span<const int16_t>(samples).subspan(half), gain,
                std::span<uint8_t>(bytes).subspan(half), dither);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(dither, reference.state) << "the generator goes on where the last sample left it";

  // Each byte is within a step and a half of s x gain / 256 + 128 (the
  // dither's +-1 and the rounding), the extremes clamped; the zeros are
  // exactly 128.
  for (size_t i = 0; i < samples.size(); ++i) {
    const double exact = std::clamp(samples[i] * gain / 256.0 + 128.0, 0.0, 255.0);
    EXPECT_LE(std::abs(bytes[i] - exact), 1.5) << i;
    if (samples[i] == 0) {
      EXPECT_EQ(bytes[i], 128) << i;
    }
  }
  // Silence draws nothing: the generator stays at its seed.
  const std::vector<int16_t> silence(1000, 0);
  std::vector<uint8_t> silent(silence.size());
  uint64_t untouched = sid::precise::kDitherSeed;
  scale_samples(silence, 0.3, std::span<uint8_t>(silent), untouched);
  EXPECT_EQ(silent, std::vector<uint8_t>(silence.size(), 128));
  EXPECT_EQ(untouched, sid::precise::kDitherSeed);
}

TEST(LoudnessNotes, OneDecimalEach) {
  EXPECT_EQ(loudness_limited_text(-18.24, -16.0),
            "reached -18.2 LUFS, not -16.0: louder would pass the ceiling");
  EXPECT_EQ(loudness_limited_text(-9.96, -5.0),
            "reached -10.0 LUFS, not -5.0: louder would pass the ceiling");
}

}  // namespace

}  // namespace converter
