// Steady tones of the precise engine for the spectrum tests: one chip's
// three voices set once (or first to a lead-in), one second of settling,
// then one second of output as doubles in 16-bit units.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sid/precise/engine.h"
#include "tests/support/voice_registers.h"

namespace sid::precise {

struct Tone {
  const char* name;
  /// Registers of voices 1-3: frequency, control.
  std::array<uint16_t, 3> frequency;
  std::array<uint8_t, 3> control;
  /// Period of the whole pattern in cycles.
  uint32_t period;
  /// Every voice's pulse width.
  uint16_t pulse_width = 0x800;
};

/// The tone's second second at `rate` on chips of `model`, filter off, from
/// the unrounded output (or the 16-bit one); with `lead_in`, the first half of
/// the settling second plays the lead-in's registers instead.
inline std::vector<double> render_tone(const Tone& tone, uint32_t rate, bool sixteen_bit,
                                       ChipModel model = ChipModel::kMos8580,
                                       const Tone* lead_in = nullptr) {
  auto engine = std::make_unique<Engine>();
  EngineConfig config;
  config.output_rate = rate;
  config.filter = false;
  config.models = {model, model, model};
  EXPECT_EQ(configure(*engine, config), ConfigError::kNone);
  auto registers = [](const Tone& t) {
    std::array<uint8_t, kRegisterCount> r{};
    for (int v = 0; v < 3; ++v) {
      test_support::put_voice(r, v, t.frequency[static_cast<size_t>(v)], t.pulse_width,
                              t.control[static_cast<size_t>(v)], 0x00, 0xF0);
    }
    r[kModeVolumeRegister] = 0x0F;
    return r;
  };
  const std::array<uint8_t, kRegisterCount> steady = registers(tone);
  const std::array<uint8_t, kRegisterCount> first = registers(lead_in != nullptr ? *lead_in : tone);
  std::vector<double> second;
  const uint32_t chunk = rate / 50;
  std::vector<float> unrounded(chunk);
  std::vector<int16_t> s16(chunk);
  for (uint32_t done = 0; done < 2 * rate; done += chunk) {
    const ChipInput chip{done < rate / 2 ? first : steady, {}};
    ChunkInput input;
    input.chips = std::span<const ChipInput>(&chip, 1);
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

}  // namespace sid::precise
