// The synthesizer workload of the benchmarks: 44100 Hz, three voices
// sounding (a pulse whose width sweeps from chunk to chunk, a sawtooth and a
// ring-modulated triangle) and the fourth voice looping a sample, rendered
// in chunks of 882 frames (50 play calls per second) as the play scheduler
// would call the renderer. The busy variant adds what makes the renderer
// take its slower ways: voice 2 hard-synced to voice 1 (frame-by-frame
// stepping through the routine references) and the gates retriggered every
// few chunks, so the envelopes keep moving.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "c64/sid_map.h"
#include "platform/memory.h"
#include "sid/renderer.h"
#include "sid/stereo_mode.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"

struct RenderWorkload {
  static constexpr uint16_t kFrequency = 44100;
  static constexpr uint16_t kChunkFrames = 882;

  platform::MemoryService memory_service;
  std::unique_ptr<sid::SynthState> synth = std::make_unique<sid::SynthState>();
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kFrequency);
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  std::unique_ptr<c64::C64Machine> machine = std::make_unique<c64::C64Machine>();
  uint16_t pulse_width = 0x100;
  bool busy = false;
  uint32_t chunk_count = 0;
  /// Byte offset of the next chunk in the buffer.
  size_t write_position = 0;

  /// `stereo_mode` is the mode number: 0, 1 or 3.
  explicit RenderWorkload(int stereo_mode, bool busy_variant = false) : busy(busy_variant) {
    if (!sid::setup_synth(*synth, kFrequency, static_cast<sid::StereoMode>(stereo_mode), 0,
                          memory_service)) {
      std::abort();
    }
    c64::attach_c64_memory(*machine, *memory);
    for (uint32_t a = 0; a < 65536; ++a) (*memory)[a] = static_cast<uint8_t>(a * 37 + (a >> 5));
    sid::reset_sid(*synth);
    c64::reset_sid_window(*machine);

    c64::IoImage& io = machine->io;
    auto voice = [&io](int v, uint16_t frequency, uint8_t control) {
      const uint32_t base = c64::kSidIndex + 7u * static_cast<uint32_t>(v);
      io[base] = static_cast<uint8_t>(frequency);
      io[base + 1] = static_cast<uint8_t>(frequency >> 8);
      io[base + 4] = control;
      io[base + 5] = 0x24;
      io[base + 6] = 0xA8;
    };
    voice(0, 0x1CAB, 0x41);                // pulse
    voice(1, 0x0E55, busy ? 0x23 : 0x21);  // sawtooth (synced in the busy variant)
    voice(2, 0x2B00, 0x15);                // triangle ring-modulated by voice 2
    // Fourth voice: $4000-$7FFF looped for ever, 4105 bytes per second.
    io[0x41E] = 0x00;
    io[0x41F] = 0x40;
    io[0x43D] = 0x00;
    io[0x43E] = 0x80;
    io[0x43F] = 0xFF;
    io[0x45D] = 120;
    io[0x45E] = 0;
    io[0x45F] = 0;
    io[0x47D] = 1;
    io[0x47E] = 0x00;
    io[0x47F] = 0x40;
    io[0x41D] = 0xFF;
  }

  uint32_t frame_bytes() const { return sid::bytes_per_frame(synth->stereo_mode); }

  /// Renders `chunks` chunks; the pulse width moves on before each, as a
  /// play routine would write it.
  void render_chunks(uint32_t chunks) {
    sid::SynthState& s = *synth;
    const uint32_t chunk_bytes = kChunkFrames * frame_bytes();
    for (uint32_t c = 0; c < chunks; ++c) {
      pulse_width = static_cast<uint16_t>((pulse_width + 37) & 0x0FFF);
      machine->io[c64::kSidIndex + 2] = static_cast<uint8_t>(pulse_width);
      machine->io[c64::kSidIndex + 3] = static_cast<uint8_t>(pulse_width >> 8);
      if (busy) {
        // Gate off for one chunk in four; release, then a new attack.
        const bool gate = (++chunk_count & 3) != 0;
        for (uint32_t v = 0; v < 3; ++v) {
          uint8_t& control = machine->io[c64::kSidIndex + 7 * v + 4];
          control = static_cast<uint8_t>((control & 0xFE) | (gate ? 1 : 0));
        }
      }
      if (write_position + chunk_bytes > buffer.size()) write_position = 0;
      sid::render_chunk(s, *machine,
                        std::span<uint8_t>(buffer).subspan(write_position, chunk_bytes), true);
      write_position += chunk_bytes;
    }
  }
};

/// Chunks in 60 seconds at 50 per second.
constexpr uint32_t kChunksPerMinute = 60 * 50;
