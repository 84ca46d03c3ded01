// Fuzz target of the precise engine: arbitrary configurations, register
// sequences, gate-off flags, fourth-voice steps and chunk lengths. The
// engine must not crash or read or write out of bounds, and every 16-bit
// and unrounded sample must lie within the saturation's limit. (Any 8-bit value
// can occur: the limit's image is 128 +- 127.996, and the dither adds up to
// a step either way.)
//
// Input: 6 bytes of configuration (rate, flags, models, mute mask, filter
// curve, clock), then chunks: 2 bytes of chunk length (0..4095 frames), a
// byte choosing the sample format (bits 0-1: 16-bit, unrounded float,
// 8-bit), whether the registers change (bit 4) and whether fourth-voice
// steps follow (bit 5); then per chip 29 register bytes and a byte of
// gate-off flags when they change; then up to 8 fourth-voice steps of 4
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/sid/precise_config_input.h"
#include "sid/precise/engine.h"

namespace {

using fuzz_input::check;
using fuzz_input::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sid::precise;
  Reader in{data, size};
  EngineConfig config = fuzz_input::read_engine_config(in);
  config.clock_hz = (in.byte() & 1) != 0 ? kNtscClock : kPalClock;
  auto engine = std::make_unique<Engine>();
  check(configure(*engine, config) == ConfigError::kNone);
  const uint32_t lanes = config.stereo ? 2 : 1;

  std::vector<std::array<uint8_t, kRegisterCount>> registers(config.chip_count);
  std::vector<ChipInput> chips(config.chip_count);
  std::vector<int16_t> s16;
  std::vector<float> unrounded;
  std::vector<uint8_t> u8;
  std::vector<FourthVoiceStep> steps;
  for (int chunk = 0; chunk < 64 && !in.empty(); ++chunk) {
    const uint32_t length = ((in.byte() << 8) | in.byte()) & 0x0FFF;
    const uint8_t mode = in.byte();
    for (size_t k = 0; k < config.chip_count; ++k) {
      std::array<bool, 3> gate_off{};
      if ((mode & 0x10) != 0) {
        for (uint8_t& r : registers[k]) r = in.byte();
        const uint8_t g = in.byte();
        gate_off = {(g & 1) != 0, (g & 2) != 0, (g & 4) != 0};
      }
      chips[k] = {registers[k], gate_off};
    }
    ChunkInput input;
    input.chips = chips;
    steps.clear();
    if ((mode & 0x20) != 0) {
      for (int i = 0; i < 8 && !in.empty(); ++i) {
        FourthVoiceStep step;
        step.frame = in.byte() * length / 256;
        step.fraction = static_cast<uint16_t>(in.byte() << 8);
        step.value =
            static_cast<int16_t>(static_cast<int8_t>(in.byte()) * ((in.byte() & 1) != 0 ? 4 : 1));
        steps.push_back(step);
      }
      input.fourth_voice_steps = steps;
    }
    switch (mode & 3) {
      case 0:
      case 3:
        s16.assign(static_cast<size_t>(length) * lanes, 0);
        render_chunk(*engine, input, s16);
        for (int16_t v : s16) check(std::abs(v) <= static_cast<int>(kSaturationLimit));
        break;
      case 1:
        unrounded.assign(static_cast<size_t>(length) * lanes, 0.0f);
        render_chunk(*engine, input, std::span<float>(unrounded));
        for (const float v : unrounded) check(std::abs(v) <= kSaturationLimit);
        break;
      case 2:
        u8.assign(static_cast<size_t>(length) * lanes, 0);
        render_chunk(*engine, input, u8);
        break;
    }
  }
  return 0;
}
