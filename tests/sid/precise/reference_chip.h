// Small reference models of the chip's parts, stepped cycle by cycle from
// the published rules (sid-facts), for tests that need the levels and
// values a chip must show: written from the rules, not from the engine.
#pragma once

#include <cstdint>

namespace test_support {

/// The chip's envelope stepped cycle by cycle from the published rules,
/// for hand-checked expectations: a 15-bit rate counter compared for
/// equality with the period, reset to 0 on a match that steps the level;
/// attack +1 to 255, then decay; decay and release -1 every k-th step.
struct ReferenceEnvelope {
  static constexpr uint16_t kPeriods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                                            392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
  enum Phase { kAttack, kDecay, kRelease };
  Phase phase = kRelease;
  int level = 0;
  uint16_t counter = 0;
  int k_count = 0;
  int attack = 0, decay = 0, sustain = 0, release = 0;
  bool gate = false;

  static int exponential(int l) {
    if (l >= 94) return 1;
    if (l >= 55) return 2;
    if (l >= 27) return 4;
    if (l >= 15) return 8;
    if (l >= 7) return 16;
    return 30;
  }
  void registers(uint8_t control, uint8_t ad, uint8_t sr) {
    attack = ad >> 4;
    decay = ad & 15;
    sustain = (sr >> 4) * 17;
    release = sr & 15;
    const bool g = (control & 1) != 0;
    if (g && !gate) phase = level == 255 ? kDecay : kAttack;
    if (!g && gate) phase = kRelease;
    gate = g;
  }
  void cycle() {
    const int rate = phase == kAttack ? attack : phase == kDecay ? decay : release;
    counter = static_cast<uint16_t>((counter + 1) & 0x7FFF);
    if (counter != kPeriods[rate]) return;
    counter = 0;
    if (phase == kAttack) {
      k_count = 0;
      if (level < 255) ++level;
      if (level == 255) phase = kDecay;
      return;
    }
    if (phase == kDecay && level <= sustain) return;
    if (phase == kRelease && level == 0) return;
    if (++k_count < exponential(level)) return;
    k_count = 0;
    --level;
  }
};

/// The noise register shifted by the published rule.
inline uint32_t shift_noise(uint32_t r) {
  return ((r << 1) | (((r >> 22) ^ (r >> 17)) & 1)) & 0x7FFFFF;
}
/// The noise waveform's upper 8 bits: the register's bits 20, 18, 14, 11,
/// 9, 5, 2 and 0.
inline uint8_t noise_byte(uint32_t r) {
  const uint32_t bits[] = {20, 18, 14, 11, 9, 5, 2, 0};
  uint8_t out = 0;
  for (const uint32_t b : bits) out = static_cast<uint8_t>((uint32_t{out} << 1) | ((r >> b) & 1U));
  return out;
}

}  // namespace test_support
