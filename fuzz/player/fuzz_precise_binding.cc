// Fuzz target of the precise binding: a run planned from arbitrary header
// facts (clock and models, second and third SID address bytes) and
// options, then arbitrary writes through the machine's SID map (the chips'
// registers, the fourth voice's registers, any I/O byte), writes to RAM
// (sample data, pitch tables) and chunks of any length, with or without a
// play call before them. Nothing may crash or reach out of bounds, the
// fourth voice's changes must come in time order within their chunk, and
// every sample must lie within the limiter's ceiling (8-bit: its image).
//
// Input: byte 0: bits 0-2 rate, bit 3 stereo, bit 4 8-bit output, bit 5
// filter off; byte 1: the named clock (bits 2-3) and the first and second
// chip's models (bits 4-5, 6-7), where a header's flags word has them;
// bytes 2, 3: second and third SID address bytes; byte 4:
// mute mask. Then operations:
//   $00-$7F  an I/O write: address $D400 + ((op mod 12) << 8 | next byte),
//            value next byte
//   $80-$BF  eight RAM bytes (the next ones) at page `next byte`, offset
//            (op & $3F) x 4
//   $C0-$FF  a chunk: 12-bit length from the low nibble and the next byte,
//            after a play call when bit 4 is set
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "fuzz/fuzz_input.h"
#include "player/precise_binding.h"
#include "player/precise_run.h"
#include "sid/precise/output.h"

namespace {

using fuzz_input::check;
using fuzz_input::Reader;

constexpr uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t setup = in.byte();
  // What a header names, with the bits of the flags word's low byte.
  c64::TuneHardware hardware;
  const uint8_t named = in.byte();
  hardware.clock = static_cast<c64::TuneClock>((named >> 2) & 3);
  hardware.sid_models[0] = static_cast<c64::TuneSidModel>((named >> 4) & 3);
  hardware.sid_models[1] = static_cast<c64::TuneSidModel>((named >> 6) & 3);
  const uint8_t second = in.byte();
  const uint8_t third = in.byte();
  hardware.extra_sid_addresses = {c64::extra_sid_address(second), c64::extra_sid_address(third)};
  player::PreciseOptions options;
  options.output_rate = kRates[setup & 7];
  options.stereo = (setup & 0x08) != 0;
  options.filter = (setup & 0x20) == 0;
  options.mute_mask = in.byte();
  const bool eight_bit = (setup & 0x10) != 0;
  player::PrecisePlan plan;
  check(player::plan_precise_run(hardware, options, plan) == sid::precise::ConfigError::kNone);
  check(plan.engine.chip_count == plan.sid_map.chip_count);

  auto memory = std::make_unique<c64::C64Memory>();
  for (uint32_t a = 0; a < 65536; ++a) (*memory)[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
  (*memory)[1] = 0x07;
  auto machine = std::make_unique<c64::C64Machine>();
  c64::attach_c64_memory(*machine, *memory);
  machine->sid_map = plan.sid_map;
  auto synth = std::make_unique<player::PreciseSynth>();
  check(player::setup_precise_synth(*synth, plan.engine) == sid::precise::ConfigError::kNone);
  c64::reset_sid_window(*machine);
  player::reset_precise_synth(*synth);

  const uint32_t frames_per_buffer = player::precise_frames_per_buffer(plan.engine.output_rate);
  const uint32_t channels = player::precise_channels(*synth);
  std::vector<int16_t> samples16;
  std::vector<uint8_t> samples8;
  player::PreciseOutput output{synth.get(), {}, {}};
  if (eight_bit) {
    samples8.assign(size_t{frames_per_buffer} * channels, 128);
    output.samples8 = samples8;
  } else {
    samples16.assign(size_t{frames_per_buffer} * channels, 0);
    output.samples16 = samples16;
  }
  const player::ChunkRenderer renderer = player::bind_precise(output);

  uint32_t position = 0;
  uint32_t frames_left = 40000;  // keeps each input quick
  while (!in.empty() && frames_left != 0) {
    const uint8_t op = in.byte();
    if (op < 0x80) {
      const uint16_t address = static_cast<uint16_t>(0xD400 + (((op % 12) << 8) | in.byte()));
      c64::write_c64(*machine, address, in.byte());
    } else if (op < 0xC0) {
      const uint16_t base = static_cast<uint16_t>((in.byte() << 8) | ((op & 0x3F) * 4));
      for (uint16_t i = 0; i < 8; ++i) (*memory)[static_cast<uint16_t>(base + i)] = in.byte();
    } else {
      uint32_t frames = static_cast<uint32_t>(((op & 0x0F) << 8) | in.byte());
      frames = std::min(frames, frames_left);
      if (position + frames > frames_per_buffer) position = 0;
      renderer.render(renderer.state, *machine, position, frames, (op & 0x10) != 0);
      for (size_t i = 1; i < synth->steps.size(); ++i) {
        const auto& a = synth->steps[i - 1];
        const auto& b = synth->steps[i];
        check(a.frame < b.frame || (a.frame == b.frame && a.fraction <= b.fraction));
      }
      for (const auto& step : synth->steps) check(step.frame < frames);
      const size_t first = size_t{position} * channels;
      const size_t count = size_t{frames} * channels;
      if (eight_bit) {
        for (size_t i = first; i < first + count; ++i)
          check(samples8[i] >= 3 && samples8[i] <= 253);
      } else {
        for (size_t i = first; i < first + count; ++i) {
          check(std::abs(samples16[i]) <= static_cast<int>(sid::precise::kSaturationLimit));
        }
      }
      position += frames;
      frames_left -= frames;
    }
  }
  return 0;
}
