// The precise engine's workloads with writes at their cycles: the busy
// minute of precise_workload.h written register by register as a play
// routine writes them (all 25 registers of each chip once a frame, 40
// cycles apart, from cycle 300 of the frame on; the engine skips those
// that do not change), and digis: the volume register written every
// clock / rate cycles with the next 4-bit value of a 440 Hz sine, over
// silent voices or over the busy music (whose own $18 writes keep the
// low-pass bit; the digi's writes do too). Three ways to render the music:
//  - kChunkStart: render_chunk with each frame's final registers (the
//    chunk-start render, the busy minute of precise_bench as it is);
//  - kWritesAtStart: render_timed_chunk with the frame's writes all taken
//    at its start;
//  - kTimed: render_timed_chunk with every write at its cycle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "precise_workload.h"
#include "sid/precise/timed_writes.h"

namespace precise_bench {

enum class WriteMode : uint8_t { kChunkStart = 0, kWritesAtStart = 1, kTimed = 2 };

struct TimedWorkload {
  Workload music;
  WriteMode mode = WriteMode::kTimed;
  bool music_on = true;
  /// Volume writes a second (0: none).
  uint32_t digi_rate = 0;
  std::vector<sid::precise::TimedWrite> play;
  std::vector<sid::precise::TimedWrite> digi;
  std::vector<sid::precise::TimedWrite> writes;
  uint64_t next_digi = 0;
  uint64_t digi_count = 0;
  /// One second of the digi's 4-bit samples.
  std::vector<uint8_t> samples;

  TimedWorkload(WriteMode write_mode, bool stereo, bool filter, uint8_t chips, bool with_music,
                uint32_t digi_writes_per_second)
      : music(stereo, filter, chips),
        mode(write_mode),
        music_on(with_music),
        digi_rate(digi_writes_per_second) {
    play.reserve(32 * size_t{chips});
    for (uint32_t i = 0; i < digi_rate; ++i) {
      const double t = static_cast<double>(i) / digi_rate;
      samples.push_back(
          static_cast<uint8_t>(std::lround(7.5 + 7.5 * std::sin(2 * std::numbers::pi * 440 * t))));
    }
    digi.reserve(digi_rate / 40 + 16);
    writes.reserve(play.capacity() + digi.capacity());
    if (!music_on) {
      // Silent voices, the volume at 15 from the start.
      sid::precise::TimedChunkInput input;
      const sid::precise::TimedWrite volume{0, 0, sid::precise::kModeVolumeRegister, 0x1F};
      input.writes = {&volume, 1};
      sid::precise::render_timed_chunk(*music.engine, input,
                                       std::span<int16_t>(music.buffer).first(music.lanes));
    }
  }

  /// Renders `count` chunks; returns a sample of the last buffer.
  int16_t render_chunks(uint32_t count) {
    sid::precise::Engine& engine = *music.engine;
    for (uint32_t i = 0; i < count; ++i, ++music.chunk) {
      if (music_on) {
        for (size_t k = 0; k < music.registers.size(); ++k) music.registers_for(music.chunk, k);
      }
      if (mode == WriteMode::kChunkStart) {
        sid::precise::ChunkInput input;
        input.chips = music.chips;
        sid::precise::render_chunk(engine, input, music.buffer);
        continue;
      }
      const uint64_t start = sid::precise::frame_start_cycle(engine, engine.frames_rendered);
      const uint64_t end = sid::precise::chunk_end_cycle(engine, kChunkFrames);
      play.clear();
      if (music_on) {
        for (size_t k = 0; k < music.registers.size(); ++k) {
          for (uint8_t s = 0; s <= sid::precise::kModeVolumeRegister; ++s) {
            play.push_back({start + 300 + 1100 * k + 40 * uint64_t{s}, static_cast<uint8_t>(k), s,
                            music.registers[k][s]});
          }
        }
      }
      digi.clear();
      if (digi_rate != 0) {
        const uint64_t period = engine.config.clock_hz / digi_rate;
        if (next_digi < start) next_digi = start;
        for (; next_digi < end; next_digi += period, ++digi_count) {
          digi.push_back({next_digi, 0, sid::precise::kModeVolumeRegister,
                          static_cast<uint8_t>(0x10 | samples[digi_count % digi_rate])});
        }
      }
      writes.clear();
      std::merge(play.begin(), play.end(), digi.begin(), digi.end(), std::back_inserter(writes),
                 [](const auto& a, const auto& b) { return a.cycle < b.cycle; });
      sid::precise::TimedChunkInput input;
      input.writes = writes;
      input.writes_at_start = mode == WriteMode::kWritesAtStart;
      sid::precise::render_timed_chunk(engine, input, music.buffer);
    }
    return music.buffer[music.buffer.size() / 2];
  }
};

}  // namespace precise_bench
