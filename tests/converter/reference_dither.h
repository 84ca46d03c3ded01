// The precise renderer's 8-bit dither computed here from its description,
// for the tests of files that must carry it: a 64-bit linear congruential
// generator (multiplier 6364136223846793005, increment
// 1442695040888963407, Knuth's), each uniform number the top 32 bits of a
// step times 2^-32, the triangular dither the first minus the second,
// added in float to y / 256 + 128, clamped to 0..255 and rounded to the
// nearest (ties to even); a sample of exactly 0 is 128 and draws nothing.
#pragma once

#include <cmath>
#include <cstdint>

namespace fixtures {

struct ReferenceDither {
  uint64_t state;

  /// The 8-bit value of `y` (in 16-bit units).
  uint8_t next(float y) {
    if (y == 0.0f) return 128;
    const float first = uniform();
    const float second = uniform();
    float value = y * (1.0f / 256.0f) + (first - second) + 128.0f;
    value = value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
    return static_cast<uint8_t>(std::nearbyint(value));
  }

 private:
  float uniform() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<uint32_t>(state >> 32)) * (1.0f / 4294967296.0f);
  }
};

}  // namespace fixtures
