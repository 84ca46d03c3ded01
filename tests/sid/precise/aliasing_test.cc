// The aliasing measurement of the precise engine: tones whose period is a
// whole number of clock cycles (frequency registers $2000, $4000, $8000:
// 2048, 1024 and 512 cycles), so that the chip's own output holds only
// harmonics; one second of output (after one second of settling) through a
// 4-term Blackman-Harris window; the energy of the bins below 20 kHz that
// lie more than 6 bins from every harmonic, relative to all energy.
// Hard-synced and ring-modulated pairs with whole-cycle periods must not
// alias more than the plain tones by more than 10 dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sid/precise/engine.h"
#include "tests/sid/precise/spectrum.h"

namespace sid::precise {
namespace {

struct Tone {
  const char* name;
  /// Registers of voices 1-3: frequency, control.
  std::array<uint16_t, 3> frequency;
  std::array<uint8_t, 3> control;
  /// Period of the whole pattern in cycles.
  uint32_t period;
};

/// One second of output after one second of settling, as doubles in 16-bit
/// units (from the unrounded output, or the 16-bit one).
std::vector<double> render_tone(const Tone& tone, uint32_t rate, bool sixteen_bit) {
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  config.output_rate = rate;
  config.filter = false;
  config.models = {ChipModel::kMos8580, ChipModel::kMos8580, ChipModel::kMos8580};
  EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  std::array<uint8_t, kRegisterCount> r{};
  for (size_t v = 0; v < 3; ++v) {
    r[7 * v] = static_cast<uint8_t>(tone.frequency[v]);
    r[7 * v + 1] = static_cast<uint8_t>(tone.frequency[v] >> 8);
    r[7 * v + 2] = 0x00;
    r[7 * v + 3] = 0x08;  // pulse width $800
    r[7 * v + 4] = tone.control[v];
    r[7 * v + 5] = 0x00;
    r[7 * v + 6] = 0xF0;
  }
  r[kModeVolumeRegister] = 0x0F;
  const ChipInput chip{r, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  std::vector<double> second;
  const uint32_t chunk = rate / 50;
  std::vector<float> unrounded(chunk);
  std::vector<int16_t> s16(chunk);
  for (uint32_t done = 0; done < 2 * rate; done += chunk) {
    const uint32_t n = std::min(chunk, 2 * rate - done);
    if (sixteen_bit) {
      render_chunk(*engine, input, std::span<int16_t>(s16.data(), n));
    } else {
      render_chunk(*engine, input, std::span<float>(unrounded.data(), n));
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (done + i < rate) continue;
      second.push_back(sixteen_bit ? s16[i] : unrounded[i]);
    }
  }
  return second;
}

double aliasing(const Tone& tone, uint32_t rate, bool sixteen_bit) {
  const std::vector<double> signal = render_tone(tone, rate, sixteen_bit);
  const std::vector<double> power = spectrum::power_spectrum(signal);
  const double fundamental = static_cast<double>(kPalClock) / tone.period;
  return spectrum::aliasing_db(power, 1.0, fundamental);
}

constexpr uint8_t kOn = kGateBit;

const Tone kPlainTones[] = {
    {"sawtooth $2000", {0x2000, 0, 0}, {kSawtoothBit | kOn, 0, 0}, 2048},
    {"sawtooth $4000", {0x4000, 0, 0}, {kSawtoothBit | kOn, 0, 0}, 1024},
    {"sawtooth $8000", {0x8000, 0, 0}, {kSawtoothBit | kOn, 0, 0}, 512},
    {"triangle $2000", {0x2000, 0, 0}, {kTriangleBit | kOn, 0, 0}, 2048},
    {"triangle $4000", {0x4000, 0, 0}, {kTriangleBit | kOn, 0, 0}, 1024},
    {"triangle $8000", {0x8000, 0, 0}, {kTriangleBit | kOn, 0, 0}, 512},
    {"pulse $2000", {0x2000, 0, 0}, {kPulseBit | kOn, 0, 0}, 2048},
    {"pulse $4000", {0x4000, 0, 0}, {kPulseBit | kOn, 0, 0}, 1024},
    {"pulse $8000", {0x8000, 0, 0}, {kPulseBit | kOn, 0, 0}, 512},
};

// Voice 1 runs silently (gate off) as the modulator of voice 2, or voice 3
// as the modulator of voice 1: the heard voice repeats with the
// modulator's whole-cycle period (or the common multiple of both).
const Tone kCoupledTones[] = {
    {"synced sawtooth",
     {0x2000, 0x5123, 0},
     {kSawtoothBit, kSawtoothBit | kSyncBit | kOn, 0},
     2048},
    {"synced triangle",
     {0x2000, 0x5123, 0},
     {kSawtoothBit, kTriangleBit | kSyncBit | kOn, 0},
     2048},
    {"synced pulse", {0x4000, 0x9ABC, 0}, {kSawtoothBit, kPulseBit | kSyncBit | kOn, 0}, 1024},
    {"ring-modulated triangle",
     {0x2000, 0, 0x0800},
     {kTriangleBit | kRingBit | kOn, 0, kSawtoothBit},
     8192},
    {"ring-modulated triangle, high",
     {0x8000, 0, 0x1000},
     {kTriangleBit | kRingBit | kOn, 0, kSawtoothBit},
     4096},
    {"synced and ring-modulated triangle",
     {0x2000, 0x3000, 0},
     {kSawtoothBit, kTriangleBit | kSyncBit | kRingBit | kOn, 0},
     2048},
};

TEST(PreciseAliasing, TheMeasureSeesTheAliasesOfANaiveSawtooth) {
  // A sawtooth sampled naively at 48 kHz (its phase at each sample instant):
  // its upper harmonics fold back all over the band.
  const uint32_t rate = 48000;
  std::vector<double> signal(rate);
  for (uint32_t i = 0; i < rate; ++i) {
    const double cycles = static_cast<double>(i + rate) * kPalClock / rate;
    const double phase = std::fmod(cycles * 0x2000 / 16777216.0, 1.0);
    signal[i] = 8192.0 * (2.0 * phase - 1.0);
  }
  const std::vector<double> power = spectrum::power_spectrum(signal);
  EXPECT_GT(spectrum::aliasing_db(power, 1.0, kPalClock / 2048.0), -40.0);
}

TEST(PreciseAliasing, PlainTonesAt48kHz) {
  for (const Tone& tone : kPlainTones) {
    const double wide = aliasing(tone, 48000, false);
    const double pcm = aliasing(tone, 48000, true);
    RecordProperty(tone.name, std::to_string(wide));
    // The moonshot on the engine's own signal; the target on 16-bit PCM
    // (whose rounding noise alone sits near -85 dB for a -12 dBFS tone).
    EXPECT_LT(wide, -80.0) << tone.name;
    EXPECT_LT(pcm, -60.0) << tone.name;
  }
}

TEST(PreciseAliasing, SyncAndRingAliasNoMoreThanPlainTones) {
  double plain_worst = -400.0;
  for (const Tone& tone : kPlainTones)
    plain_worst = std::max(plain_worst, aliasing(tone, 48000, false));
  for (const Tone& tone : kCoupledTones) {
    const double figure = aliasing(tone, 48000, false);
    EXPECT_LT(figure, plain_worst + 10.0) << tone.name;
    EXPECT_LT(figure, -75.0) << tone.name;
  }
}

TEST(PreciseAliasing, EveryOutputRate) {
  // The band-limiting follows the output rate, including the rates that
  // are synthesized at a multiple and decimated.
  const Tone& saw = kPlainTones[1];
  const Tone& pulse = kPlainTones[6];
  const Tone& synced = kCoupledTones[0];
  for (const uint32_t rate :
       {8000u, 11025u, 22050u, 32000u, 44100u, 46000u, 47999u, 96000u, 192000u}) {
    EXPECT_LT(aliasing(saw, rate, false), -80.0) << rate;
    EXPECT_LT(aliasing(pulse, rate, false), -80.0) << rate;
    EXPECT_LT(aliasing(synced, rate, false), -75.0) << rate;
  }
}

/// Averaged power spectrum (4096-point segments) of two seconds of
/// unfiltered full-range noise (voice 1, frequency $FFFF) at `rate`, after
/// a quarter of a second. The noise register steps on the chip's clock, so
/// every rate renders the same signal.
std::vector<double> noise_spectrum(uint32_t rate, size_t segment) {
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  config.output_rate = rate;
  config.filter = false;
  EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  std::array<uint8_t, kRegisterCount> r{};
  r[0] = 0xFF;
  r[1] = 0xFF;
  r[4] = kNoiseBit | kGateBit;
  r[6] = 0xF0;
  r[kModeVolumeRegister] = 0x0F;
  const ChipInput chip{r, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  std::vector<float> out(rate / 4 + 2 * rate);
  render_chunk(*engine, input, out);
  const std::vector<double> signal(out.begin() + rate / 4, out.end());
  return spectrum::averaged_power_spectrum(signal, segment);
}

TEST(PreciseAliasing, EveryRateFrom44100HzIsFlatTo19kHz) {
  // Against a 96 kHz render of the same noise, in bands of 500 Hz from
  // 1 kHz to 19 kHz: within 1 dB at every rate from 44,100 Hz up (each
  // spectrum normalised to its band at 1 kHz, the segment length scaled
  // with the rate so that the bins are alike).
  const std::vector<double> reference = noise_spectrum(96000, 8192);
  const double reference_bin = 96000.0 / 8192;
  for (const uint32_t rate : {44100u, 46000u, 47999u, 48000u, 88200u, 192000u}) {
    SCOPED_TRACE(rate);
    const size_t segment = rate >= 88200 ? 8192 : 4096;
    const std::vector<double> power = noise_spectrum(rate, segment);
    const double bin = static_cast<double>(rate) / static_cast<double>(segment);
    auto level = [](const std::vector<double>& p, double bin_hz, double f) {
      return spectrum::band_energy(p, bin_hz, f - 250.0, f + 250.0);
    };
    const double offset = 10.0 * std::log10(level(power, bin, 1000.0) * reference_bin /
                                            (level(reference, reference_bin, 1000.0) * bin));
    for (double f = 1500.0; f <= 19000.0; f += 500.0) {
      const double db = 10.0 * std::log10(level(power, bin, f) * reference_bin /
                                          (level(reference, reference_bin, f) * bin));
      EXPECT_NEAR(db - offset, 0.0, 1.0) << f << " Hz";
    }
  }
}

}  // namespace
}  // namespace sid::precise
