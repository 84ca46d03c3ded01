// The parts of the precise engine's block loop that the chunk-start render
// (engine.cc) and the render with writes at their cycles (timed_writes.cc)
// share. Internal to the engine; see engine.h for the model and engine.cc
// for the buses' slot layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sid/precise/engine.h"
#include "sid/precise/voices.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sid::precise {

/// Denormal numbers are flushed to zero while the engine runs (decaying
/// filter states would otherwise reach them); the caller's mode is restored.
class FlushDenormals {
 public:
  FlushDenormals() {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);  // flush to zero, denormals are zero
#endif
  }
  ~FlushDenormals() {
#if defined(__SSE__)
    _mm_setcsr(saved_);
#endif
  }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
#if defined(__SSE__)
  unsigned int saved_ = 0;
#endif
};

/// A chip's register slots as the engine keeps them.
using ChipRegisters = std::array<uint8_t, kRegisterCount>;

/// The continuous phase, under the oscillator's present registers, at the
/// last rendered sample (whose instant lies `fraction` / 65536 cycle after
/// the accumulator's cycle).
uint32_t phase_now(const Oscillator& o, uint32_t fraction);
/// The last rendered sample's fraction of a cycle, in 1/65536.
uint32_t last_fraction(const Engine& engine);

/// Selects a voice's combined tables for its present registers, when it
/// draws from them (nothing when they are selected already).
void prepare_voice_tables(Engine& engine, const ChipState& chip, VoiceState& vs);
/// Phase advance per synthesis sample (2^32 per period) and its inverse.
void phase_rate(const Engine& engine, const Oscillator& o, float& delta, float& inverse);
/// The voice's value and slope at its phase `vs.phase` under the present
/// registers.
WaveEnd value_now(const Engine& engine, const ChipState& chip, int v);
/// Adds a correction for a change at the end of the last rendered sample to
/// slot 0's correction window of a bus lane (the next block's sample 0).
void add_update_step(const Engine& engine, float* lane, float step, float ramp);
float* bus_lane(Engine& engine, size_t chip, size_t bus, size_t lane);
/// Where a voice draws on a bus: the bus itself in mono, its own lane in
/// stereo.
float* voice_target(Engine& engine, size_t chip, size_t voice, size_t bus);

/// What each voice of a chip contributed at an instant: its value and
/// slope and its gain per bus.
struct VoiceContributions {
  std::array<WaveEnd, 3> value{};
  std::array<std::array<float, 2>, 3> gain{};
};
VoiceContributions voice_contributions(const ChipState& chip);

/// The filter parameters a chip's registers set.
struct FilterSetting {
  uint16_t cutoff = 0;
  uint8_t resonance = 0;
  uint8_t modes = 0;
  friend bool operator==(const FilterSetting&, const FilterSetting&) = default;
};
FilterSetting filter_setting(const ChipRegisters& r);
/// The digital filter of a chip of `model` for `setting`.
FilterRealisation chip_filter(const Engine& engine, ChipModel model, const FilterSetting& setting);
/// Voice v's gain per bus (0 direct, 1 filter) under the registers `r`:
/// volume x scale (x its weight in mono), on the filter bus when routed
/// there and the filter is on; 0 when muted, or for voice 3 while "voice 3
/// off" is set and it is not routed to the filter.
std::array<float, 2> voice_gains(const Engine& engine, size_t chip_index, int v,
                                 const ChipRegisters& r);
/// The chip's DC offset per lane under the registers `r`.
std::array<float, 2> chip_offsets(const Engine& engine, size_t chip_index, const ChipRegisters& r);

/// The rest of a register update at the last rendered sample, after the
/// chip's registers and voice states were taken: the filter, each voice's
/// new phase, value and gain with a band-limited step for each change of
/// its contribution (`before`), and the DC offset's step (no steps while
/// the engine is fresh).
void finish_register_update(Engine& engine, size_t chip_index, const VoiceContributions& before);

/// Per-sample timing of a block of n synthesis samples; advances the
/// engine's remainder and cycles_rendered.
BlockTiming block_timing(Engine& engine, uint32_t n);

/// The gain changes of a segment, in time order, on the voice's bus `bus`
/// (the routing does not change within a segment), with room for one
/// split per change.
struct GainSchedule {
  size_t bus = 0;
  std::span<const GainChange> changes;
  GainSplit* splits = nullptr;
  /// The block's writes' steps (indexed by GainChange::write).
  LevelStep* steps = nullptr;
};

/// Voice v's envelope and waveform passes over `timing` (its tracks from
/// the phase pass), into its bus lane from sample `first_sample` of the
/// block on; `tail` (or kNoTail) is the index in `timing` of a segment's
/// tail, `tail_offset` samples before the block's sample that closes its
/// interval (WaveJob). With a `schedule`, the voice's gain changes at its
/// changes: the level of each sample takes the gain in effect there, the
/// events before a change in its interval the gain before it, and each
/// change adds to its write's steps the voice's value and slope at the
/// change times the change of gain (the envelope's level taken at the
/// sample that first hears it; in stereo times the voice's weights). Keeps the noise register and,
/// when drawn, the voice's value and slope at the pass's end. True when the voice was drawn (it
/// sounded with a gain).
bool draw_voice(Engine& engine, size_t chip_index, int v, const BlockTiming& timing,
                const std::array<VoiceTrack, 3>& tracks, uint32_t first_sample, uint32_t tail,
                float tail_offset, const GainSchedule* schedule = nullptr);
/// The bus (0 direct, 1 filter) of voice v under the registers `r`.
size_t voice_bus(const Engine& engine, int v, const ChipRegisters& r);
/// Stereo: each voice's own lanes of the chip into both channels of their
/// buses (nothing in mono).
void mix_voice_lanes(Engine& engine, size_t chip_index, uint32_t n);
/// One chip's voices over a whole block under its registers, into its
/// buses (the chunk-start render's voice passes).
void render_chip_voices(Engine& engine, size_t chip_index, const BlockTiming& timing);
/// The value and slope of every voice that was not drawn, at its phase
/// now (for the next register update).
void settle_values(const Engine& engine, ChipState& chip);

/// Walks the chunk's fourth-voice changes in time order; times are in
/// 1/65536 synthesis sample from the chunk's first sample.
struct FourthVoiceCursor {
  std::span<const FourthVoiceStep> steps;
  size_t next = 0;
  uint32_t oversampling = 1;
  /// The chunk's synthesis samples: a change after the last of them, before
  /// the next chunk's first, steps at its own time between the two; later
  /// ones are taken at the next chunk's first sample.
  uint64_t chunk_samples = 0;
  /// Latest step time so far (steps are taken in ascending order).
  uint64_t last_time = 0;
  /// Synthesis samples of the chunk before the current block.
  uint64_t block_start = 0;
  bool muted = false;

  /// The next change: its time and its value in 16-bit units; false at the end.
  bool peek(uint64_t& time, float& value) const {
    if (next >= steps.size()) return false;
    const FourthVoiceStep& step = steps[next];
    const uint64_t t = ((static_cast<uint64_t>(step.frame) << 16) | step.fraction) * oversampling;
    time = std::min(std::max(t, last_time), chunk_samples << 16);
    value = static_cast<float>(step.value) * scale;
    return true;
  }
  void advance(uint64_t time) {
    last_time = time;
    ++next;
  }
  /// 16-bit units per designed unit: the first chip's voice scale / 32.
  float scale = 0.0f;
};

/// The cursor of a chunk of `chunk_frames` frames.
FourthVoiceCursor fourth_voice_cursor(const Engine& engine, std::span<const FourthVoiceStep> steps,
                                      size_t chunk_frames);
/// The fourth voice over a block of n samples: its held value (with the
/// chips' DC offsets, `offset` per lane) into the direct bus, and a
/// band-limited step at each change.
void render_fourth_voice(Engine& engine, FourthVoiceCursor& cursor, uint32_t n,
                         std::array<float, 2> offset);
/// The sum of the chips' DC offsets per lane.
std::array<float, 2> chip_offset_sum(const Engine& engine);

/// The first register update after configuration settles the output: the
/// DC offsets have always been there (nothing when not fresh).
void settle_if_fresh(Engine& engine);
/// The filter lanes of the chips whose filter has input or is still ringing.
uint32_t active_filter_lanes(Engine& engine, std::array<FilterLane, kMaxFilterLanes>& filters);
/// A filter that has come to rest is set exactly to rest.
void rest_filters(const std::array<FilterLane, kMaxFilterLanes>& filters, uint32_t filter_count);
/// The end of a block of `out_frames` output frames: decimation, the output
/// stage into `out` from frame `done_frames` on, and the lanes' pending
/// slots moved down; counts the frames rendered.
void output_block(Engine& engine, uint32_t out_frames, void* out, size_t done_frames,
                  SampleFormat format);

/// Resets the clock and the probe of the timed render and sizes its
/// scratch (timed_writes.cc; part of configure).
void setup_timed_writes(Engine& engine);

/// The filter changes of the timed render still waiting for their bus slot
/// take effect now (before a chunk-start chunk's registers).
void take_filter_changes(Engine& engine);

/// Each configured chip's OSC3 and ENV3 now.
ReadBacks read_backs(const Engine& engine);

}  // namespace sid::precise
