// The precise engine with every SID write applied at its own cycle, and
// OSC3 and ENV3 read at any cycle between two renders. The caller (a machine
// that logs each write with its cycle) hands the engine a chunk's writes
// instead of the chunk's final registers; everything else of the engine
// (engine.h) stays as it is, and both kinds of chunk may follow each other.
//
// Time. The engine's instant 0 is its configuration; Engine::cycle_origin
// is the caller's cycle there (set_cycle_origin). Output frame n starts at
// the caller's cycle frame_start_cycle(n) = origin + floor(n x clock /
// rate): a chunk of the frames N .. N + F - 1 takes the writes of the
// cycles frame_start_cycle(N) .. frame_start_cycle(N + F) - 1, and its last
// synthesis sample lies at (N + F) x clock / rate. A machine that runs
// each chunk to chunk_end_cycle(engine, F) and hands the engine that
// chunk's writes stays in step with it for ever: both count the same
// whole cycles, the remainder carried.
//
// A write at cycle c takes effect at the start of that cycle: the chip's
// clock tick of cycle c already adds the new frequency, counts the new
// rate, and so on. So a write at the chunk's first cycle (which is the
// last whole cycle of the sample before the chunk) is taken exactly as the
// chunk-start render takes its registers; every later write changes the
// chip's state at its own cycle:
//  - the oscillators, noise registers, envelopes and rate counters are
//    brought to the write's cycle and take it there, exactly as the chip
//    would; the gate, the rates and the sustain level act on that cycle,
//    so a gate cleared and set again a few cycles later releases for those
//    cycles and attacks from there (there is no gate-off flag in this mode:
//    every write is seen), and a rate lowered below the rate counter's count
//    makes it run round its 15 bits from that cycle on;
//  - the voice passes are cut at the write's instant: the waveform up to it
//    under the old registers (its edges between the last sample and the
//    write included), the change of the voice's value, slope or gain at the
//    write as a band-limited step and ramp at its sub-sample position, and
//    the waveform under the new registers from there. Only the voices that
//    a write touches are cut (all three when sync or ring modulation ties
//    them); a voice that is silent (its envelope at rest at 0) is not cut by
//    writes to the volume or routing;
//  - the volume's DC offset steps at the write's instant (a band-limited
//    step on the direct bus): a write that only moves the volume of a chip
//    with silent voices costs one step. So volume-register samples play at
//    their write rate through the 6581's offset (a twentieth of it on the
//    8580), and pulse-width and test-bit or waveform samples through the
//    voices' own steps;
//  - the filter takes new cutoff, resonance and mode values from the first
//    synthesis sample that hears the write (the filter runs per sample on
//    the band-limited bus; its states are kept);
//  - the fourth voice is given as steps at their instants, as in a
//    chunk-start chunk.
//
// Reads. read_back_at answers OSC3 and ENV3 of a chip at the start of any
// cycle after the last rendered sample: the engine's exact chip state is
// copied and brought forward through the writes logged since, to that
// cycle (a probe that moves forward from read to read; a render discards
// it). Nothing is rendered, so the answer does not depend on the chunk
// size, and the chip state the render computes later is the same. The
// paddles and the write-only registers are not the engine's: the machine's
// bus answers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sid/precise/engine.h"

namespace sid::precise {

/// The writes and the fourth voice of one chunk.
struct TimedChunkInput {
  /// In ascending cycles. Those before the chunk's end cycle are taken (a
  /// write before the chunk's first cycle is taken at the chunk's start,
  /// one out of order at the instant of the write before it); the rest are
  /// left for the next chunk.
  std::span<const TimedWrite> writes;
  /// The fourth voice's changes, as ChunkInput::fourth_voice_steps.
  std::span<const FourthVoiceStep> fourth_voice_steps;
  /// For comparisons only: every write taken is applied at the chunk's
  /// start, in order, as the chunk-start render applies registers.
  bool writes_at_start = false;
};

struct TimedChunkResult {
  /// Writes taken from the front of TimedChunkInput::writes.
  size_t writes_taken = 0;
  /// Each configured chip's OSC3 and ENV3 at the chunk's end.
  ReadBacks read_backs{};
};

/// Sets the caller's cycle at the engine's instant 0 (its configuration);
/// writes and reads at earlier cycles are taken at instant 0. Call it after
/// configure, before the first chunk.
void set_cycle_origin(Engine& engine, uint64_t cycle);

/// The caller's cycle at which output frame `frame` (counted from the
/// configuration) starts: cycle_origin + floor(frame x clock / rate).
uint64_t frame_start_cycle(const Engine& engine, uint64_t frame);

/// The first cycle after a chunk of `frames` frames rendered next: the
/// cycle to which a machine runs before handing the chunk's writes over.
uint64_t chunk_end_cycle(const Engine& engine, uint64_t frames);

/// Renders one chunk of samples.size() / channels frames with its writes at
/// their cycles (the formats as render_chunk's).
TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<int16_t> samples);
TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<uint8_t> samples);
TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<float> samples);

/// OSC3 and ENV3 of chip `chip` as the chip holds them at the start of
/// `cycle`: the engine's state at its last rendered sample with `writes`
/// (the writes logged since that render, in ascending cycles, the same list
/// growing from read to read) applied up to the cycle. Reads come in
/// ascending cycles; a read earlier than the one before starts again from
/// the last rendered sample. A chip that is not configured reads 0.
ReadBack read_back_at(Engine& engine, std::span<const TimedWrite> writes, uint8_t chip,
                      uint64_t cycle);

/// The same for one register, as a machine's read-back hook asks for it:
/// OSC3 for slot $1B, ENV3 for $1C, 0 for any other slot.
uint8_t read_register_at(Engine& engine, std::span<const TimedWrite> writes, uint8_t chip,
                         uint8_t slot, uint64_t cycle);

}  // namespace sid::precise
