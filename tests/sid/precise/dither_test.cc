// The 8-bit output's dither: the rounding error of a dithered conversion
// is white noise of a known power, independent of the signal; silence
// stays exactly silent; every engine configured alike draws the same
// dither, so a stem equals its muted run byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sid/precise/engine.h"
#include "tests/sid/precise/spectrum.h"
#include "tests/support/voice_registers.h"

namespace sid::precise {
namespace {

struct Rendered {
  std::vector<float> wide;
  std::vector<uint8_t> narrow;
};

/// Two seconds of a quiet triangle (volume 1: about -40 dBFS) at `rate`,
/// as floats and as 8-bit samples from two engines configured alike.
Rendered quiet_triangle(uint32_t rate, uint8_t volume = 1) {
  Rendered r;
  std::array<uint8_t, kRegisterCount> registers{};
  test_support::put_voice(registers, 0, 0x1D45, 0x800, kTriangleBit | kGateBit, 0x00, 0xF0);
  registers[kModeVolumeRegister] = volume;
  const ChipInput chip{registers, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  EngineConfig config;
  config.output_rate = rate;
  auto wide = std::make_unique<Engine>();
  auto narrow = std::make_unique<Engine>();
  EXPECT_EQ(configure(*wide, config), ConfigError::kNone);
  EXPECT_EQ(configure(*narrow, config), ConfigError::kNone);
  r.wide.resize(size_t{2} * rate);
  r.narrow.resize(size_t{2} * rate);
  const uint32_t chunk = rate / 50;
  for (uint32_t done = 0; done < 2 * rate; done += chunk) {
    render_chunk(*wide, input, std::span<float>(r.wide.data() + done, chunk));
    render_chunk(*narrow, input, std::span<uint8_t>(r.narrow.data() + done, chunk));
  }
  return r;
}

std::vector<double> errors(const Rendered& r) {
  std::vector<double> e(r.wide.size());
  for (size_t i = 0; i < e.size(); ++i) e[i] = (r.narrow[i] - 128.0) * 256.0 - r.wide[i];
  return e;
}

TEST(PreciseDither, TheErrorIsWhiteNoiseOfTheTriangularDithersPower) {
  // Rounding alone leaves an error of step^2 / 12; a triangular dither of
  // +-1 step adds step^2 / 6: step^2 / 4 in all, an RMS of half a step
  // (128 in 16-bit units). Its spectrum is flat: every third-octave band
  // from 100 Hz to the lower of 20 kHz and 0.45 x the rate is within 3 dB of
  // the average over that range.
  for (const uint32_t rate : {8000u, 22050u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::vector<double> e = errors(quiet_triangle(rate));
    double sum = 0.0;
    for (const double x : e) sum += x * x;
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(e.size())), 128.0, 6.0);

    const size_t segment = 4096;
    const std::vector<double> power = spectrum::averaged_power_spectrum(e, segment);
    const double bin_hz = static_cast<double>(rate) / segment;
    const double top = std::min(20000.0, 0.45 * rate);
    const double mean = spectrum::band_energy(power, bin_hz, 100.0, top) / (top - 100.0);
    for (double low = 100.0; low * std::cbrt(2.0) <= top; low *= std::cbrt(2.0)) {
      const double high = low * std::cbrt(2.0);
      const double band = spectrum::band_energy(power, bin_hz, low, high) / (high - low);
      EXPECT_NEAR(10.0 * std::log10(band / mean), 0.0, 3.0) << low << " Hz";
    }
  }
}

TEST(PreciseDither, TheErrorDoesNotFollowTheSignal) {
  // Undithered, a quiet triangle's rounding error is a distortion of it,
  // made of its harmonics; dithered, the error holds no more of the tone's
  // harmonics than of any other frequency: its energy within 3 bins of the
  // first 40 harmonics (440 Hz) is no more than their share of the band.
  const uint32_t rate = 48000;
  const std::vector<double> e = errors(quiet_triangle(rate));
  const std::vector<double> power = spectrum::power_spectrum(e);
  const double bin_hz = 0.5;  // two seconds
  double near = 0.0;
  for (int k = 1; k <= 40; ++k)
    near += spectrum::band_energy(power, bin_hz, 440.0 * k - 1.5, 440.0 * k + 1.5);
  const double all = spectrum::band_energy(power, bin_hz, 0.0, 440.0 * 40 + 220.0);
  // 40 bands of 3 Hz in 17,820 Hz hold 0.7 % of white noise.
  EXPECT_LT(near / all, 2.0 * 40 * 3.0 / 17820.0);
}

TEST(PreciseDither, SilenceStaysSilentAndEveryRunDrawsTheSameDither) {
  // Volume 0 and no voice: a mix of exactly 0 is 128 throughout.
  const Rendered silent = quiet_triangle(48000, 0);
  for (const float x : silent.wide) ASSERT_EQ(x, 0.0f);
  for (const uint8_t b : silent.narrow) ASSERT_EQ(b, 128);
  // Two runs, and one engine configured again, give the same bytes.
  const Rendered a = quiet_triangle(48000);
  const Rendered b = quiet_triangle(48000);
  EXPECT_EQ(a.narrow, b.narrow);
  std::array<uint8_t, kRegisterCount> registers{};
  test_support::put_voice(registers, 0, 0x1D45, 0x800, kTriangleBit | kGateBit, 0x00, 0xF0);
  registers[kModeVolumeRegister] = 1;
  const ChipInput chip{registers, {}};
  ChunkInput input;
  input.chips = std::span<const ChipInput>(&chip, 1);
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  std::vector<uint8_t> first(960), again(960);
  ASSERT_EQ(configure(*engine, config), ConfigError::kNone);
  render_chunk(*engine, input, first);
  ASSERT_EQ(configure(*engine, config), ConfigError::kNone);
  render_chunk(*engine, input, again);
  EXPECT_EQ(first, again);
  EXPECT_EQ(std::vector<uint8_t>(a.narrow.begin(), a.narrow.begin() + 960), first);
}

}  // namespace
}  // namespace sid::precise
