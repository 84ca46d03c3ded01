// A synthesizer set up as the driver does, with a machine and an output
// buffer, for the tests of the SID library. The big records live on the
// heap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "platform/memory.h"
#include "sid/envelope.h"
#include "sid/oscillator.h"
#include "sid/renderer.h"
#include "sid/stereo_mode.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"
#include "tests/support/voice_registers.h"

namespace sid {

struct SynthRig {
  platform::MemoryService memory_service;
  std::unique_ptr<SynthState> synth = std::make_unique<SynthState>();
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 18, 0xAA);
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  std::unique_ptr<c64::C64Machine> machine = std::make_unique<c64::C64Machine>();

  explicit SynthRig(uint16_t output_frequency = 22050, StereoMode stereo_mode = StereoMode::kMono) {
    if (!setup_synth(*synth, output_frequency, stereo_mode, 0, memory_service)) std::abort();
    memory->fill(0);
    c64::attach_c64_memory(*machine, *memory);
    reset_sid(*synth);
    c64::reset_sid_window(*machine);
  }

  uint8_t& io(uint16_t address) { return machine->io[address - 0xD000]; }
  SidVoice& voice(int v) { return synth->voices[static_cast<size_t>(v)]; }
  uint32_t frame_bytes() const { return is_stereo(synth->stereo_mode) ? 2 : 1; }

  /// Writes a voice's registers: frequency, pulse width, control, AD, SR.
  void set_voice(int v, uint16_t frequency, uint16_t pulse_width, uint8_t control,
                 uint8_t attack_decay = 0x00, uint8_t sustain_release = 0xF0) {
    test_support::put_voice(std::span<uint8_t>(machine->io).subspan(c64::kSidIndex), v, frequency,
                            pulse_width, control, attack_decay, sustain_release);
  }

  /// The chunk start the renderer does, without producing frames.
  void begin_chunk() {
    synth->master_volume = io(0xD418) & 0x0F;
    for (int v = 0; v < 3; ++v) decode_voice_registers(*synth, *machine, v);
    for (SidVoice& v : synth->voices) prepare_oscillators(*synth, v);
  }

  int8_t step_wave(int v) {
    SidVoice& sv = voice(v);
    sv.oscillator_routine(sv, synth->tables);
    return sv.wave_out;
  }

  uint8_t step_envelope(int v) { return voice(v).env_routine(*synth, voice(v)); }

  /// The bytes of `frames` frames from byte `offset` of the buffer.
  std::span<uint8_t> frames_at(size_t offset, uint32_t frames) {
    return std::span<uint8_t>(buffer).subspan(offset, size_t{frames} * frame_bytes());
  }

  /// One renderer call of `frames` frames at the start of the buffer.
  std::vector<uint8_t> render(uint32_t frames, bool play_call = true) {
    const std::span<uint8_t> chunk = frames_at(0, frames);
    render_chunk(*synth, *machine, chunk, play_call);
    return std::vector<uint8_t>(chunk.begin(), chunk.end());
  }
};

}  // namespace sid
