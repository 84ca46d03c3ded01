// Fuzz target of the precise engine with writes at their cycles: arbitrary
// configurations, write logs (in and out of order, beyond a chunk's end,
// to every slot of up to four chips), chunk lengths, reads between renders
// and the fourth voice. The engine must not crash or read or write out of
// bounds; every 16-bit and unrounded sample lies within the saturation's limit;
// a chunk takes no more writes than it was given; and, for writes in
// ascending cycles, the probe's OSC3 and ENV3 at a chunk's end cycle are
// the read-backs the render ends with.
//
// Input: 6 bytes of configuration (rate, flags, models, mute mask, filter
// curve, clock), then chunks: 2 bytes of chunk length (0..4095 frames); a
// mode byte (bits 0-1 the sample format, bit 2 writes at the chunk's
// start, bit 3 reads, bit 4 fourth-voice steps); a count of writes, each 4
// bytes: a cycle step from the write before (16 bits, big-endian; with bit
// 15 set the write goes back by the low 15 bits), chip (bits 5-6) and slot
// (bits 0-4), value; with reads, a count of reads, each a byte of cycle
// step (x 64); with steps, 4 steps of 3 bytes (frame scale, fraction,
// value).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/sid/precise_config_input.h"
#include "sid/precise/timed_writes.h"

namespace {

using fuzz_input::check;
using fuzz_input::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sid::precise;
  Reader in{data, size};
  EngineConfig config = fuzz_input::read_engine_config(in);
  const uint8_t clock = in.byte();
  config.clock_hz = (clock & 1) != 0 ? kNtscClock : (clock & 2) != 0 ? kMinClock : kPalClock;
  auto engine = std::make_unique<Engine>();
  check(configure(*engine, config) == ConfigError::kNone);
  set_cycle_origin(*engine, clock >> 2);
  const uint32_t lanes = config.stereo ? 2 : 1;

  std::vector<TimedWrite> log;
  std::vector<int16_t> s16;
  std::vector<float> unrounded;
  std::vector<uint8_t> u8;
  std::vector<FourthVoiceStep> steps;
  uint64_t cycle = frame_start_cycle(*engine, 0);
  for (int chunk = 0; chunk < 64 && !in.empty(); ++chunk) {
    const uint32_t length = ((in.byte() << 8) | in.byte()) & 0x0FFF;
    const uint8_t mode = in.byte();
    const uint8_t write_count = in.byte();
    bool ascending = true;
    for (uint8_t i = 0; i < write_count && !in.empty(); ++i) {
      const uint32_t step = (in.byte() << 8) | in.byte();
      if ((step & 0x8000) != 0) {
        cycle -= std::min<uint64_t>(cycle, step & 0x7FFF);
        ascending = false;
      } else {
        cycle += step;
      }
      const uint8_t address = in.byte();
      log.push_back({cycle, static_cast<uint8_t>(address >> 5),
                     static_cast<uint8_t>(address & 0x1F), in.byte()});
    }
    const uint64_t end = chunk_end_cycle(*engine, length);
    if ((mode & 0x08) != 0) {
      uint64_t read = frame_start_cycle(*engine, engine->frames_rendered);
      const uint8_t reads = in.byte();
      for (uint8_t i = 0; i < reads; ++i) {
        read += uint64_t{in.byte()} * 64;
        const uint8_t chip = static_cast<uint8_t>(i % 4);
        const ReadBack back = read_back_at(*engine, log, chip, read);
        if (chip >= config.chip_count) check(back.osc3 == 0 && back.env3 == 0);
        check(read_register_at(*engine, log, chip, 0x1B, read) == back.osc3);
      }
    }
    // What a reader at the chunk's end sees, for writes in order.
    std::array<ReadBack, kMaxChips> probe{};
    for (uint8_t k = 0; k < config.chip_count; ++k) probe[k] = read_back_at(*engine, log, k, end);

    TimedChunkInput input;
    input.writes = log;
    input.writes_at_start = (mode & 0x04) != 0;
    steps.clear();
    if ((mode & 0x10) != 0) {
      for (int i = 0; i < 4; ++i) {
        FourthVoiceStep s;
        s.frame = in.byte() * length / 256;
        s.fraction = static_cast<uint16_t>(in.byte() << 8);
        s.value = static_cast<int8_t>(in.byte());
        steps.push_back(s);
      }
      input.fourth_voice_steps = steps;
    }
    TimedChunkResult result;
    switch (mode & 3) {
      case 0:
      case 3:
        s16.assign(static_cast<size_t>(length) * lanes, 0);
        result = render_timed_chunk(*engine, input, s16);
        for (int16_t v : s16) check(std::abs(v) <= static_cast<int>(kSaturationLimit));
        break;
      case 1:
        unrounded.assign(static_cast<size_t>(length) * lanes, 0.0f);
        result = render_timed_chunk(*engine, input, std::span<float>(unrounded));
        for (const float v : unrounded) check(std::abs(v) <= kSaturationLimit);
        break;
      case 2:
        u8.assign(static_cast<size_t>(length) * lanes, 0);
        result = render_timed_chunk(*engine, input, u8);
        break;
    }
    check(result.writes_taken <= log.size());
    if (ascending && !input.writes_at_start) {
      for (size_t k = 0; k < config.chip_count; ++k) {
        check(result.read_backs[k].osc3 == probe[k].osc3);
        check(result.read_backs[k].env3 == probe[k].env3);
      }
    }
    log.erase(log.begin(), log.begin() + static_cast<ptrdiff_t>(result.writes_taken));
    if (log.size() > 4096) log.clear();
  }
  return 0;
}
