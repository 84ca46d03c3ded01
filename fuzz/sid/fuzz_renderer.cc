// Fuzz target of the synthesizer: arbitrary register writes, gate-off flags,
// play-call marks and chunk lengths drive the renderer, whose table look-ups
// and writes must stay in bounds whatever the registers hold.
//
// Input: byte 0 chooses the output frequency, the stereo mode and a muted
// voice; then a stream of operations, each a register write (a byte below
// $80) or one renderer call (a byte from $80 on), as laid out below.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_memory.h"
#include "platform/memory.h"
#include "sid/renderer.h"
#include "sid/stereo_mode.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"

namespace {

struct Rig {
  platform::MemoryService memory_service;
  std::unique_ptr<sid::SynthState> synth = std::make_unique<sid::SynthState>();
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  std::unique_ptr<c64::C64Machine> machine = std::make_unique<c64::C64Machine>();

  Rig(uint16_t frequency, sid::StereoMode stereo_mode) {
    if (!sid::setup_synth(*synth, frequency, stereo_mode, 0, memory_service)) std::abort();
    for (uint32_t a = 0; a < 65536; ++a) (*memory)[a] = static_cast<uint8_t>(a ^ (a >> 8));
    c64::attach_c64_memory(*machine, *memory);
  }
};

constexpr uint16_t kFrequencies[] = {4000, 11025, 22050, 44100};
constexpr sid::StereoMode kModes[] = {sid::StereoMode::kMono, sid::StereoMode::kSingleChannel,
                                      sid::StereoMode::kQuality};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The tables take a while to build, so each of the twelve set-ups is made
  // once per process and reset for every input.
  static std::unique_ptr<Rig> rigs[4][3];
  const size_t f = data[0] & 3;
  const size_t m = (data[0] >> 2) % 3;
  if (!rigs[f][m]) rigs[f][m] = std::make_unique<Rig>(kFrequencies[f], kModes[m]);
  Rig& rig = *rigs[f][m];
  sid::SynthState& synth = *rig.synth;
  c64::C64Machine& machine = *rig.machine;
  if (data[0] & 0x10) sid::toggle_voice_mute(synth, (data[0] >> 5) & 3);
  sid::reset_sid(synth);
  c64::reset_sid_window(machine);
  size_t write_position = 0;

  const uint32_t frame_bytes = sid::bytes_per_frame(synth.stereo_mode);
  uint32_t frames_left = 30000;  // keeps each input quick
  size_t i = 1;
  while (i < size && frames_left > 0) {
    const uint8_t op = data[i++];
    if (op < 0x80) {
      // Register write: location (op << 8 | next) AND $3FF of the window.
      if (i + 1 >= size) break;
      const uint16_t location = static_cast<uint16_t>(((op << 8) | data[i]) & 0x3FF);
      machine.io[c64::kSidIndex + location] = data[i + 1];
      i += 2;
      continue;
    }
    // Render: frames = next byte × (1 + bits 0-2 × 64); bit 3 marks a play
    // call; bits 4-6 set the gate-off flags of voices 1-3.
    if (i >= size) break;
    uint32_t frames = data[i++] * (1u + (op & 7) * 64u);
    if (frames > frames_left) frames = frames_left;
    if (frames > 65535) frames = 65535;
    frames_left -= frames;
    for (int v = 0; v < 3; ++v) {
      if (op & (0x10 << v)) machine.gate_off_seen[sid::kSynthChip][static_cast<size_t>(v)] = true;
    }
    if (write_position + size_t{frames} * frame_bytes > rig.buffer.size()) write_position = 0;
    if (size_t{frames} * frame_bytes > rig.buffer.size())
      frames = static_cast<uint32_t>(rig.buffer.size() / frame_bytes);
    const size_t chunk_bytes = size_t{frames} * frame_bytes;
    sid::render_chunk(synth, machine,
                      std::span<uint8_t>(rig.buffer).subspan(write_position, chunk_bytes),
                      (op & 0x08) != 0);
    write_position += chunk_bytes;
  }
  if (data[0] & 0x10) sid::toggle_voice_mute(synth, (data[0] >> 5) & 3);
  return 0;
}
