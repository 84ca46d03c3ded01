// The precise engine's benchmark workload: a minute of busy music at
// 48,000 Hz in chunks of one PAL video frame (960 frames), computed
// register by register so that every run sees the same work. Per chip:
//  - voice 1: a pulse bass, pulse width sweeping every frame, a new note
//    (gate off for a frame, then on) every 12 frames, routed to the filter;
//  - voice 2: a sawtooth lead with vibrato (frequency changed every frame)
//    and a gate every 24 frames, routed to the filter; every fourth bar it
//    is hard-synced by voice 1;
//  - voice 3: drums and arpeggio: noise bursts of 3 frames every 8 frames,
//    a triangle arpeggio (three notes, one per frame) in between;
//  - the filter: low-pass with resonance 10, the cutoff sweeping up and
//    down over four seconds, volume 15.
// Further chips play the same with their voices transposed. With combined
// waveforms the bass is triangle + pulse ($51, its pulse width still
// sweeping every frame), the lead sawtooth + pulse ($61, with its vibrato
// and sync) and the arpeggio triangle + sawtooth ($31, a new note every
// frame).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sid/precise/engine.h"
#include "tests/support/voice_registers.h"

namespace precise_bench {

inline constexpr uint32_t kRate = 48000;
inline constexpr uint32_t kChunkFrames = 960;
inline constexpr uint32_t kChunksPerMinute = 60 * kRate / kChunkFrames;

struct Workload {
  std::unique_ptr<sid::precise::Engine> engine = std::make_unique<sid::precise::Engine>();
  std::vector<std::array<uint8_t, sid::precise::kRegisterCount>> registers;
  std::vector<sid::precise::ChipInput> chips;
  std::vector<int16_t> buffer;
  uint32_t chunk = 0;
  uint32_t lanes = 1;

  /// Combined waveforms for the three voices' tones (see above).
  bool combined = false;

  Workload(bool stereo, bool filter, uint8_t chip_count, bool combined_waveforms = false)
      : combined(combined_waveforms) {
    sid::precise::EngineConfig config;
    config.output_rate = kRate;
    config.stereo = stereo;
    config.filter = filter;
    config.chip_count = chip_count;
    config.models = {sid::precise::ChipModel::kMos6581, sid::precise::ChipModel::kMos8580,
                     sid::precise::ChipModel::kMos6581};
    sid::precise::configure(*engine, config);
    lanes = stereo ? 2 : 1;
    registers.resize(chip_count);
    chips.resize(chip_count);
    buffer.resize(static_cast<size_t>(kChunkFrames) * lanes);
  }

  static void set_voice(std::array<uint8_t, sid::precise::kRegisterCount>& r, int v,
                        uint16_t frequency, uint16_t pulse, uint8_t control, uint8_t ad,
                        uint8_t sr) {
    test_support::put_voice(r, v, frequency, pulse, control, ad, sr);
  }

  /// The registers of chunk `n` for chip `k`.
  void registers_for(uint32_t n, size_t k) {
    auto& r = registers[k];
    const double transpose = std::exp2(static_cast<double>(k) * 5.0 / 12.0);
    const auto note = [&](double base) {
      return static_cast<uint16_t>(std::min(65535.0, base * transpose));
    };
    const uint32_t bar = n / 48;
    // Voice 1: pulse bass.
    const uint16_t bass[] = {0x0450, 0x0520, 0x03D0, 0x0490};
    const uint16_t pulse = static_cast<uint16_t>(0x200 + (n * 37) % 0xC00);
    const bool bass_gate = n % 12 != 11;
    const uint8_t bass_wave = combined ? 0x50 : 0x40;
    set_voice(r, 0, note(bass[bar % 4]), pulse,
              static_cast<uint8_t>(bass_wave | (bass_gate ? 1 : 0)), 0x09, 0x8A);
    // Voice 2: sawtooth lead with vibrato, synced every fourth bar.
    const double vibrato = 1.0 + 0.01 * std::sin(static_cast<double>(n) * 0.7);
    const uint16_t lead[] = {0x22D0, 0x2710, 0x1D40, 0x2BA0, 0x3110, 0x2710};
    const bool lead_gate = n % 24 != 23;
    const uint8_t sync = bar % 4 == 3 ? 0x02 : 0x00;
    const uint8_t lead_wave = combined ? 0x60 : 0x20;
    set_voice(r, 1, note(lead[(n / 24) % 6] * vibrato), 0x800,
              static_cast<uint8_t>(lead_wave | (lead_gate ? 1 : 0) | sync), 0x2A, 0xA9);
    // Voice 3: noise drums and a triangle arpeggio.
    const uint32_t beat = n % 8;
    if (beat < 3) {
      set_voice(r, 2, note(0xE000 - 0x2000 * beat), 0x800, beat == 2 ? 0x80 : 0x81, 0x00, 0xF6);
    } else {
      const uint16_t arp[] = {0x1130, 0x15A0, 0x19D0};
      set_voice(r, 2, note(arp[n % 3]), 0x800, combined ? 0x31 : 0x11, 0x00, 0xF8);
    }
    // Filter sweep over four seconds (200 chunks), low-pass, resonance 10.
    const uint32_t sweep = n % 200;
    const uint16_t cutoff =
        static_cast<uint16_t>(200 + 9 * (sweep < 100 ? sweep : 200 - sweep) * 2);
    r[sid::precise::kCutoffLowRegister] = static_cast<uint8_t>(cutoff & 7);
    r[sid::precise::kCutoffHighRegister] = static_cast<uint8_t>(cutoff >> 3);
    r[sid::precise::kResonanceRoutingRegister] = 0xA3;
    r[sid::precise::kModeVolumeRegister] = 0x1F;
    chips[k].registers = r;
    chips[k].gate_off_seen = {!bass_gate, !lead_gate, beat == 3};
  }

  /// Renders `count` chunks; returns a byte of the last buffer.
  int16_t render_chunks(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++chunk) {
      for (size_t k = 0; k < registers.size(); ++k) registers_for(chunk, k);
      sid::precise::ChunkInput input;
      input.chips = chips;
      sid::precise::render_chunk(*engine, input, buffer);
    }
    return buffer[buffer.size() / 2];
  }
};

}  // namespace precise_bench
