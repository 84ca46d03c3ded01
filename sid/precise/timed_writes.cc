// The precise engine's render with every write at its cycle, and the probe
// that reads OSC3 and ENV3 between renders (see timed_writes.h).
//
// Segments. Within a block, each voice's passes run in segments that end
// at the writes that touch the voice. A segment starts at the instant of a
// write (or at the block's start) with the voice's exact state there, and
// ends on the block's last sample or at the next such write. The segment
// ending at a write carries one more entry than its samples, its tail: the
// write's instant itself, with no fraction. The phase and envelope passes
// bring the voice's state exactly to it; the waveform pass corrects the
// events between the segment's last sample and the write (the tail's
// partial interval) for the sample that closes that interval, and draws no
// naive value there (voices.h, WaveJob::tail). The write then changes the
// state, and its change of the voice's value, slope and gain is one step
// and one ramp correction at its own sub-sample position. The next segment
// starts at the write: its first interval runs from the write to its first
// sample, so its events there are placed as any others.
//
// The segment's timing is the block's, counted from the segment's start:
// the whole cycles to each sample (elapsed - start), the cycles of its
// first interval shortened to those after the start, the fractions as
// they are (0 at the tail). A voice no write touches runs over the block's
// own timing, as the chunk-start render runs it.
//
// Filter and DC offset. The chip-wide registers are walked once per block
// and chip: each change of the filter's parameters becomes a new digital
// filter from the first sample that hears it (the filters run in pieces
// between such samples), each change of the volume a band-limited step of
// the DC offset at the write's instant on the direct bus.
#include "sid/precise/timed_writes.h"

#include <algorithm>
#include <cmath>

#include "c64/sid_registers.h"
#include "sid/precise/combined.h"
#include "sid/precise/engine_parts.h"
#include "sid/precise/voices.h"

namespace sid::precise {
namespace {

namespace reg = c64::sid_register;

/// The last slot a chip takes (mode and volume): the paddles, the
/// read-backs and the bytes beyond the chip's registers are not written.
constexpr uint8_t kLastTakenSlot = reg::kModeVolume;
/// Slots of the three voices' registers.
constexpr uint8_t kVoiceSlots = reg::kVoiceStride * reg::kVoiceCount;
/// The probe steps voices tied by sync by at most this many cycles at a
/// time, so that a voice's bit 23 rises at most once in a step (a rise
/// takes 2^23 / 65535 > 128 cycles at the highest frequency), as in a
/// sample's interval of the render.
constexpr uint32_t kCoupledProbeStep = 128;
/// The probe's longest step of free voices and envelopes.
constexpr uint32_t kFreeProbeStep = 1u << 30;
constexpr float kFractionUnit = 1.0f / 65536.0f;
constexpr uint8_t kTieBits = kSyncBit | kRingBit;

/// The parts of a chip that a write reaches.
struct ChipParts {
  ChipRegisters* registers = nullptr;
  std::array<Oscillator*, 3> oscillators{};
  std::array<Envelope*, 3> envelopes{};
  ChipModel model = ChipModel::kMos6581;
};

ChipParts engine_chip_parts(ChipState& chip, ChipRegisters& registers) {
  ChipParts parts;
  parts.registers = &registers;
  for (size_t v = 0; v < 3; ++v) {
    parts.oscillators[v] = &chip.voices[v].oscillator;
    parts.envelopes[v] = &chip.voices[v].envelope;
  }
  parts.model = chip.model;
  return parts;
}

/// A write as the chip takes it: the register, and the oscillator or
/// envelope fields of the voice it addresses (a voice whose waveform bits
/// are cleared holds its output; the test bit holds the accumulator and the
/// noise register at their start values). True when the write cleared the
/// voice's waveform bits.
bool take_write(const ChipParts& chip, uint8_t slot, uint8_t value) {
  ChipRegisters& r = *chip.registers;
  r[slot] = value;
  if (slot >= kVoiceSlots) return false;
  const auto v = static_cast<uint8_t>(slot / reg::kVoiceStride);
  const auto at = [&](uint8_t voice_register) { return r[reg::voice_slot(v, voice_register)]; };
  Oscillator& o = *chip.oscillators[v];
  Envelope& envelope = *chip.envelopes[v];
  switch (slot - reg::voice_slot(v, 0)) {
    case reg::kFrequencyLow:
    case reg::kFrequencyHigh:
      o.frequency = static_cast<uint16_t>(at(reg::kFrequencyLow) | (at(reg::kFrequencyHigh) << 8));
      return false;
    case reg::kPulseWidthLow:
    case reg::kPulseWidthHigh:
      o.pulse_width =
          static_cast<uint16_t>(at(reg::kPulseWidthLow) | ((at(reg::kPulseWidthHigh) & 0x0F) << 8));
      return false;
    case reg::kControl: {
      const bool holds = (value & kWaveformBits) == 0 && (o.control & kWaveformBits) != 0;
      if (holds) {
        const Oscillator& mod = *chip.oscillators[static_cast<size_t>(modulator_of(v))];
        o.held_output = chip_output(o, o.accumulator, mod.accumulator, chip.model);
      }
      o.control = value;
      if ((value & kTestBit) != 0) {
        o.accumulator = 0;
        o.noise = kNoiseStart;
      }
      set_envelope_registers(envelope, value, at(reg::kAttackDecay), at(reg::kSustainRelease),
                             false);
      return holds;
    }
    default:
      set_envelope_registers(envelope, o.control, at(reg::kAttackDecay), at(reg::kSustainRelease),
                             false);
      return false;
  }
}

/// A write's instant: whole cycles after the engine's instant 0.
uint64_t instant_of(const Engine& engine, uint64_t cycle) {
  return cycle > engine.cycle_origin ? cycle - engine.cycle_origin : 0;
}

bool taken_by_engine(const Engine& engine, uint8_t chip, uint8_t slot) {
  return chip < engine.config.chip_count && slot <= kLastTakenSlot;
}

/// A voice whose envelope rests at level 0: nothing but its own writes
/// makes it sound.
bool silent(const VoiceState& vs) {
  return vs.envelope.level == 0 && envelope_steady(vs.envelope);
}

/// The phase advance of a voice, worked out again only when its frequency
/// or test bit changes.
void cached_phase_rate(Engine& engine, size_t chip, size_t v, const Oscillator& o,
                       VoiceTrack& track) {
  PhaseRate& rate = engine.timed.rates[chip][v];
  const bool moving = o.frequency != 0 && (o.control & kTestBit) == 0;
  if (!rate.known || rate.frequency != o.frequency || rate.moving != moving) {
    phase_rate(engine, o, rate.delta, rate.inverse);
    rate.frequency = o.frequency;
    rate.moving = moving;
    rate.known = true;
  }
  track.delta = rate.delta;
  track.inverse_delta = rate.inverse;
}

// ---------------------------------------------------------------------------
// Writes at the chunk's start.

/// Takes the writes at the front of `writes` whose instant is at or before
/// the last rendered sample's cycle (all of them with `all`), as the
/// chunk-start render takes registers; returns how many were taken. A fresh
/// engine updates every chip, as its first chunk-start render would.
size_t take_start_writes(Engine& engine, std::span<const TimedWrite> writes, bool all) {
  const size_t chips = engine.config.chip_count;
  std::array<bool, kMaxChips> touched{};
  std::array<VoiceContributions, kMaxChips> before{};
  for (size_t k = 0; k < chips; ++k) {
    before[k] = voice_contributions(engine.chips[k]);
    touched[k] = engine.fresh;
  }
  size_t i = 0;
  for (; i < writes.size(); ++i) {
    const TimedWrite& w = writes[i];
    if (!all && instant_of(engine, w.cycle) > engine.cycles_rendered) break;
    if (!taken_by_engine(engine, w.chip, w.slot)) continue;
    ChipState& chip = engine.chips[w.chip];
    touched[w.chip] = true;
    if (take_write(engine_chip_parts(chip, chip.registers), w.slot, w.value)) {
      VoiceState& vs = chip.voices[w.slot / reg::kVoiceStride];
      vs.held_value = vs.value;
    }
  }
  for (size_t k = 0; k < chips; ++k) {
    if (touched[k]) finish_register_update(engine, k, before[k]);
  }
  return i;
}

// ---------------------------------------------------------------------------
// Segments of the voice passes.

/// What a walk through a block's writes renders: one voice, or the three
/// of a chip tied by sync or ring modulation.
struct Group {
  size_t chip = 0;
  /// Bit v: voice v.
  uint8_t voices = 0;
  bool tied = false;
  bool has(size_t v) const { return ((voices >> v) & 1u) != 0; }
};

/// Where a segment starts and how it ends.
struct Segment {
  /// The block's samples first .. end - 1.
  uint32_t first = 0;
  uint32_t end = 0;
  /// Its start: whole cycles after the block's reference (0: the block's
  /// start, from the state at the sample before it).
  uint32_t start = 0;
  /// Ends at a write of this instant (0: on the sample end - 1), which lies
  /// `tail_offset` samples before sample `end`.
  uint32_t tail = 0;
  float tail_offset = 0.0f;
};

/// Renders one segment of a group's voices; their state ends at the
/// segment's end. `drawn[v]` tells whether voice v was drawn (its value and
/// slope at the end are then the voice's).
void render_segment(Engine& engine, const Group& group, const BlockTiming& block,
                    const Segment& segment, std::array<bool, 3>& drawn,
                    const GainSchedule* schedule = nullptr) {
  const uint32_t real = segment.end - segment.first;
  const bool has_tail = segment.tail != 0;
  const uint32_t count = real + (has_tail ? 1 : 0);
  if (count == 0) return;
  ChipState& chip = engine.chips[group.chip];
  Scratch& s = engine.scratch;
  BlockTiming timing = block;
  if (segment.start != 0 || has_tail || segment.first != 0) {
    TimedScratch& ts = engine.timed;
    const uint32_t first = segment.first;
    uint32_t* elapsed = ts.elapsed.data() + first;
    uint8_t* cycles = ts.cycles.data() + first;
    uint32_t* fraction = ts.fraction.data() + first;
    for (uint32_t i = 0; i < real; ++i) {
      elapsed[i] = block.elapsed[first + i] - segment.start;
      cycles[i] = block.cycles[first + i];
      fraction[i] = block.fraction[first + i];
    }
    if (real != 0) cycles[0] = static_cast<uint8_t>(elapsed[0]);
    if (has_tail) {
      elapsed[real] = segment.tail - segment.start;
      cycles[real] = static_cast<uint8_t>(elapsed[real] - (real != 0 ? elapsed[real - 1] : 0));
      fraction[real] = 0;
    }
    timing.samples = count;
    timing.elapsed = elapsed;
    timing.cycles = cycles;
    timing.fraction = fraction;
  }

  std::array<VoiceTrack, 3> tracks{};
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    VoiceTrack& t = tracks[v];
    t.phase = s.phase[v].data() + segment.first;
    t.accumulator = s.accumulator[v].data() + segment.first;
    t.phase_before = chip.voices[v].phase;
    cached_phase_rate(engine, group.chip, v, chip.voices[v].oscillator, t);
  }
  if (group.tied) {
    const std::array<Oscillator, 3> oscillators{
        chip.voices[0].oscillator, chip.voices[1].oscillator, chip.voices[2].oscillator};
    coupled_phase_pass(timing, oscillators, tracks,
                       {s.reset[0].data() + segment.first, s.reset[1].data() + segment.first,
                        s.reset[2].data() + segment.first});
  } else {
    for (size_t v = 0; v < 3; ++v) {
      if (group.has(v)) free_phase_pass(timing, chip.voices[v].oscillator, tracks[v]);
    }
  }
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    drawn[v] = draw_voice(engine, group.chip, static_cast<int>(v), timing, tracks, segment.first,
                          has_tail ? real : kNoTail, segment.tail_offset, schedule);
  }
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    VoiceState& vs = chip.voices[v];
    vs.oscillator.accumulator = tracks[v].accumulator[count - 1];
    vs.phase = tracks[v].phase[count - 1];
  }
}

/// A write taken by a group's voices at its instant, their state being
/// there: the registers `regs` take it, and each voice's change of
/// contribution becomes a band-limited step and ramp at the write.
void take_group_write(Engine& engine, const Group& group, const BlockWrite& w, ChipRegisters& regs,
                      const std::array<bool, 3>& drawn) {
  ChipState& chip = engine.chips[group.chip];
  VoiceContributions before;
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    const VoiceState& vs = chip.voices[v];
    before.value[v] =
        drawn[v] ? WaveEnd{vs.value, vs.slope} : value_now(engine, chip, static_cast<int>(v));
    before.gain[v] = vs.gain;
  }
  if (take_write(engine_chip_parts(chip, regs), w.slot, w.value)) {
    VoiceState& vs = chip.voices[w.slot / reg::kVoiceStride];
    vs.held_value = before.value[w.slot / reg::kVoiceStride].value;
  }
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    VoiceState& vs = chip.voices[v];
    vs.phase = phase_now(vs.oscillator, 0);
    const bool muted = (engine.config.mute_mask & (1u << v)) != 0;
    if (vs.envelope.level != 0 && !muted) prepare_voice_tables(engine, chip, vs);
  }
  const BlepTables& blep = engine.blep;
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v)) continue;
    VoiceState& vs = chip.voices[v];
    const WaveEnd now = value_now(engine, chip, static_cast<int>(v));
    const std::array<float, 2> gain = voice_gains(engine, group.chip, static_cast<int>(v), regs);
    const float level = static_cast<float>(vs.envelope.level) * (1.0f / 255.0f);
    if (level != 0.0f) {
      for (size_t b = 0; b < 2; ++b) {
        const float step =
            level * (gain[b] * now.value - before.gain[v][b] * before.value[v].value);
        const float ramp =
            level * (gain[b] * now.slope - before.gain[v][b] * before.value[v].slope);
        if (step == 0.0f && ramp == 0.0f) continue;
        float* lane = voice_target(engine, group.chip, v, b) + w.sample;
        if (ramp != 0.0f) {
          add_step_and_ramp(blep, lane, w.before_sample, step, ramp);
        } else {
          add_correction(blep, blep.step.data(), lane, w.before_sample, step);
        }
      }
    }
    vs.value = now.value;
    vs.slope = now.slope;
    vs.gain = gain;
  }
}

/// True when a write changes something of the group's voices: a register
/// of one of them, or the gain of one that is not silent.
bool touches(const Engine& engine, const Group& group, const BlockWrite& w,
             const ChipRegisters& regs, const std::array<std::array<float, 2>, 3>& gains) {
  if (w.slot < kVoiceSlots) return group.has(w.slot / reg::kVoiceStride);
  if (w.slot != reg::kResonanceRouting && w.slot != reg::kModeVolume) return false;
  ChipRegisters after = regs;
  after[w.slot] = w.value;
  const ChipState& chip = engine.chips[group.chip];
  for (size_t v = 0; v < 3; ++v) {
    if (!group.has(v) || silent(chip.voices[v])) continue;
    if (voice_gains(engine, group.chip, static_cast<int>(v), after) != gains[v]) return true;
  }
  return false;
}

/// A group's voices over the block, cut at every write that touches them.
/// A single voice is not cut by the volume register: its gain changes
/// inside the segment (GainSchedule), the cheap path of volume samples
/// played over sounding voices.
void render_group(Engine& engine, const Group& group, const BlockTiming& timing,
                  std::span<const BlockWrite> writes, const ChipRegisters& start) {
  ChipState& chip = engine.chips[group.chip];
  TimedScratch& ts = engine.timed;
  ChipRegisters regs = start;
  std::array<bool, 3> drawn{};
  // The gains in effect, and the bus and the gain changes of a single
  // voice's segment.
  std::array<std::array<float, 2>, 3> gains{};
  for (size_t v = 0; v < 3; ++v) gains[v] = chip.voices[v].gain;
  const int single = group.tied ? -1 : (group.voices == 1 ? 0 : group.voices == 2 ? 1 : 2);
  size_t bus = single >= 0 ? voice_bus(engine, single, regs) : 0;
  ts.gain_changes.clear();
  Segment segment;
  const auto render = [&]() {
    GainSchedule schedule;
    schedule.bus = bus;
    schedule.changes = ts.gain_changes;
    if (ts.gain_splits.size() < ts.gain_changes.size())
      ts.gain_splits.resize(ts.gain_changes.size());
    schedule.splits = ts.gain_splits.data();
    schedule.steps = ts.level_steps.data();
    render_segment(engine, group, timing, segment, drawn, &schedule);
    if (single >= 0)
      chip.voices[static_cast<size_t>(single)].gain = gains[static_cast<size_t>(single)];
    ts.gain_changes.clear();
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    const BlockWrite& w = writes[i];
    if (w.chip != group.chip || regs[w.slot] == w.value) continue;
    if (single >= 0 && w.slot == reg::kModeVolume) {
      regs[w.slot] = w.value;
      const auto v = static_cast<size_t>(single);
      if (silent(chip.voices[v])) continue;
      const std::array<float, 2> gain = voice_gains(engine, group.chip, single, regs);
      if (gain == gains[v]) continue;
      gains[v] = gain;
      ts.gain_changes.push_back({w.sample - segment.first, w.instant - segment.start,
                                 w.before_sample, gain[bus], static_cast<uint32_t>(i)});
      continue;
    }
    if (!touches(engine, group, w, regs, gains)) {
      regs[w.slot] = w.value;
      continue;
    }
    segment.end = w.sample;
    segment.tail = w.instant;
    segment.tail_offset = w.before_sample;
    render();
    take_group_write(engine, group, w, regs, drawn);
    for (size_t v = 0; v < 3; ++v) gains[v] = chip.voices[v].gain;
    if (single >= 0) bus = voice_bus(engine, single, regs);
    drawn = {};
    segment.first = w.sample;
    segment.start = w.instant;
  }
  segment.end = timing.samples;
  segment.tail = 0;
  segment.tail_offset = 0.0f;
  render();
  // A silent voice was not cut: its gain follows the registers now.
  for (size_t v = 0; v < 3; ++v) {
    if (group.has(v))
      chip.voices[v].gain = voice_gains(engine, group.chip, static_cast<int>(v), regs);
  }
}

/// The chip-wide registers through the block: new filters from the samples
/// that hear their changes (into the scratch's list), the DC offset's steps
/// at the volume's writes (its changes per sample into the scratch), and
/// the chip's registers at the block's end. True when the DC offset moved.
bool take_chip_writes(Engine& engine, size_t chip_index, std::span<const BlockWrite> writes) {
  ChipState& chip = engine.chips[chip_index];
  TimedScratch& ts = engine.timed;
  ChipRegisters& regs = chip.registers;
  FilterSetting current{chip.cutoff, chip.resonance, chip.modes};
  bool designed = chip.filter_designed;
  bool offset_moved = false;
  const BlepTables& blep = engine.blep;
  for (size_t i = 0; i < writes.size(); ++i) {
    const BlockWrite& w = writes[i];
    if (w.chip != chip_index || regs[w.slot] == w.value) continue;
    regs[w.slot] = w.value;
    if (w.slot < reg::kCutoffLow) continue;
    const FilterSetting setting = filter_setting(regs);
    if (engine.config.filter && (!designed || setting != current)) {
      // From the bus slot of the sample that first hears the write (slot
      // m + H holds sample m), which may lie in the next block.
      const FilterRealisation filter = chip_filter(engine, chip.model, setting);
      const uint32_t slot = w.sample + engine.blep.half_width;
      if (!ts.filter_changes.empty() && ts.filter_changes.back().chip == chip_index &&
          ts.filter_changes.back().sample == slot) {
        ts.filter_changes.back().filter = filter;
      } else {
        ts.filter_changes.push_back({slot, static_cast<uint8_t>(chip_index), filter});
      }
      designed = true;
    }
    current = setting;
    if (w.slot != reg::kModeVolume) continue;
    const std::array<float, 2> offset = chip_offsets(engine, chip_index, regs);
    for (size_t c = 0; c < engine.lanes; ++c) {
      const float change = offset[c] - chip.offset[c];
      if (change == 0.0f) continue;
      ts.level_steps[i].step[0][c] += change;
      ts.level_steps[i].used = static_cast<uint8_t>(ts.level_steps[i].used | (1u << c));
      ts.offset_change[c][w.sample] += change;
      chip.offset[c] = offset[c];
      offset_moved = true;
    }
  }
  chip.cutoff = current.cutoff;
  chip.resonance = current.resonance;
  chip.modes = current.modes;
  chip.filter_designed = designed;
  // The level steps of the volume's writes, one correction per lane.
  for (size_t i = 0; i < writes.size(); ++i) {
    LevelStep& steps = ts.level_steps[i];
    if (steps.used == 0 || writes[i].chip != chip_index) continue;
    for (uint32_t entry = 0; entry < 4; ++entry) {
      if (((steps.used >> entry) & 1u) == 0) continue;
      const size_t b = entry >> 1;
      const size_t c = entry & 1;
      const float step = steps.step[b][c];
      const float ramp = steps.ramp[b][c];
      if (step == 0.0f && ramp == 0.0f) continue;
      if (b == 1) engine.filter_bus_used[chip_index] = true;
      float* lane = bus_lane(engine, chip_index, b, c) + writes[i].sample;
      const float d = writes[i].before_sample;
      if (ramp == 0.0f) {
        add_correction(blep, blep.step.data(), lane, d, step);
      } else {
        add_step_and_ramp(blep, lane, d, step, ramp);
      }
    }
    steps = {};
  }
  return offset_moved;
}

/// One chip's voices over the block with its writes; true when its DC
/// offset moved.
bool render_chip_block(Engine& engine, size_t chip_index, const BlockTiming& timing,
                       std::span<const BlockWrite> writes) {
  ChipState& chip = engine.chips[chip_index];
  bool any = false;
  bool tied = false;
  uint8_t written = 0;  // bit v: a write to voice v's registers
  for (size_t v = 0; v < 3; ++v) tied = tied || (chip.voices[v].oscillator.control & kTieBits) != 0;
  for (const BlockWrite& w : writes) {
    if (w.chip != chip_index) continue;
    any = true;
    if (w.slot >= kVoiceSlots) continue;
    written = static_cast<uint8_t>(written | (1u << (w.slot / reg::kVoiceStride)));
    if (w.slot % reg::kVoiceStride == reg::kControl && (w.value & kTieBits) != 0) tied = true;
  }
  if (!any) {
    render_chip_voices(engine, chip_index, timing);
    return false;
  }
  const ChipRegisters start = chip.registers;
  uint8_t resting = 0;  // bit v: voice v silent, nothing of its own written
  if (tied) {
    render_group(engine, {chip_index, 0x07, true}, timing, writes, start);
  } else {
    for (uint8_t v = 0; v < 3; ++v) {
      const Group group{chip_index, static_cast<uint8_t>(1u << v), false};
      if ((written & group.voices) == 0 && silent(chip.voices[v])) {
        // No write can cut it: its passes run over the whole block.
        std::array<bool, 3> drawn{};
        render_segment(engine, group, timing, {0, timing.samples, 0, 0, 0.0f}, drawn);
        resting = static_cast<uint8_t>(resting | group.voices);
        continue;
      }
      render_group(engine, group, timing, writes, start);
    }
  }
  mix_voice_lanes(engine, chip_index, timing.samples);
  settle_values(engine, chip);
  const bool offset_moved = take_chip_writes(engine, chip_index, writes);
  // The resting voices' gains follow the registers now.
  for (size_t v = 0; v < 3; ++v) {
    if ((resting >> v) & 1u)
      chip.voices[v].gain = voice_gains(engine, chip_index, static_cast<int>(v), chip.registers);
  }
  return offset_moved;
}

/// Runs the block's filters over its n final bus slots in pieces between
/// the slots at which a chip's filter changes; changes at later slots wait
/// for the next block.
void run_block_filters(Engine& engine, uint32_t n) {
  std::array<FilterLane, kMaxFilterLanes> filters{};
  const uint32_t count = active_filter_lanes(engine, filters);
  std::vector<FilterChange>& changes = engine.timed.filter_changes;
  if (changes.empty()) {
    run_filters(filters.data(), count, n);
    rest_filters(filters, count);
    return;
  }
  std::sort(changes.begin(), changes.end(), [](const FilterChange& a, const FilterChange& b) {
    return a.sample != b.sample ? a.sample < b.sample : a.chip < b.chip;
  });
  uint32_t from = 0;
  size_t next = 0;
  while (from < n) {
    const uint32_t until =
        next < changes.size() && changes[next].sample < n ? changes[next].sample : n;
    if (until > from) {
      std::array<FilterLane, kMaxFilterLanes> piece = filters;
      for (uint32_t j = 0; j < count; ++j) {
        piece[j].input += from;
        piece[j].output += from;
      }
      run_filters(piece.data(), count, until - from);
      from = until;
    }
    for (; next < changes.size() && changes[next].sample == until && until < n; ++next)
      engine.chips[changes[next].chip].filter = changes[next].filter;
  }
  // The rest, counted from the next block's first slot.
  changes.erase(changes.begin(), changes.begin() + static_cast<ptrdiff_t>(next));
  for (FilterChange& change : changes) change.sample -= n;
  rest_filters(filters, count);
}

/// The chips' DC offsets as naive values into the direct lanes, `level` at
/// the block's start and changing where the scratch says.
void fill_offsets(Engine& engine, uint32_t n, std::array<float, 2> level) {
  const uint32_t h = engine.blep.half_width;
  for (size_t c = 0; c < engine.lanes; ++c) {
    float* lane = engine.direct[c].data() + h;
    float* change = engine.timed.offset_change[c].data();
    float running = level[c];
    for (uint32_t m = 0; m < n; ++m) {
      running += change[m];
      change[m] = 0.0f;
      lane[m] += running;
    }
  }
}

TimedChunkResult render_timed(Engine& engine, const TimedChunkInput& input, void* out,
                              size_t sample_count, SampleFormat format) {
  FlushDenormals flush;
  TimedChunkResult result;
  if (engine.synthesis_rate == 0) return result;
  engine.probe.valid = false;
  const size_t frames = sample_count / engine.lanes;
  const size_t chips = engine.config.chip_count;
  const uint64_t end = chunk_end_cycle(engine, frames);
  const std::span<const TimedWrite> writes = input.writes;
  size_t taken = 0;
  while (taken < writes.size() && writes[taken].cycle < end) ++taken;
  result.writes_taken = taken;

  size_t next = take_start_writes(engine, writes.first(taken), input.writes_at_start);
  settle_if_fresh(engine);

  FourthVoiceCursor cursor = fourth_voice_cursor(engine, input.fourth_voice_steps, frames);
  TimedScratch& ts = engine.timed;
  const uint32_t block_frames = kBlockSamples / engine.oversampling;
  uint64_t previous = engine.cycles_rendered;
  size_t done = 0;
  while (done < frames) {
    const uint32_t out_frames =
        static_cast<uint32_t>(std::min<size_t>(block_frames, frames - done));
    const uint32_t n = out_frames * engine.oversampling;
    const uint64_t reference = engine.cycles_rendered;
    const BlockTiming timing = block_timing(engine, n);
    const uint32_t last = timing.elapsed[n - 1];

    // The block's writes: those its samples hear, each at the instant of
    // its cycle (one out of order at the instant of the one before).
    ts.writes.clear();
    uint32_t sample = 0;
    for (; next < taken; ++next) {
      const TimedWrite& w = writes[next];
      const uint64_t instant = std::max({instant_of(engine, w.cycle), previous, reference + 1});
      if (instant - reference > last) break;
      previous = instant;
      if (!taken_by_engine(engine, w.chip, w.slot)) continue;
      BlockWrite bw;
      bw.instant = static_cast<uint32_t>(instant - reference);
      while (timing.elapsed[sample] < bw.instant) ++sample;  // the instants ascend
      bw.sample = sample;
      const float cycles_before = static_cast<float>(timing.elapsed[bw.sample] - bw.instant) +
                                  static_cast<float>(timing.fraction[bw.sample]) * kFractionUnit;
      bw.before_sample = std::min(1.0f, cycles_before * timing.samples_per_cycle);
      bw.chip = w.chip;
      bw.slot = w.slot;
      bw.value = w.value;
      ts.writes.push_back(bw);
    }
    if (ts.level_steps.size() < ts.writes.size()) ts.level_steps.resize(ts.writes.size());

    const std::array<float, 2> offset = chip_offset_sum(engine);
    bool offset_moved = false;
    for (size_t k = 0; k < chips; ++k)
      offset_moved = render_chip_block(engine, k, timing, ts.writes) || offset_moved;
    run_block_filters(engine, n);
    if (offset_moved) {
      fill_offsets(engine, n, offset);
      render_fourth_voice(engine, cursor, n, {});
    } else {
      render_fourth_voice(engine, cursor, n, offset);
    }
    output_block(engine, out_frames, out, done, format);
    done += out_frames;
  }
  // Writes that no sample of the chunk hears (after its last sample, before
  // its end cycle) are taken at its end.
  take_start_writes(engine, writes.subspan(next, taken - next), true);
  result.read_backs = read_backs(engine);
  return result;
}

// ---------------------------------------------------------------------------
// The probe.

void restart_probe(Engine& engine) {
  ReadProbe& probe = engine.probe;
  probe.valid = true;
  probe.instant = engine.cycles_rendered;
  probe.writes_taken = 0;
  for (size_t k = 0; k < kMaxChips; ++k) {
    const ChipState& chip = engine.chips[k];
    probe.registers[k] = chip.registers;
    for (size_t v = 0; v < 3; ++v) {
      probe.oscillators[k][v] = chip.voices[v].oscillator;
      probe.envelopes[k][v] = chip.voices[v].envelope;
    }
  }
}

/// Brings the probe's chips `cycles` cycles forward, by the render's own
/// passes over one interval at a time.
void advance_probe(Engine& engine, uint64_t cycles) {
  ReadProbe& probe = engine.probe;
  probe.instant += cycles;
  for (size_t k = 0; k < engine.config.chip_count; ++k) {
    std::array<Oscillator, 3>& oscillators = probe.oscillators[k];
    std::array<Envelope, 3>& envelopes = probe.envelopes[k];
    bool synced = false;
    for (const Oscillator& o : oscillators) synced = synced || (o.control & kSyncBit) != 0;
    uint64_t left = cycles;
    while (left != 0) {
      const auto step = static_cast<uint32_t>(
          std::min<uint64_t>(left, synced ? kCoupledProbeStep : kFreeProbeStep));
      left -= step;
      uint32_t elapsed = step;
      uint8_t interval = static_cast<uint8_t>(synced ? step : 0);
      uint32_t fraction = 0;
      BlockTiming timing;
      timing.samples = 1;
      timing.elapsed = &elapsed;
      timing.cycles = &interval;
      timing.fraction = &fraction;
      if (synced) {
        std::array<VoiceTrack, 3> tracks{};
        std::array<uint32_t, 3> phase{};
        std::array<uint32_t, 3> accumulator{};
        std::array<uint8_t, 3> reset{};
        for (size_t v = 0; v < 3; ++v) {
          tracks[v].phase = &phase[v];
          tracks[v].accumulator = &accumulator[v];
        }
        coupled_phase_pass(timing, oscillators, tracks, {&reset[0], &reset[1], &reset[2]});
        for (size_t v = 0; v < 3; ++v) {
          oscillators[v].accumulator = accumulator[v];
          for (uint32_t c = tracks[v].noise_clocks; c != 0; --c)
            oscillators[v].noise = clock_noise(oscillators[v].noise);
        }
      } else {
        for (Oscillator& o : oscillators) advance_oscillator(o, step);
      }
      for (Envelope& envelope : envelopes) {
        float level = 0.0f;
        envelope_pass(timing, envelope, &level);
      }
    }
  }
}

}  // namespace

void setup_timed_writes(Engine& engine) {
  engine.cycles_rendered = 0;
  engine.frames_rendered = 0;
  engine.cycle_origin = 0;
  engine.probe = ReadProbe{};
  TimedScratch& ts = engine.timed;
  ts.writes.clear();
  // A write takes three cycles at the least.
  const size_t capacity = static_cast<size_t>(kBlockSamples) * (engine.cycles_whole + 1) / 3 + 2;
  ts.writes.reserve(capacity);
  ts.level_steps.assign(capacity, LevelStep{});
  ts.gain_changes.clear();
  ts.gain_changes.reserve(capacity);
  ts.gain_splits.assign(capacity, GainSplit{});
  ts.elapsed.assign(kBlockSamples, 0);
  ts.cycles.assign(kBlockSamples, 0);
  ts.fraction.assign(kBlockSamples, 0);
  ts.filter_changes.clear();
  ts.filter_changes.reserve(64);
  for (std::vector<float>& change : ts.offset_change) change.assign(kBlockSamples, 0.0f);
  for (auto& chip : ts.rates) chip = {};
}

void take_filter_changes(Engine& engine) {
  for (const FilterChange& change : engine.timed.filter_changes)
    engine.chips[change.chip].filter = change.filter;
  engine.timed.filter_changes.clear();
}

void set_cycle_origin(Engine& engine, uint64_t cycle) {
  engine.cycle_origin = cycle;
  engine.probe.valid = false;
}

uint64_t frame_start_cycle(const Engine& engine, uint64_t frame) {
  const uint64_t rate = engine.config.output_rate;
  const uint64_t clock = engine.config.clock_hz;
  if (rate == 0) return engine.cycle_origin;
  return engine.cycle_origin + (frame / rate) * clock + (frame % rate) * clock / rate;
}

uint64_t chunk_end_cycle(const Engine& engine, uint64_t frames) {
  return frame_start_cycle(engine, engine.frames_rendered + frames);
}

TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<int16_t> samples) {
  return render_timed(engine, input, samples.data(), samples.size(), SampleFormat::kS16);
}

TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<uint8_t> samples) {
  return render_timed(engine, input, samples.data(), samples.size(), SampleFormat::kU8);
}

TimedChunkResult render_timed_chunk(Engine& engine, const TimedChunkInput& input,
                                    std::span<float> samples) {
  return render_timed(engine, input, samples.data(), samples.size(), SampleFormat::kF32);
}

ReadBack read_back_at(Engine& engine, std::span<const TimedWrite> writes, uint8_t chip,
                      uint64_t cycle) {
  if (engine.synthesis_rate == 0 || chip >= engine.config.chip_count) return {};
  ReadProbe& probe = engine.probe;
  const uint64_t target = std::max(instant_of(engine, cycle), engine.cycles_rendered);
  if (!probe.valid || target < probe.instant || probe.writes_taken > writes.size())
    restart_probe(engine);
  for (; probe.writes_taken < writes.size(); ++probe.writes_taken) {
    const TimedWrite& w = writes[probe.writes_taken];
    // A write at the read's cycle or later is not seen; one before the
    // probe's instant (before the last render, or out of order) is taken
    // at that instant.
    if (w.cycle >= cycle) break;
    advance_probe(engine, std::max(instant_of(engine, w.cycle), probe.instant) - probe.instant);
    if (!taken_by_engine(engine, w.chip, w.slot)) continue;
    ChipParts parts;
    parts.registers = &probe.registers[w.chip];
    for (size_t v = 0; v < 3; ++v) {
      parts.oscillators[v] = &probe.oscillators[w.chip][v];
      parts.envelopes[v] = &probe.envelopes[w.chip][v];
    }
    parts.model = engine.chips[w.chip].model;
    take_write(parts, w.slot, w.value);
  }
  advance_probe(engine, target - probe.instant);
  const Oscillator& o = probe.oscillators[chip][2];
  const Oscillator& mod = probe.oscillators[chip][static_cast<size_t>(modulator_of(2))];
  ReadBack result;
  result.osc3 = static_cast<uint8_t>(
      chip_output(o, o.accumulator, mod.accumulator, engine.chips[chip].model) >> 4);
  result.env3 = probe.envelopes[chip][2].level;
  return result;
}

uint8_t read_register_at(Engine& engine, std::span<const TimedWrite> writes, uint8_t chip,
                         uint8_t slot, uint64_t cycle) {
  if (slot != reg::kOsc3 && slot != reg::kEnv3) return 0;
  const ReadBack back = read_back_at(engine, writes, chip, cycle);
  return slot == reg::kOsc3 ? back.osc3 : back.env3;
}

}  // namespace sid::precise
