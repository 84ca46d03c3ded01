// The precise engine: configuration, register updates at chunk starts, and
// the block loop that runs the voice passes, the filters, the DC offset and
// the fourth voice into the buses and the output stage out of them.
//
// Buses. Each bus lane is a float array whose slot i holds synthesis sample
// i - H of the current block (H: the correction half-width), so that a
// sample's correction, which reaches H samples back and H - 1 forward, fits
// at slots m .. m + 2H - 1 and its naive value goes to slot m + H. After a
// block of n samples, slots 0 .. n - 1 are final; slots n .. n + 2H - 1 move
// down to 0 .. 2H - 1 for the next block.
#include "sid/precise/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sid/precise/engine_parts.h"
#include "sid/precise/voices.h"

namespace sid::precise {
namespace {

namespace reg = c64::sid_register;

/// The chips' DC offset per unit of volume/15, as a fraction of the voice scale.
constexpr float kOffset6581 = 1.0f;
constexpr float kOffset8580 = 0.05f;
// The synthesis rate is the smallest whole multiple of the output rate that is not below this. An
// output of 48,000 Hz runs at 48,000 (factor 1), 22,050 Hz at 44,100 (factor 2) and 8,000 Hz at
// 48,000 (factor 6).
constexpr uint32_t kMinSynthesisRate = 44100;
constexpr float kSixteenth = 1.0f / 16.0f;

// A span shorter than the register file is accepted: the registers past its end read as 0.
uint8_t register_at(std::span<const uint8_t> registers, uint32_t index) {
  return index < registers.size() ? registers[index] : 0;
}

}  // namespace

// The 32-bit phase, 2^32 per period: the accumulator's 24 bits moved up by 8, plus the way
// travelled in the started cycle. `fraction` counts 1/65536 cycle, so frequency x fraction stays
// below 2^32 and the shift by 8 brings it to phase units. Frequency $1000 at fraction $8000 adds
// 524,288, which is 2048 accumulator steps, half a cycle's worth. With the test bit set the phase
// is 0, like the accumulator.
uint32_t phase_now(const Oscillator& o, uint32_t fraction) {
  if ((o.control & kTestBit) != 0) return 0;
  return (o.accumulator << 8) + ((static_cast<uint32_t>(o.frequency) * fraction) >> 8);
}

// The part of a cycle, in 1/65536, by which the last rendered sample lies past the last whole
// cycle. `remainder` counts in units of 1/synthesis_rate cycle and stays below the rate, so the
// result stays below 65536: at 48,000 Hz a remainder of 24,000 gives 32,767, about half a cycle.
uint32_t last_fraction(const Engine& engine) {
  return static_cast<uint32_t>((engine.remainder * engine.fraction_factor) >> 16);
}

namespace {

/// How a voice is drawn under its present registers.
struct VoiceDrawing {
  // The defaults draw a steady zero. `constant` is the value when the kind is kConstant,
  // `pulse_threshold` is the pulse width on the 32-bit phase scale, and `ring` makes draw_voice
  // hand the modulator's track to the waveform pass.
  WaveKind kind = WaveKind::kConstant;
  float constant = 0.0f;
  uint32_t pulse_threshold = 0;
  bool ring = false;
};

/// The keys of a voice's combined tables under its present registers: the
/// plain one, and the one with the triangle inverted when ring modulation
/// applies (`inverted_used`).
struct CombinedKeys {
  CombinedKey plain;
  CombinedKey inverted;
  bool inverted_used = false;
};

// Without ring modulation `inverted` keeps its default value, which is itself a comparable key, so
// callers must look at `inverted_used` before they compare or select by it.
CombinedKeys combined_keys(const ChipState& chip, const Oscillator& o) {
  CombinedKeys keys;
  keys.plain = combined_key(o.control, o.pulse_width, o.frequency, chip.model, false);
  keys.inverted_used = ring_modulates(o.control);
  if (keys.inverted_used)
    keys.inverted = combined_key(o.control, o.pulse_width, o.frequency, chip.model, true);
  return keys;
}

/// True when a voice whose registers combine triangle, sawtooth and pulse
/// has its tables selected for them.
bool combined_tables_ready(const ChipState& chip, const VoiceState& vs) {
  // Readiness is judged by comparing keys, so a register change that leaves shape, gate and band
  // as they were keeps the present tables in use.
  const CombinedKeys keys = combined_keys(chip, vs.oscillator);
  return combined_selected(vs.combined, 0, keys.plain) &&
         (!keys.inverted_used || combined_selected(vs.combined, 1, keys.inverted));
}

/// True when the voice is drawn from combined tables under its registers.
bool draws_from_tables(const Oscillator& o) {
  // With the test bit set or the frequency at 0 the accumulator stands still, and voice_drawing
  // takes one constant from chip_output instead, so no table has to be made for such a voice.
  return uses_combined_tables(o.control) && (o.control & kTestBit) == 0 && o.frequency != 0;
}

}  // namespace

// Makes sure that the tables voice_drawing will ask for are selected, and returns early when they
// already are, so it may be called for each block. The setup has to come before the selection,
// because the tables are built from the kernel response and the roots it prepares. Calling this
// before voice_drawing matters: without its tables a moving combined voice is sampled rather than
// read from band-limited tables.
void prepare_voice_tables(Engine& engine, const ChipState& chip, VoiceState& vs) {
  if (!draws_from_tables(vs.oscillator)) return;
  const CombinedKeys keys = combined_keys(chip, vs.oscillator);
  const bool plain = combined_selected(vs.combined, 0, keys.plain);
  const bool inverted = !keys.inverted_used || combined_selected(vs.combined, 1, keys.inverted);
  if (plain && inverted) return;
  setup_combined(engine.combined, engine.config.output_rate, engine.config.clock_hz);
  if (!plain) select_combined_table(engine.combined, vs.combined, 0, keys.plain);
  if (!inverted) select_combined_table(engine.combined, vs.combined, 1, keys.inverted);
}

namespace {

// Settles how a voice is drawn from its present registers, special cases first: no waveform, then
// the test bit, then a combination that stands still or lacks tables, then a pulse of width 0.
// Whatever passes these keeps the kind that wave_kind gave it. value_now and draw_voice both rely
// on this function, so that the value used for a step at an update is drawn the same way as the
// samples around it.
VoiceDrawing voice_drawing(const ChipState& chip, int v) {
  const VoiceState& vs = chip.voices[static_cast<size_t>(v)];
  const Oscillator& o = vs.oscillator;
  const uint8_t waves = o.control & kWaveformBits;
  const bool test = (o.control & kTestBit) != 0;
  const Oscillator& mod = chip.voices[static_cast<size_t>(modulator_of(v))].oscillator;
  VoiceDrawing drawing;
  if (waves == 0) {
    // With no waveform selected the voice stays at the value that apply_registers stored when the
    // waveform bits went to 0.
    drawing.constant = vs.held_value;
    return drawing;
  }
  drawing.kind = wave_kind(o.control);
  drawing.ring = ring_modulates(o.control) && drawing.kind != WaveKind::kNoise;
  // A ring-modulated triangle is left out here because it is not constant under the test bit: its
  // own accumulator rests at 0, but the modulator's bit 23 still inverts it.
  if (test && !(drawing.ring && drawing.kind == WaveKind::kTriangle)) {
    // The accumulator is held at 0 and the pulse is high.
    drawing.constant = centred_output(chip_output(o, 0, mod.accumulator, chip.model));
    if (drawing.kind == WaveKind::kNoise)
      drawing.constant = wave_value(WaveKind::kNoise, o, 0, 0, 0.0f, 0.0f, {}).value;
    drawing.kind = WaveKind::kConstant;
    drawing.ring = false;
    return drawing;
  }
  if (drawing.kind == WaveKind::kCombined &&
      !(o.frequency != 0 && combined_tables_ready(chip, vs))) {
    // A voice that does not move holds its value; one whose tables are not
    // built (it is silent: they are built when it sounds) is sampled.
    if (o.frequency == 0) {
      drawing.constant = centred_output(chip_output(o, o.accumulator, mod.accumulator, chip.model));
      drawing.kind = WaveKind::kConstant;
      drawing.ring = false;
    } else {
      drawing.kind = WaveKind::kSampled;
    }
    return drawing;
  }
  if (drawing.kind == WaveKind::kPulse) {
    // The 12-bit width moves to the top of the 32-bit phase: $800 becomes $80000000, half a
    // period. At width 0 no part of the period lies below the threshold, so the pulse is high
    // throughout and is drawn as the constant 1, with no edges to correct.
    drawing.pulse_threshold = static_cast<uint32_t>(o.pulse_width) << 20;
    if (drawing.pulse_threshold == 0) {
      drawing.kind = WaveKind::kConstant;
      drawing.constant = 1.0f;
    }
  }
  return drawing;
}

}  // namespace

// The phase advance per synthesis sample and its reciprocal. At a clock of 1,000,000 Hz and 50,000
// samples per second there are 20 cycles per sample, so frequency 4096 gives 256 x 4096 x 20 =
// 20,971,520, about 1/205 of a period. A voice that stands still gets 0 for both, which avoids the
// division by zero.
void phase_rate(const Engine& engine, const Oscillator& o, float& delta, float& inverse) {
  const double cycles =
      static_cast<double>(engine.config.clock_hz) / static_cast<double>(engine.synthesis_rate);
  const bool moving = o.frequency != 0 && (o.control & kTestBit) == 0;
  const double d = moving ? 256.0 * static_cast<double>(o.frequency) * cycles : 0.0;
  delta = static_cast<float>(d);
  inverse = moving ? static_cast<float>(1.0 / d) : 0.0f;
}

// Value and slope of a voice at its stored phase. The modulator's phase is read as well, so the
// phases of all three voices must be up to date before the first call.
WaveEnd value_now(const Engine& engine, const ChipState& chip, int v) {
  const VoiceState& vs = chip.voices[static_cast<size_t>(v)];
  const VoiceState& mod = chip.voices[static_cast<size_t>(modulator_of(v))];
  const VoiceDrawing drawing = voice_drawing(chip, v);
  float delta = 0.0f, inverse = 0.0f;
  phase_rate(engine, vs.oscillator, delta, inverse);
  return wave_value(drawing.kind, vs.oscillator, vs.phase, mod.phase, delta, drawing.constant,
                    {&vs.combined, chip.model});
}

void add_update_step(const Engine& engine, float* lane, float step, float ramp) {
  if (step != 0.0f) add_correction(engine.blep, engine.blep.step.data(), lane, 1.0f, step);
  if (ramp != 0.0f) add_correction(engine.blep, engine.blep.ramp.data(), lane, 1.0f, ramp);
}

// Bus 0 is shared: the chips all add to the same direct lanes, and `chip` is ignored. Bus 1 is the
// filter input, which is separate per chip because each chip has its own filter.
float* bus_lane(Engine& engine, size_t chip, size_t bus, size_t lane) {
  return bus == 0 ? engine.direct[lane].data() : engine.filter_bus[chip][lane].data();
}

// Where a voice's samples and corrections go. In mono that is the bus itself; in stereo it is a
// lane of the voice's own, drawn once and spread over both channels by mix_voice_lanes. Asking for
// a target also marks it as used, and those marks decide which lanes are mixed, filtered and
// shifted later, so ask only when something will be written.
float* voice_target(Engine& engine, size_t chip, size_t voice, size_t bus) {
  if (bus == 1) engine.filter_bus_used[chip] = true;
  if (engine.lanes == 1) return bus_lane(engine, chip, bus, 0);
  engine.voice_lane_used[chip][voice][bus] = true;
  return engine.voice_lanes[chip][voice][bus].data();
}

// The snapshot has to be taken before an update changes the registers: finish_register_update
// overwrites value, slope and gain, and needs the old ones to work out the size of each step.
VoiceContributions voice_contributions(const ChipState& chip) {
  VoiceContributions before;
  for (size_t v = 0; v < 3; ++v) {
    before.value[v] = {chip.voices[v].value, chip.voices[v].slope};
    before.gain[v] = chip.voices[v].gain;
  }
  return before;
}

// The cutoff has 11 bits, the low three from one register and the upper eight from the other: low
// $05 and high $40 give 5 + 512 = 517. The mask on the modes drops bit 7 of the mode/volume
// register, which voice_gains reads as the switch for voice 3.
FilterSetting filter_setting(const ChipRegisters& r) {
  FilterSetting setting;
  setting.cutoff = static_cast<uint16_t>((r[reg::kCutoffLow] & 0x07) | (r[reg::kCutoffHigh] << 3));
  setting.resonance = static_cast<uint8_t>(r[reg::kResonanceRouting] >> 4);
  setting.modes = static_cast<uint8_t>((r[reg::kModeVolume] >> 4) & 0x07);
  return setting;
}

// Designed for the synthesis rate, not the output rate, because the filter runs over the bus lanes
// before they are decimated.
FilterRealisation chip_filter(const Engine& engine, ChipModel model, const FilterSetting& setting) {
  const double fc = cutoff_frequency(model, setting.cutoff, engine.config.filter_curve);
  return realise_filter(design_filter(fc, filter_q(model, setting.resonance), setting.modes,
                                      static_cast<double>(engine.synthesis_rate)));
}

// With the filter switched off in the configuration the routing bits have no effect on the bus,
// and the voices go to the direct one.
size_t voice_bus(const Engine& engine, int v, const ChipRegisters& r) {
  const bool routed = ((r[reg::kResonanceRouting] >> v) & 1) != 0;
  return engine.config.filter && routed ? 1 : 0;
}

// The voice's gain into each bus; at most one of the two is nonzero, which lets draw_voice find
// the bus by testing gain[1]. In mono the voice's weight is folded in here, since its samples go
// straight to the bus. In stereo it must stay out, because mix_voice_lanes applies the two channel
// weights later.
std::array<float, 2> voice_gains(const Engine& engine, size_t chip_index, int v,
                                 const ChipRegisters& r) {
  const ChipState& chip = engine.chips[chip_index];
  const uint8_t routing = r[reg::kResonanceRouting] & 0x0F;
  const float volume = static_cast<float>(r[reg::kModeVolume] & 0x0F) / 15.0f;
  const bool voice3_off = (r[reg::kModeVolume] & 0x80) != 0;
  const bool routed = (routing & (1u << v)) != 0;
  const bool muted = (engine.config.mute_mask & (1u << v)) != 0;
  // The voice 3 switch takes the voice off the direct path only: when it is routed to the filter
  // it still sounds. The test uses the routing bit itself, so it holds even when the configuration
  // has the filter off.
  const bool silenced = muted || (v == 2 && voice3_off && !routed);
  const float base = silenced ? 0.0f : volume * chip.voice_scale;
  const size_t bus = voice_bus(engine, v, r);
  std::array<float, 2> gain{};
  gain[bus] =
      base * (engine.lanes == 1 ? engine.weights[chip_index][static_cast<size_t>(v)][0] : 1.0f);
  return gain;
}

// The chip's DC offset per channel, proportional to the volume: volume 15 gives the full offset
// and volume 0 none. Index 3 of the weights belongs to the chip's offset, after its three voices.
// In mono the second channel stays 0.
std::array<float, 2> chip_offsets(const Engine& engine, size_t chip_index, const ChipRegisters& r) {
  const ChipState& chip = engine.chips[chip_index];
  const float volume = static_cast<float>(r[reg::kModeVolume] & 0x0F) / 15.0f;
  const float offset_unit =
      (chip.model == ChipModel::kMos6581 ? kOffset6581 : kOffset8580) * chip.voice_scale * volume;
  std::array<float, 2> offset{};
  for (size_t c = 0; c < engine.lanes; ++c)
    offset[c] = offset_unit * engine.weights[chip_index][3][c];
  return offset;
}

// Brings everything derived from the registers up to date and turns the differences into
// band-limited steps. The caller must have stored the new registers and oscillator settings, and
// `before` must hold the contributions from before that. On a fresh engine the values are only
// stored: there is no earlier sound to step from.
void finish_register_update(Engine& engine, size_t chip_index, const VoiceContributions& before) {
  ChipState& chip = engine.chips[chip_index];
  const uint32_t fraction = last_fraction(engine);
  const bool fresh = engine.fresh;
  const ChipRegisters& r = chip.registers;

  // Filter, volume and routing.
  const FilterSetting setting = filter_setting(r);
  // A filter is designed again only when one of its three settings moved or none has been designed
  // yet, so repeated updates with the same registers don't pay for it.
  if (engine.config.filter &&
      (!chip.filter_designed || setting.cutoff != chip.cutoff ||
       setting.resonance != chip.resonance || setting.modes != chip.modes)) {
    chip.filter = chip_filter(engine, chip.model, setting);
    chip.filter_designed = true;
  }
  chip.cutoff = setting.cutoff;
  chip.resonance = setting.resonance;
  chip.modes = setting.modes;

  // New values and gains; each change of a voice's contribution is a
  // band-limited step (and slope change) right after the last sample. A
  // voice that sounds now needs its combined tables for its value; a silent
  // one gets them when it sounds, a muted one never.
  for (int v = 0; v < 3; ++v) {
    // This runs as a loop of its own because value_now, in the next loop, reads the phase of the
    // voice's modulator, and that may be a voice with a higher index. In a single loop the first
    // voice would see the third one's old phase.
    VoiceState& vs = chip.voices[static_cast<size_t>(v)];
    vs.phase = phase_now(vs.oscillator, fraction);
    const bool muted = (engine.config.mute_mask & (1u << v)) != 0;
    if (vs.envelope.level != 0 && !muted) prepare_voice_tables(engine, chip, vs);
  }
  for (int v = 0; v < 3; ++v) {
    VoiceState& vs = chip.voices[static_cast<size_t>(v)];
    const size_t sv = static_cast<size_t>(v);
    const WaveEnd now = value_now(engine, chip, v);
    const std::array<float, 2> gain = voice_gains(engine, chip_index, v, r);
    const float level = static_cast<float>(vs.envelope.level) * (1.0f / 255.0f);
    if (!fresh && level != 0.0f) {
      // Both buses are compared, so a change of routing needs no special case. A voice moved from
      // direct to filtered gives a step of -level x old gain x old value on bus 0 and +level x new
      // gain x new value on bus 1.
      for (size_t b = 0; b < 2; ++b) {
        const float step =
            level * (gain[b] * now.value - before.gain[sv][b] * before.value[sv].value);
        const float ramp =
            level * (gain[b] * now.slope - before.gain[sv][b] * before.value[sv].slope);
        // The test comes before voice_target because that call marks the lane as used, and an
        // unchanged bus would then be mixed or filtered for nothing.
        if (step != 0.0f || ramp != 0.0f) {
          add_update_step(engine, voice_target(engine, chip_index, sv, b), step, ramp);
        }
      }
    }
    vs.value = now.value;
    vs.slope = now.slope;
    vs.gain = gain;
  }

  // The chip's DC offset follows the volume.
  const std::array<float, 2> offset = chip_offsets(engine, chip_index, r);
  for (size_t c = 0; c < engine.lanes; ++c) {
    // The offset goes to the direct bus and is not filtered. It has no slope, hence the ramp of 0.
    if (!fresh) add_update_step(engine, engine.direct[c].data(), offset[c] - chip.offset[c], 0.0f);
    chip.offset[c] = offset[c];
  }
}

namespace {

/// Takes one chip's registers at the chunk's start.
void apply_registers(Engine& engine, size_t chip_index, const ChipInput& input) {
  ChipState& chip = engine.chips[chip_index];
  const std::span<const uint8_t> regs = input.registers;

  // What each voice contributed at the last sample, before the update.
  const VoiceContributions before = voice_contributions(chip);

  for (uint32_t i = 0; i < kRegisterCount; ++i) chip.registers[i] = register_at(regs, i);
  const std::array<uint8_t, kRegisterCount>& r = chip.registers;
  for (int v = 0; v < 3; ++v) {
    VoiceState& vs = chip.voices[static_cast<size_t>(v)];
    Oscillator& o = vs.oscillator;
    const auto slot = [v](uint8_t voice_register) {
      return reg::voice_slot(static_cast<uint8_t>(v), voice_register);
    };
    const uint8_t control = r[slot(reg::kControl)];
    // When the last waveform bit goes off, the voice's output is frozen. This has to happen before
    // o.control is overwritten, because chip_output needs the old waveform bits. Later updates
    // without a waveform don't enter here, so the first held value stays. `held_output` is the
    // chip's 12-bit value and `held_value` the one the voice was drawn at.
    if ((control & kWaveformBits) == 0 && (o.control & kWaveformBits) != 0) {
      const Oscillator& mod = chip.voices[static_cast<size_t>(modulator_of(v))].oscillator;
      o.held_output = chip_output(o, o.accumulator, mod.accumulator, chip.model);
      vs.held_value = vs.value;
    }
    o.frequency =
        static_cast<uint16_t>(r[slot(reg::kFrequencyLow)] | (r[slot(reg::kFrequencyHigh)] << 8));
    o.pulse_width = static_cast<uint16_t>(r[slot(reg::kPulseWidthLow)] |
                                          ((r[slot(reg::kPulseWidthHigh)] & 0x0F) << 8));
    o.control = control;
    if ((control & kTestBit) != 0) {
      // Held at their start values while the bit stays set.
      o.accumulator = 0;
      o.noise = kNoiseStart;
    }
    set_envelope_registers(vs.envelope, control, r[slot(reg::kAttackDecay)],
                           r[slot(reg::kSustainRelease)],
                           input.gate_off_seen[static_cast<size_t>(v)]);
  }
  finish_register_update(engine, chip_index, before);
}

}  // namespace

// Spreads the clock's cycles over the samples in whole numbers without drift. At 1,000,000 Hz and
// 48,000 samples per second there are 20 cycles per sample and 40,000 left over: the first sample,
// starting from remainder 0, takes 20, the second reaches 80,000, takes 21 and keeps 32,000. The
// call moves the engine's time on, so it must be made once per stretch of samples. The result
// points into the scratch buffers and lasts until the next call.
BlockTiming block_timing(Engine& engine, uint32_t n) {
  Scratch& s = engine.scratch;
  const uint32_t rate = engine.synthesis_rate;
  const uint32_t whole = engine.cycles_whole;
  const uint32_t carry_step = engine.cycles_remainder;
  uint32_t remainder = engine.remainder;
  uint32_t elapsed = 0;
  for (uint32_t m = 0; m < n; ++m) {
    remainder += carry_step;
    uint32_t c = whole;
    if (remainder >= rate) {
      remainder -= rate;
      ++c;
    }
    elapsed += c;
    s.elapsed[m] = elapsed;
    // One byte is enough: the configured limits of 4,000,000 Hz for the clock and 44,100 for the
    // synthesis rate give at most 91 cycles per sample.
    s.cycles[m] = static_cast<uint8_t>(c);
    s.fraction[m] = static_cast<uint32_t>((remainder * engine.fraction_factor) >> 16);
  }
  engine.remainder = remainder;
  engine.cycles_rendered += elapsed;
  BlockTiming timing;
  timing.samples = n;
  timing.elapsed = s.elapsed.data();
  timing.cycles = s.cycles.data();
  timing.fraction = s.fraction.data();
  timing.samples_per_cycle = engine.samples_per_cycle;
  return timing;
}

namespace {

/// The changes of a schedule into the pass: each change's step and ramp at
/// its instant (the voice's value there from its track), the split of its
/// interval's events, and the gain folded into the level of every sample.
/// `level` holds the envelope's levels; on return level x gain.
void apply_gain_schedule(const Engine& engine, size_t chip_index, int v, const BlockTiming& timing,
                         const VoiceTrack& track, const VoiceDrawing& drawing,
                         const GainSchedule& schedule, float* level) {
  const ChipState& chip = engine.chips[chip_index];
  const VoiceState& vs = chip.voices[static_cast<size_t>(v)];
  const std::array<float, 2>& weights = engine.weights[chip_index][static_cast<size_t>(v)];
  // The noise register is clocked on a copy, so that finding the values at the changes leaves the
  // voice's real register where the waveform pass and draw_voice expect it.
  Oscillator view = vs.oscillator;
  const bool noise = drawing.kind == WaveKind::kNoise || drawing.kind == WaveKind::kSampled;
  const bool test = (view.control & kTestBit) != 0;
  const uint64_t f = view.frequency;
  // `clocked` and `gain` carry over from one change to the next, so the schedule has to be in
  // order of time: the noise register can be moved on but not back.
  uint32_t clocked = 0;
  float gain = vs.gain[schedule.bus];
  for (size_t i = 0; i < schedule.changes.size(); ++i) {
    const GainChange& change = schedule.changes[i];
    const uint32_t m = change.sample;
    // The accumulator at the change: the one at the sample before it, moved
    // on by the cycles between (the segment's voices are not synced).
    const uint32_t previous_elapsed = m != 0 ? timing.elapsed[m - 1] : 0;
    const uint32_t previous = m != 0 ? track.accumulator[m - 1] : track.accumulator_before;
    const uint32_t accumulator =
        test ? 0u
             : static_cast<uint32_t>((previous + f * (change.instant - previous_elapsed)) &
                                     kAccumulatorMask);
    // Noise moves on when bit 19 of the accumulator rises. The rises are counted from the start of
    // the stretch up to this change, and the copy takes just the clocks it has not had yet: if an
    // earlier change stood at 3 rises and this one stands at 5, it is clocked twice.
    if (noise && !test) {
      const uint64_t from = track.accumulator_before;
      const uint32_t rises = bit19_rises(from, from + f * change.instant);
      for (; clocked < rises; ++clocked) view.noise = clock_noise(view.noise);
    }
    const WaveEnd value = wave_value(drawing.kind, view, accumulator << 8, 0, track.delta,
                                     drawing.constant, {&vs.combined, chip.model});
    // The size of the jump: the envelope level at the change's sample times the change of gain. It
    // needs `level` without any gain in it, which is why the gains are multiplied in by a separate
    // loop at the end.
    const float amount = level[m] * (change.gain - gain);
    LevelStep& steps = schedule.steps[change.write];
    // The steps are gathered per write, so that voices changed by the same write share one
    // correction. `used` has two bits per bus, one per channel: mono sets bit 0 or bit 2, stereo
    // bits 0 and 1 or bits 2 and 3. In stereo the channel weights go in here, because these steps
    // bypass the voice lanes and mix_voice_lanes.
    if (engine.lanes == 1) {
      steps.step[schedule.bus][0] += amount * value.value;
      steps.ramp[schedule.bus][0] += amount * value.slope;
      steps.used = static_cast<uint8_t>(steps.used | (1u << (2 * schedule.bus)));
    } else {
      for (size_t c = 0; c < 2; ++c) {
        steps.step[schedule.bus][c] += amount * value.value * weights[c];
        steps.ramp[schedule.bus][c] += amount * value.slope * weights[c];
      }
      steps.used = static_cast<uint8_t>(steps.used | (3u << (2 * schedule.bus)));
    }
    // The split keeps the level with the gain from before this change, so it has to be stored
    // before `gain` is moved on.
    schedule.splits[i] = {m, change.before_sample, level[m] * gain};
    gain = change.gain;
  }
  // Second pass, from the starting gain again. A change counts from its own sample on: with 0.2
  // changing to 0.6 at sample 5, samples 0 to 4 are scaled by 0.2 and sample 5 and later by 0.6.
  // Of several changes at one sample the last one holds.
  gain = vs.gain[schedule.bus];
  size_t next = 0;
  for (uint32_t m = 0; m < timing.samples; ++m) {
    for (; next < schedule.changes.size() && schedule.changes[next].sample == m; ++next)
      gain = schedule.changes[next].gain;
    level[m] *= gain;
  }
}

}  // namespace

bool draw_voice(Engine& engine, size_t chip_index, int v, const BlockTiming& timing,
                const std::array<VoiceTrack, 3>& tracks, uint32_t first_sample, uint32_t tail,
                float tail_offset, const GainSchedule* schedule) {
  // Draws one voice over a stretch of samples and moves its envelope and noise on; `first_sample`
  // offsets both the lane and the level buffer, so a block can be drawn in pieces. It returns
  // whether anything was written. The tracks of all three voices must be complete before the call,
  // since ring modulation reads the modulator's.
  ChipState& chip = engine.chips[chip_index];
  Scratch& s = engine.scratch;
  const size_t sv = static_cast<size_t>(v);
  VoiceState& vs = chip.voices[sv];
  const VoiceTrack& track = tracks[sv];
  float* const level = s.level[sv].data() + first_sample;
  // The envelope pass runs for a voice without gain too: its level has to keep moving so that it
  // is right when the voice is heard again or env3 is read.
  const bool sounding = envelope_pass(timing, vs.envelope, level);
  const bool scheduled = schedule != nullptr && !schedule->changes.empty();
  const size_t bus = scheduled ? schedule->bus : (vs.gain[1] != 0.0f ? 1 : 0);
  bool gained = vs.gain[bus] != 0.0f;
  // A voice that starts the stretch without gain is still drawn if a later change in the schedule
  // gives it some.
  if (scheduled) {
    for (const GainChange& change : schedule->changes) gained = gained || change.gain != 0.0f;
  }
  const bool drawn = sounding && gained;
  if (drawn) prepare_voice_tables(engine, chip, vs);
  const VoiceDrawing drawing = voice_drawing(chip, v);
  float* const lane = drawn ? voice_target(engine, chip_index, sv, bus) + first_sample : nullptr;
  GainSplits splits;
  if (drawn && scheduled) {
    apply_gain_schedule(engine, chip_index, v, timing, track, drawing, *schedule, level);
    splits = {schedule->splits, schedule->splits + schedule->changes.size()};
  }
  float tail_level = 0.0f;
  // This follows apply_gain_schedule so that the saved level already includes the gain. The saved
  // level goes to the job separately, for the correction work that still concerns the tail.
  if (tail != kNoTail) {
    // The tail is the write's instant, not a sample: no naive value there.
    tail_level = level[tail];
    level[tail] = 0.0f;
  }
  if (drawn) {
    WaveJob job;
    job.kind = drawing.kind;
    job.blep = &engine.blep;
    job.lane = lane;
    // With a schedule the gain is already in `level`, so applying it here as well would count it
    // twice.
    job.gain = scheduled ? 1.0f : vs.gain[bus];
    job.level = level;
    job.own = &track;
    job.ring = drawing.ring ? &tracks[static_cast<size_t>(modulator_of(v))] : nullptr;
    job.pulse_threshold = drawing.pulse_threshold;
    job.constant = drawing.constant;
    job.oscillator = &vs.oscillator;
    job.combined = &vs.combined;
    job.model = chip.model;
    job.tail = tail;
    job.tail_offset = tail_offset;
    job.tail_level = tail_level;
    job.splits = scheduled ? &splits : nullptr;
    const uint32_t noise_before = vs.oscillator.noise;
    const WaveEnd end = waveform_pass(timing, job);
    // For kinds other than noise, the register is put back and clocked by the count from the phase
    // pass, so it ends in the same state whatever the waveform pass did with it. The noise kind
    // keeps the register as the pass left it.
    if (drawing.kind != WaveKind::kNoise) {
      vs.oscillator.noise = noise_before;
      for (uint32_t k = track.noise_clocks; k != 0; --k)
        vs.oscillator.noise = clock_noise(vs.oscillator.noise);
    }
    vs.value = end.value;
    vs.slope = end.slope;
  } else {
    // An undrawn voice still clocks its noise register, so that switching noise on, or reading it
    // back, finds the state it would have had if drawn.
    for (uint32_t k = track.noise_clocks; k != 0; --k)
      vs.oscillator.noise = clock_noise(vs.oscillator.noise);
  }
  return drawn;
}

// Adds the first n slots of each used voice lane to both channels and clears them. The slots from
// n on hold corrections that reach into the next block and stay in the voice lane until
// output_block shifts them down. This has to run before the filters, because it fills their input,
// and it marks that input as used.
void mix_voice_lanes(Engine& engine, size_t chip_index, uint32_t n) {
  if (engine.lanes != 2) return;
  // Each voice's lanes into both channels of their buses.
  for (size_t v = 0; v < 3; ++v) {
    for (size_t b = 0; b < 2; ++b) {
      if (!engine.voice_lane_used[chip_index][v][b]) continue;
      float* lane = engine.voice_lanes[chip_index][v][b].data();
      const float w0 = engine.weights[chip_index][v][0];
      const float w1 = engine.weights[chip_index][v][1];
      float* left = bus_lane(engine, chip_index, b, 0);
      float* right = bus_lane(engine, chip_index, b, 1);
      if (b == 1) engine.filter_bus_used[chip_index] = true;
      for (uint32_t i = 0; i < n; ++i) {
        left[i] += w0 * lane[i];
        right[i] += w1 * lane[i];
        lane[i] = 0.0f;
      }
    }
  }
}

// draw_voice leaves value and slope alone for a voice it does not draw, yet the next register
// update needs them to measure its steps from. They are worked out here from the phase at the
// block's end, so this must follow the write-back of the phases.
void settle_values(const Engine& engine, ChipState& chip) {
  for (int v = 0; v < 3; ++v) {
    VoiceState& vs = chip.voices[static_cast<size_t>(v)];
    const bool sounding = vs.envelope.level != 0;
    const size_t bus = vs.gain[1] != 0.0f ? 1 : 0;
    if (!(sounding && vs.gain[bus] != 0.0f)) {
      const WaveEnd now = value_now(engine, chip, v);
      vs.value = now.value;
      vs.slope = now.slope;
    }
  }
}

// One chip's block in three stages: the phases of all voices, the drawing, and the write-back of
// the oscillators. The order matters: drawing starts from the oscillators as they stood at the
// block's start, and a ring-modulated voice needs its modulator's finished track.
void render_chip_voices(Engine& engine, size_t chip_index, const BlockTiming& timing) {
  ChipState& chip = engine.chips[chip_index];
  Scratch& s = engine.scratch;
  const uint32_t n = timing.samples;
  std::array<VoiceTrack, 3> tracks{};
  bool coupled = false;
  for (size_t v = 0; v < 3; ++v) {
    VoiceTrack& t = tracks[v];
    t.phase = s.phase[v].data();
    t.accumulator = s.accumulator[v].data();
    t.phase_before = chip.voices[v].phase;
    phase_rate(engine, chip.voices[v].oscillator, t.delta, t.inverse_delta);
    coupled = coupled || (chip.voices[v].oscillator.control & kSyncBit) != 0;
  }
  // One voice with the sync bit is enough to send all three through the coupled pass, since a
  // synced voice is reset by another one's accumulator. Without sync the voices are independent
  // and take the simpler pass.
  if (coupled) {
    const std::array<Oscillator, 3> oscillators{
        chip.voices[0].oscillator, chip.voices[1].oscillator, chip.voices[2].oscillator};
    coupled_phase_pass(timing, oscillators, tracks,
                       {s.reset[0].data(), s.reset[1].data(), s.reset[2].data()});
  } else {
    for (size_t v = 0; v < 3; ++v) free_phase_pass(timing, chip.voices[v].oscillator, tracks[v]);
  }

  for (int v = 0; v < 3; ++v) draw_voice(engine, chip_index, v, timing, tracks, 0, kNoTail, 0.0f);
  mix_voice_lanes(engine, chip_index, n);
  for (size_t v = 0; v < 3; ++v) {
    VoiceState& vs = chip.voices[v];
    // An empty block has no last sample; n - 1 would wrap round and index far outside the tracks.
    if (n != 0) {
      vs.oscillator.accumulator = tracks[v].accumulator[n - 1];
      vs.phase = tracks[v].phase[n - 1];
    }
  }
  // Values of voices not drawn in this block (for the next update).
  settle_values(engine, chip);
}

// Adds the fourth voice and the chips' DC offsets to the direct lanes as runs of constant value
// between steps, with a band-limited correction at each jump. Event times count 1/65536 of a
// synthesis sample from the chunk's start, and the cursor carries its place from block to block.
void render_fourth_voice(Engine& engine, FourthVoiceCursor& cursor, uint32_t n,
                         std::array<float, 2> offset) {
  const uint32_t h = engine.blep.half_width;
  uint32_t filled = 0;
  auto fill = [&](uint32_t until) {
    for (size_t c = 0; c < engine.lanes; ++c) {
      const float value = engine.fourth_value * engine.fourth_weights[c] + offset[c];
      if (value == 0.0f) continue;
      // Naive values lie H slots into the lane, whereas the corrections below start at slot
      // `local` itself, as the bus layout requires.
      float* lane = engine.direct[c].data() + h;
      for (uint32_t i = filled; i < until; ++i) lane[i] += value;
    }
    filled = until;
  };
  uint64_t time = 0;
  float value = 0.0f;
  while (!cursor.muted && cursor.peek(time, value)) {
    // Rounded up: a step at time 163,840 (2.5 samples) first shows at sample 3, and d below
    // becomes 0.5, the distance from the step to that sample. A step exactly on a sample has d =
    // 0.
    const uint64_t sample = (time + 0xFFFF) >> 16;  // the first sample with the new value
    // That sample lies in a later block; in the chunk's last block it may be
    // the next chunk's first, whose correction window is still in the lanes.
    const uint64_t block_end = cursor.block_start + n;
    if (sample > block_end || (sample == block_end && block_end != cursor.chunk_samples)) break;
    cursor.advance(time);
    const uint32_t local = static_cast<uint32_t>(sample - cursor.block_start);
    // The run up to the step is filled with the old value, so this has to come before fourth_value
    // changes.
    fill(local);
    const float jump = value - engine.fourth_value;
    engine.fourth_value = value;
    if (jump == 0.0f) continue;
    const float d = static_cast<float>((sample << 16) - time) * (1.0f / 65536.0f);
    for (size_t c = 0; c < engine.lanes; ++c) {
      add_correction(engine.blep, engine.blep.step.data(), engine.direct[c].data() + local, d,
                     jump * engine.fourth_weights[c]);
    }
  }
  fill(n);
  cursor.block_start += n;
}

namespace {

/// Moves a lane's pending slots n .. n + keep - 1 down to 0 .. keep - 1;
/// slots 0 .. n - 1 have been cleared by their reader.
void shift_lane(std::vector<float>& lane, uint32_t n, uint32_t keep) {
  // memmove, because the two ranges overlap when n is below `keep`. The fill clears the source
  // slots that the move did not overwrite: with n = 4 and keep = 6, slots 4 to 9 go to 0 to 5 and
  // slots 6 to 9 are cleared; with n = 10, slots 10 to 15 are cleared and 6 to 9 are zero already.
  std::memmove(lane.data(), lane.data() + n, keep * sizeof(float));
  std::fill(lane.begin() + std::max(n, keep), lane.begin() + n + keep, 0.0f);
}

bool pending(const std::vector<float>& lane, uint32_t keep) {
  return std::any_of(lane.begin(), lane.begin() + keep, [](float x) { return x != 0.0f; });
}

}  // namespace

ReadBacks read_backs(const Engine& engine) {
  ReadBacks result{};
  for (size_t k = 0; k < engine.config.chip_count; ++k) {
    const ChipState& chip = engine.chips[k];
    const Oscillator& o = chip.voices[2].oscillator;
    const Oscillator& mod = chip.voices[static_cast<size_t>(modulator_of(2))].oscillator;
    // The upper 8 of the output's 12 bits: $ABC reads as $AB.
    result[k].osc3 =
        static_cast<uint8_t>(chip_output(o, o.accumulator, mod.accumulator, chip.model) >> 4);
    result[k].env3 = chip.voices[2].envelope.level;
  }
  return result;
}

// Runs after the first registers are taken, since they set the offsets. The first H slots stand
// for samples before the start; filled with the offset, and with the output stage settled at the
// same level, they let the sound begin without a thump. `fresh` is cleared last, and from then on
// updates produce steps.
void settle_if_fresh(Engine& engine) {
  if (!engine.fresh) return;
  // Settle: the DC offsets have always been there.
  std::array<float, 2> level{};
  for (size_t k = 0; k < engine.config.chip_count; ++k) {
    for (size_t c = 0; c < engine.lanes; ++c) level[c] += engine.chips[k].offset[c];
  }
  for (size_t c = 0; c < engine.lanes; ++c) {
    std::fill_n(engine.direct[c].begin(), engine.blep.half_width, level[c]);
  }
  settle_output_stage(engine.output, level);
  engine.fresh = false;
}

FourthVoiceCursor fourth_voice_cursor(const Engine& engine, std::span<const FourthVoiceStep> steps,
                                      size_t chunk_frames) {
  FourthVoiceCursor cursor;
  cursor.steps = steps;
  cursor.oversampling = engine.oversampling;
  // Counted in synthesis samples, the unit of the cursor's block positions, so that
  // render_fourth_voice can recognise the chunk's end.
  cursor.chunk_samples = static_cast<uint64_t>(chunk_frames) * engine.oversampling;
  cursor.muted = (engine.config.mute_mask & 0x08) != 0;
  cursor.scale = engine.chips[0].voice_scale / kFourthVoiceFullScale;
  return cursor;
}

// Collects the filters that have work to do: those with input on their bus and those whose state
// has not died away, so that a resonance rings on after its voices stop. Both channels of a chip
// are taken together. The filter output is added to the direct lanes.
uint32_t active_filter_lanes(Engine& engine, std::array<FilterLane, kMaxFilterLanes>& filters) {
  uint32_t filter_count = 0;
  if (!engine.config.filter) return 0;
  for (size_t k = 0; k < engine.config.chip_count; ++k) {
    ChipState& chip = engine.chips[k];
    bool active = engine.filter_bus_used[k];
    for (size_t c = 0; c < engine.lanes; ++c) {
      const FilterState& st = chip.filter_state[c];
      active = active || st.u != 0.0 || st.v != 0.0;
    }
    if (!active) continue;
    for (size_t c = 0; c < engine.lanes; ++c) {
      filters[filter_count++] = {&chip.filter, &chip.filter_state[c],
                                 engine.filter_bus[k][c].data(), engine.direct[c].data()};
    }
  }
  return filter_count;
}

void rest_filters(const std::array<FilterLane, kMaxFilterLanes>& filters, uint32_t filter_count) {
  for (uint32_t j = 0; j < filter_count; ++j) {
    // A silent filter comes to rest exactly.
    FilterState& st = *filters[j].state;
    // A decaying state would stay nonzero for a long time and keep its chip in
    // active_filter_lanes. Set to exactly 0, it lets the filter be left out until there is input
    // again.
    if (std::abs(st.u) + std::abs(st.v) < 1e-12) st = {};
  }
}

void output_block(Engine& engine, uint32_t out_frames, void* out, size_t done_frames,
                  SampleFormat format) {
  const uint32_t lanes = engine.lanes;
  const uint32_t n = out_frames * engine.oversampling;
  const uint32_t h = engine.blep.half_width;
  // Decimate the final slots and run the output stage.
  std::array<float*, 2> mix{engine.direct[0].data(), engine.direct[1].data()};
  // Taking every oversampling-th slot needs no further low-pass here, because the correction
  // tables were built from the kernel for the output rate. The lane is cleared by hand since the
  // output stage reads the decimated copy instead, and shift_lane expects the finished slots to be
  // zero.
  if (engine.oversampling > 1) {
    for (size_t c = 0; c < lanes; ++c) {
      float* lane = engine.direct[c].data();
      float* decimated = engine.scratch.mix[c].data();
      for (uint32_t j = 0; j < out_frames; ++j)
        decimated[j] = lane[static_cast<size_t>(j) * engine.oversampling];
      std::fill_n(lane, n, 0.0f);
      mix[c] = decimated;
    }
  }
  void* target = nullptr;
  // Samples are interleaved, so the position counts frames times channels: 100 stereo frames done
  // means starting at element 200. The switch applies it in the element type of the format.
  const size_t written = done_frames * lanes;
  switch (format) {
    case SampleFormat::kS16: target = static_cast<int16_t*>(out) + written; break;
    case SampleFormat::kU8: target = static_cast<uint8_t*>(out) + written; break;
    case SampleFormat::kF32: target = static_cast<float*>(out) + written; break;
  }
  run_output_stage(engine.output, mix.data(), out_frames, target, format);

  for (size_t c = 0; c < lanes; ++c) shift_lane(engine.direct[c], n, 2 * h);
  for (size_t k = 0; k < engine.config.chip_count; ++k) {
    if (!engine.filter_bus_used[k]) continue;
    // An unused filter (filter switched off) has not read its bus.
    bool kept = false;
    for (size_t c = 0; c < lanes; ++c) {
      if (!engine.config.filter) std::fill_n(engine.filter_bus[k][c].begin(), n, 0.0f);
      shift_lane(engine.filter_bus[k][c], n, 2 * h);
      kept = kept || pending(engine.filter_bus[k][c], 2 * h);
    }
    // The mark stays while corrections are still pending in the first 2H slots, so that the next
    // block filters them even if no voice writes to the bus. The voice lanes below follow the same
    // rule.
    engine.filter_bus_used[k] = kept;
  }
  if (lanes == 2) {
    for (size_t k = 0; k < engine.config.chip_count; ++k) {
      for (size_t v = 0; v < 3; ++v) {
        for (size_t b = 0; b < 2; ++b) {
          if (!engine.voice_lane_used[k][v][b]) continue;
          std::vector<float>& lane = engine.voice_lanes[k][v][b];
          shift_lane(lane, n, 2 * h);
          engine.voice_lane_used[k][v][b] = pending(lane, 2 * h);
        }
      }
    }
  }
  engine.frames_rendered += out_frames;
}

std::array<float, 2> chip_offset_sum(const Engine& engine) {
  std::array<float, 2> offset{};
  for (size_t c = 0; c < engine.lanes; ++c) {
    for (size_t k = 0; k < engine.config.chip_count; ++k) offset[c] += engine.chips[k].offset[c];
  }
  return offset;
}

namespace {

ReadBacks render(Engine& engine, const ChunkInput& input, void* out, size_t sample_count,
                 SampleFormat format) {
  FlushDenormals flush;
  // Without a synthesis rate there is nothing to render with: the sample buffer is left as it was
  // and the read-backs are empty.
  if (engine.synthesis_rate == 0) return {};
  engine.probe.valid = false;
  // Whole frames only: with stereo output and an odd sample count the last sample is not written.
  const size_t frames = sample_count / engine.lanes;
  const size_t chips = engine.config.chip_count;

  take_filter_changes(engine);
  // Chips without an input in this chunk keep the registers they had, and inputs beyond the
  // configured number of chips are ignored.
  for (size_t k = 0; k < chips && k < input.chips.size(); ++k)
    apply_registers(engine, k, input.chips[k]);
  settle_if_fresh(engine);

  FourthVoiceCursor cursor = fourth_voice_cursor(engine, input.fourth_voice_steps, frames);
  // Blocks are limited in output frames so that, after multiplication by the oversampling factor,
  // they still fit the scratch buffers and lanes of kBlockSamples.
  const uint32_t block_frames = kBlockSamples / engine.oversampling;
  size_t done = 0;
  while (done < frames) {
    const uint32_t out_frames =
        static_cast<uint32_t>(std::min<size_t>(block_frames, frames - done));
    const uint32_t n = out_frames * engine.oversampling;
    const BlockTiming timing = block_timing(engine, n);

    // The order within a block is fixed: the voices fill the buses, the filters read theirs and
    // add to the direct lanes, the fourth voice and the offsets join there, and output_block then
    // empties the finished slots and shifts the rest.
    for (size_t k = 0; k < chips; ++k) render_chip_voices(engine, k, timing);
    std::array<FilterLane, kMaxFilterLanes> filters{};
    const uint32_t filter_count = active_filter_lanes(engine, filters);
    run_filters(filters.data(), filter_count, n);
    rest_filters(filters, filter_count);

    // The fourth voice and the chips' DC offsets.
    render_fourth_voice(engine, cursor, n, chip_offset_sum(engine));
    output_block(engine, out_frames, out, done, format);
    done += out_frames;
  }
  return read_backs(engine);
}

}  // namespace

// Three voices at full level together reach 16-bit full scale lowered by the model's headroom. A
// headroom of 6 dB, for example, would divide by 3 x 1.995 and give about 5,474 per voice.
float voice_scale(ChipModel model) {
  const double headroom = model == ChipModel::kMos8580 ? kHeadroom8580Db : kHeadroom6581Db;
  return static_cast<float>(32768.0 / (3.0 * std::pow(10.0, headroom / 20.0)));
}

const char* config_error_text(ConfigError error) {
  switch (error) {
    case ConfigError::kNone: return "no error";
    case ConfigError::kClockOutOfRange: return "clock out of range (100,000 to 4,000,000 Hz)";
    case ConfigError::kRateOutOfRange: return "output rate out of range (8,000 to 192,000 Hz)";
    case ConfigError::kChipCountOutOfRange: return "number of chips out of range (1 to 3)";
    case ConfigError::kFilterCurveOutOfRange: return "filter curve out of range (0.0 to 1.0)";
  }
  return "unknown error";
}

// All checks come before the first write, so a rejected configuration leaves the engine as it was.
// An accepted one starts it over: chips, lanes and positions are reset, so sound in progress is
// cut off.
ConfigError configure(Engine& engine, const EngineConfig& config) {
  if (config.clock_hz < kMinClock || config.clock_hz > kMaxClock)
    return ConfigError::kClockOutOfRange;
  if (config.output_rate < kMinOutputRate || config.output_rate > kMaxOutputRate) {
    return ConfigError::kRateOutOfRange;
  }
  if (config.chip_count < 1 || config.chip_count > kMaxChips)
    return ConfigError::kChipCountOutOfRange;
  // Written as a negated range check so that a NaN, for which both comparisons are false, is
  // rejected too.
  if (!(config.filter_curve >= kMinFilterCurve && config.filter_curve <= kMaxFilterCurve)) {
    return ConfigError::kFilterCurveOutOfRange;
  }
  engine.config = config;
  engine.lanes = config.stereo ? 2 : 1;
  engine.oversampling = (kMinSynthesisRate + config.output_rate - 1) / config.output_rate;
  engine.synthesis_rate = config.output_rate * engine.oversampling;
  engine.cycles_whole = config.clock_hz / engine.synthesis_rate;
  engine.cycles_remainder = config.clock_hz % engine.synthesis_rate;
  engine.remainder = 0;
  // 2^32 / rate, worked out once so that turning a remainder into a fraction of a cycle takes a
  // multiplication and a shift per sample instead of a division.
  engine.fraction_factor = (uint64_t{1} << 32) / engine.synthesis_rate;
  engine.samples_per_cycle =
      static_cast<float>(static_cast<double>(engine.synthesis_rate) / config.clock_hz);
  build_blep_tables(engine.blep, engine.oversampling, blep_kernel(config.output_rate));

  for (size_t k = 0; k < kMaxChips; ++k) {
    engine.chips[k] = ChipState{};
    engine.chips[k].model = config.models[k];
    engine.chips[k].voice_scale = voice_scale(config.models[k]);
  }
  // Stereo weights (sixteenths); mono: all full.
  constexpr std::array<std::array<std::array<float, 2>, 4>, kMaxChips> kStereo{{
      {{{12, 4}, {4, 12}, {12, 4}, {8, 8}}},
      {{{4, 12}, {4, 12}, {4, 12}, {4, 12}}},
      {{{12, 4}, {12, 4}, {12, 4}, {12, 4}}},
  }};
  for (size_t k = 0; k < kMaxChips; ++k) {
    for (size_t v = 0; v < 4; ++v) {
      for (size_t c = 0; c < 2; ++c) {
        // Each stereo pair adds up to 16 sixteenths, so panning keeps the sum of the two channels
        // at the mono level. In mono the second weight is 0.
        engine.weights[k][v][c] =
            config.stereo ? kStereo[k][v][c] * kSixteenth : (c == 0 ? 1.0f : 0.0f);
      }
    }
  }
  engine.fourth_weights = config.stereo ? std::array<float, 2>{12 * kSixteenth, 4 * kSixteenth}
                                        : std::array<float, 2>{1.0f, 0.0f};

  // A block's samples plus room for a correction at its very end: one starting at slot
  // kBlockSamples still fits its 2H slots.
  const size_t lane_size = kBlockSamples + 2 * static_cast<size_t>(engine.blep.half_width);
  for (size_t c = 0; c < 2; ++c) {
    engine.direct[c].assign(lane_size, 0.0f);
    for (size_t k = 0; k < kMaxChips; ++k) engine.filter_bus[k][c].assign(lane_size, 0.0f);
  }
  for (size_t k = 0; k < kMaxChips; ++k) {
    for (size_t v = 0; v < 3; ++v) {
      for (size_t b = 0; b < 2; ++b) {
        // In mono the voices write straight to the buses, so their own lanes are left empty and
        // must not be touched.
        engine.voice_lanes[k][v][b].assign(config.stereo ? lane_size : 0, 0.0f);
        engine.voice_lane_used[k][v][b] = false;
      }
    }
    engine.filter_bus_used[k] = false;
  }
  Scratch& s = engine.scratch;
  s.elapsed.assign(kBlockSamples, 0);
  s.cycles.assign(kBlockSamples, 0);
  s.fraction.assign(kBlockSamples, 0);
  for (size_t v = 0; v < 3; ++v) {
    s.phase[v].assign(kBlockSamples, 0);
    s.accumulator[v].assign(kBlockSamples, 0);
    s.reset[v].assign(kBlockSamples, 0);
    s.level[v].assign(kBlockSamples, 0.0f);
  }
  for (size_t c = 0; c < 2; ++c) s.mix[c].assign(kBlockSamples, 0.0f);
  engine.fourth_value = 0.0f;
  setup_timed_writes(engine);
  setup_output_stage(engine.output, config.output_rate, engine.lanes, config.output_gain,
                     config.saturation);
  // Set so that the first chunk takes its registers as the starting state, without steps from
  // silence.
  engine.fresh = true;
  return ConfigError::kNone;
}

// The span's size counts single samples, not frames: 960 stereo samples are 480 frames. The
// overloads differ only in the format they pass, which must match the element type because render
// works through an untyped pointer.
ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<int16_t> samples) {
  return render(engine, input, samples.data(), samples.size(), SampleFormat::kS16);
}

ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<uint8_t> samples) {
  return render(engine, input, samples.data(), samples.size(), SampleFormat::kU8);
}

ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<float> samples) {
  return render(engine, input, samples.data(), samples.size(), SampleFormat::kF32);
}

}  // namespace sid::precise
