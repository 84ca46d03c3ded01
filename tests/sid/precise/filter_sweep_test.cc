// The filter under moving registers: its realisation has the designed
// transfer function, and at the highest resonance no sweep or jump of the
// cutoff drives it away. The engine's output must stay bounded and must
// never hold a level: a 50 ms window whose samples span less than 64 LSB
// while their mean lies beyond +-1,000 LSB is a level the output stage's
// 16 Hz high-pass could not leave standing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "sid/precise/engine.h"
#include "sid/precise/filter.h"
#include "tests/support/signal_measures.h"
#include "tests/support/voice_registers.h"

namespace sid::precise {
namespace {

/// The impulse response of a biquad by its difference equation, written
/// out here: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
std::vector<double> direct_form_impulse(const Biquad& f, size_t n) {
  std::vector<double> y(n);
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = i == 0 ? 1.0 : 0.0;
    y[i] = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y[i];
  }
  return y;
}

std::vector<double> realised_impulse(const FilterRealisation& f, size_t n) {
  std::vector<float> input(n, 0.0f), output(n, 0.0f);
  input[0] = 1.0f;
  FilterState state;
  const FilterLane lane{&f, &state, input.data(), output.data()};
  run_filters(&lane, 1, static_cast<uint32_t>(n));
  return {output.begin(), output.end()};
}

TEST(PreciseFilterRealisation, HasTheDesignedTransferFunction) {
  for (const double rate : {44100.0, 96000.0}) {
    for (const double fc : {30.0, 400.0, 6000.0, 12000.0}) {
      for (const double q : {std::numbers::sqrt2 / 2, 6.0}) {
        for (uint8_t modes = 1; modes < 8; ++modes) {
          const Biquad design = design_filter(fc, q, modes, rate);
          const std::vector<double> expected = direct_form_impulse(design, 400);
          const std::vector<double> got = realised_impulse(realise_filter(design), 400);
          double scale = 0.0;
          for (const double y : expected) scale = std::max(scale, std::abs(y));
          for (size_t i = 0; i < expected.size(); ++i) {
            // float output: relative error of single precision.
            ASSERT_NEAR(got[i], expected[i], 1e-6 * scale + 1e-12)
                << rate << " Hz, fc " << fc << ", Q " << q << ", modes " << int{modes} << ", " << i;
          }
        }
      }
    }
  }
}

TEST(PreciseFilterRealisation, AlternatingCutoffsDoNotPumpTheRinging) {
  // Two cutoffs taken in turn every 960 samples at Q 6 (8580 registers 8
  // and 72 at 48 kHz, and wider pairs), with a square wave at each
  // cutoff's frequency in turn: the ringing stays within what one filter
  // alone rings to, times a margin.
  const double rate = 48000.0;
  struct Pair {
    double low_hz;
    double high_hz;
  };
  for (const Pair pair : {Pair{77.0, 451.0}, Pair{30.0, 3000.0}, Pair{200.0, 12000.0}}) {
    for (const uint8_t modes : {kLowPass, static_cast<uint8_t>(kLowPass | kBandPass), kBandPass}) {
      const FilterRealisation low = realise_filter(design_filter(pair.low_hz, 6.0, modes, rate));
      const FilterRealisation high = realise_filter(design_filter(pair.high_hz, 6.0, modes, rate));
      FilterState state;
      double peak = 0.0;
      std::vector<float> input(960), output(960);
      for (int block = 0; block < 400; ++block) {
        const bool is_low = block % 2 == 0;
        const double period = rate / (is_low ? pair.low_hz : pair.high_hz);
        for (size_t i = 0; i < input.size(); ++i) {
          input[i] = std::fmod(static_cast<double>(block * 960 + static_cast<int>(i)), period) <
                             0.5 * period
                         ? 1.0f
                         : -1.0f;
          output[i] = 0.0f;
        }
        const FilterLane lane{is_low ? &low : &high, &state, input.data(), output.data()};
        run_filters(&lane, 1, 960);
        for (const float y : output) peak = std::max(peak, static_cast<double>(std::abs(y)));
      }
      // A square wave of amplitude 1 into a resonance of Q 6 rings to
      // about 4/pi x 6 = 7.6; far beyond that is a runaway.
      EXPECT_LT(peak, 20.0) << pair.low_hz << "/" << pair.high_hz << " Hz, modes " << int{modes};
    }
  }
}

struct Sweep {
  const char* name;
  ChipModel model;
  uint32_t rate;
  /// Chunks (of 1/50 s) per pass from cutoff 0 to 2047; 1: the cutoff
  /// jumps between two values every chunk.
  uint32_t chunks_per_pass;
  uint8_t modes;  // $D418 bits 4-6
};

constexpr uint8_t kLp = 0x10;
constexpr uint8_t kLpBp = 0x30;

const Sweep kSweeps[] = {
    {"8580 jump 48k LP+BP", ChipModel::kMos8580, 48000, 1, kLpBp},
    {"8580 jump 96k LP+BP", ChipModel::kMos8580, 96000, 1, kLpBp},
    {"8580 jump 44.1k LP", ChipModel::kMos8580, 44100, 1, kLp},
    {"8580 jump 22.05k LP+BP", ChipModel::kMos8580, 22050, 1, kLpBp},
    {"8580 fast 48k LP", ChipModel::kMos8580, 48000, 10, kLp},
    {"8580 fast 96k LP+BP", ChipModel::kMos8580, 96000, 10, kLpBp},
    {"8580 slow 48k LP+BP", ChipModel::kMos8580, 48000, 100, kLpBp},
    {"8580 slow 44.1k LP", ChipModel::kMos8580, 44100, 100, kLp},
    {"6581 jump 48k LP+BP", ChipModel::kMos6581, 48000, 1, kLpBp},
    {"6581 fast 96k LP", ChipModel::kMos6581, 96000, 10, kLp},
    {"6581 slow 44.1k LP+BP", ChipModel::kMos6581, 44100, 100, kLpBp},
};

/// Three seconds of a full-level pulse bass (voice 1) and sawtooth (voice 2),
/// both routed through the filter at resonance 15, as 16-bit mono.
std::vector<int16_t> render_sweep(const Sweep& sweep, uint8_t volume) {
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  config.output_rate = sweep.rate;
  config.models = {sweep.model, sweep.model, sweep.model};
  EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  std::array<uint8_t, kRegisterCount> r{};
  test_support::put_voice(r, 0, 0x0450, 0x0800, kPulseBit | kGateBit, 0x00, 0xF0);
  test_support::put_voice(r, 1, 0x0A30, 0x0800, kSawtoothBit | kGateBit, 0x00, 0xF0);
  r[kResonanceRoutingRegister] = 0xF3;
  r[kModeVolumeRegister] = static_cast<uint8_t>(sweep.modes | volume);
  const ChipInput chip{r, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  const uint32_t chunk = sweep.rate / 50;
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(chunk);
  for (uint32_t k = 0; k < 150; ++k) {
    uint32_t cutoff = 0;
    if (sweep.chunks_per_pass == 1) {
      cutoff = k % 2 == 0 ? 8 : 72;
    } else {
      // Up and down in a triangle, one pass each way.
      const uint32_t position = k % (2 * sweep.chunks_per_pass);
      const uint32_t up =
          position < sweep.chunks_per_pass ? position : 2 * sweep.chunks_per_pass - position;
      cutoff = up * 2047 / sweep.chunks_per_pass;
    }
    r[kCutoffLowRegister] = static_cast<uint8_t>(cutoff & 0x07);
    r[kCutoffHighRegister] = static_cast<uint8_t>(cutoff >> 3);
    render_chunk(*engine, input, buffer);
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

TEST(PreciseFilterSweeps, HighestResonanceStaysBoundedAndHoldsNoLevel) {
  for (const Sweep& sweep : kSweeps) {
    SCOPED_TRACE(sweep.name);
    const std::vector<int16_t> loud = render_sweep(sweep, 15);
    EXPECT_TRUE(test_support::held_levels(loud, sweep.rate).empty());
    // At volume 1 the two voices reach 2/15 of a voice's full amplitude;
    // the resonance raises that by 6 at most (its Q), with some overshoot.
    // A runaway filter reaches full scale whatever the volume.
    const std::vector<int16_t> quiet = render_sweep(sweep, 1);
    int peak = 0;
    for (const int16_t s : quiet) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LT(peak, 8000);
    EXPECT_TRUE(test_support::held_levels(quiet, sweep.rate).empty());
  }
}

}  // namespace
}  // namespace sid::precise
