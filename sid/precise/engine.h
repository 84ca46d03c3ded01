// The precise renderer's engine: one to three SID chips computed from the
// chip's own arithmetic, band-limited, filtered and mixed into 16-bit (or
// 8-bit) PCM at 8,000 to 192,000 Hz. It depends on nothing but
// the standard library and the chip's register layout and clocks
// (c64/sid_registers.h, c64/c64_clock.h). A chunk comes in one of two
// forms: each chip's 29 register bytes (slots 0-28, e.g. a span of the I/O
// image at the chip's base) and the gate-off flags, taken at the chunk's
// start (render_chunk; the caller writes the read-back values OSC3 and ENV3
// it returns back into its register window); or the chunk's writes, each
// with its cycle, each taken at its own cycle (render_timed_chunk,
// timed_writes.h, which also reads OSC3 and ENV3 at any cycle between two
// renders).
//
// Use:
//   Engine engine;                              // one per run
//   configure(engine, config);                  // once per run (and resets)
//   per chunk: render_chunk(engine, input, samples) -> ReadBacks
//          or: render_timed_chunk(engine, timed_input, samples)
// The record is small; configure allocates its tables and buses (about
// 150 KB in stereo at 48 kHz). A voice that plays a combined waveform
// builds its tables then (combined.h: typically some tens of KB per voice,
// at most about 500 KB, and 560 KB per combination and model, kept across
// configurations).
// The output depends only on the configuration and the inputs.
//
// What is modelled (the chip parts are described in chip.h, the
// filter in filter.h, the output stage in output.h):
//  - Registers: in a chunk-start chunk they take effect at the start of the
//    chunk, right after the last frame of the previous one (on the last
//    whole clock cycle before it); gate-off flags: a voice whose gate is
//    set at the chunk start but was cleared in between (flag set) restarts
//    its attack from its present level. In a timed chunk every write takes
//    effect at its own cycle: the chip's state is brought there, the write
//    changes it, and the change of each voice's contribution is a
//    band-limited step at the write's instant (timed_writes.h).
//  - Frames and cycles: output frame n starts at floor(n x clock / rate)
//    cycles after the configuration; the engine counts the whole cycles and
//    frames it has rendered (cycles_rendered, frames_rendered), so a
//    machine that asks the engine where a chunk ends cannot drift from it.
//  - Time: the clock (985,248 Hz PAL, 1,022,727 Hz NTSC, or any clock from
//    100 kHz to 4 MHz) is divided exactly among the synthesis samples:
//    clock / rate = q + r / rate cycles per sample, the remainder carried,
//    so sample n lies at n x clock / rate cycles with no drift. All chip
//    state (accumulators, noise registers, envelopes, rate counters) is
//    exact to the cycle.
//  - Synthesis rate: the output rate times M, the smallest integer that
//    makes it at least 44,100 Hz (M = 1 from 44,100 Hz up; 2 at 22,050 and
//    32,000 Hz; 6 at 8,000 Hz), so that the filter runs accurately; the
//    band-limited result is decimated by taking every M-th sample.
//  - Band-limiting: every discontinuity of a waveform's value or slope
//    between two samples (sawtooth wraps, pulse edges, triangle turns,
//    noise shifts, sync resets, ring-modulation inversions, and each
//    register update's or write's change of a voice's value, level, volume
//    or routing, and of the DC offset) gets a band-limited step or ramp
//    correction (blep.h) at its own instant: aliases
//    stay more than 80 dB down. Combinations of triangle, sawtooth and
//    pulse are read from band-limited tables of one period (combined.h),
//    their aliases 67 dB down or more; their hard-sync resets and
//    ring-modulation switches are corrected for value and slope only.
//    Not band-limited: combinations with noise (the pulled 12-bit AND is
//    sampled as it is) and the envelope's single steps (1/255 of the
//    level, sampled where they fall).
//  - Voice output: the waveform centred (-1..+1 for 0..4095), times
//    level / 255, times volume / 15, times the chip's voice scale: the
//    fixed gain staging (voice_scale below) puts three full voices a
//    headroom below full scale, 3 dB on the 6581 and 9 dB on the 8580,
//    room for the filter's resonance; the output stage's soft saturation
//    shapes what still goes beyond (output.h).
//  - Mixing: voices go to the filter or straight on by their routing bits
//    (all straight on with the filter switched off in the configuration);
//    "voice 3 off" ($D418 bit 7) silences voice 3 on the direct path only;
//    the volume scales direct and filtered voices alike (applied before the
//    filter, so a volume change reaches filtered voices through the
//    filter); the chip's DC offset (6581: a full voice x volume/15, 8580: 1/20 of
//    that) is added after the volume, so volume writes step the output as
//    on the chip; the output stage removes the DC.
//  - Stereo: the weights of the designed stereo modes, in sixteenths: voices
//    1 and 3 {12 left, 4 right}, voice 2 {4, 12}, the fourth voice {12, 4};
//    a second chip's voices {4, 12} (mostly right), a third chip's {12, 4}
//    (mostly left); each chip's DC offset like its voices (first chip
//    centred, {8, 8}). Mono: every weight 16/16. Each chip plays at a
//    single chip's staging; their sum goes through the same saturation.
//  - Mute mask: bits 0-2 mute voices 1-3 on every chip (their state keeps
//    running: OSC3/ENV3 and sync still see them), bit 3 the fourth voice.
//  - The fourth (sample-playing) voice: the caller gives its values in the
//    designed units (32 = the amplitude of a full-volume voice, so the
//    designed -32..31 sits at the designed level) as steps at exact times
//    (FourthVoiceStep, which the timed voice of fourth_voice.h makes).
//    Each change is a band-limited step at its time, so a sample played at
//    its own rate (one byte per 2p cycles) sounds as the chip's held output
//    would, without new aliasing. It goes straight to the output stage,
//    unscaled by the SID volume.
//  - Latency: the output is the signal of the band-limiting kernel's
//    half-width earlier: 12 output frames, 24 from 44,100 to 47,999 Hz
//    (blep.h); the kernel's
//    leading taps reach that far back, so a change at the very start of a
//    run (a voice that starts, a volume step) can already move the first
//    frames. The DC present at the start is settled and does not step.
//
// Speed: no allocation, I/O or division in the per-sample loops (one
// integer division per hard-sync event); a chunk is processed in blocks of
// at most 1,024 synthesis samples with the set-up hoisted to the chunk;
// silent voices and unused filters cost almost nothing. A timed chunk cuts
// only the passes of the voices that a write touches, inside the block; a
// volume write changes a sounding voice's gain inside its pass and steps
// the DC offset, one correction per bus lane. Arithmetic: chip
// state in integers, signals in float, the filters' recursions in double;
// denormal numbers are flushed while the engine runs (the caller's
// floating-point mode is restored).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sid/precise/blep.h"
#include "sid/precise/chip.h"
#include "sid/precise/combined.h"
#include "sid/precise/filter.h"
#include "sid/precise/gain_changes.h"
#include "sid/precise/output.h"

namespace sid::precise {

inline constexpr uint32_t kMinOutputRate = 8000;
inline constexpr uint32_t kMaxOutputRate = 192000;
inline constexpr uint32_t kMinClock = 100000;
inline constexpr uint32_t kMaxClock = 4000000;
inline constexpr uint32_t kMaxChips = 3;
/// Register slots 0-28 of a chip.
inline constexpr uint32_t kRegisterCount = c64::sid_register::kChipSlots;
/// The gain staging: three voices of one chip at full level and volume,
/// raised by a headroom for the filter's resonance, reach full scale
/// (32,768 in 16-bit units). The headroom in dB per model: the 8580's
/// resonance peaks at Q 6, the 6581's at Q 2; 9 dB keep the resonant 8580
/// tunes of the collections out of the saturation but for single peaks.
inline constexpr double kHeadroom6581Db = 3.0;
inline constexpr double kHeadroom8580Db = 9.0;

/// Amplitude in 16-bit units of a full-volume voice at level 255 on a chip
/// of `model`: 32,768 / (3 x 10^(headroom / 20)), 7,733 on the 6581 and
/// 3,876 on the 8580.
float voice_scale(ChipModel model);
/// Synthesis samples per block.
inline constexpr uint32_t kBlockSamples = 1024;
/// Designed units of the fourth voice per full voice amplitude.
inline constexpr float kFourthVoiceFullScale = 32.0f;

/// Register offsets within a chip.
inline constexpr uint32_t kCutoffLowRegister = c64::sid_register::kCutoffLow;
inline constexpr uint32_t kCutoffHighRegister = c64::sid_register::kCutoffHigh;
inline constexpr uint32_t kResonanceRoutingRegister = c64::sid_register::kResonanceRouting;
inline constexpr uint32_t kModeVolumeRegister = c64::sid_register::kModeVolume;

struct EngineConfig {
  /// CPU clock in Hz (kPalClock, kNtscClock).
  uint32_t clock_hz = kPalClock;
  /// Output frames per second, kMinOutputRate..kMaxOutputRate.
  uint32_t output_rate = 48000;
  bool stereo = false;
  /// Bits 0-2: voices 1-3 muted on every chip; bit 3: the fourth voice.
  uint8_t mute_mask = 0;
  /// 1..kMaxChips.
  uint8_t chip_count = 1;
  std::array<ChipModel, kMaxChips> models{ChipModel::kMos6581, ChipModel::kMos6581,
                                          ChipModel::kMos6581};
  /// False: every voice goes straight to the output whatever its routing.
  bool filter = true;
  /// The 6581 cutoff curve's position, kMinFilterCurve..kMaxFilterCurve.
  double filter_curve = kDefaultFilterCurve;
  /// A gain on the mix before the saturation (1: the gain staging as it
  /// is).
  float output_gain = 1.0f;
  /// False: the output stage's saturation is left out (to measure what it
  /// does, with an output gain that keeps the mix within the format's
  /// range; beyond it samples are clipped).
  bool saturation = true;
};

enum class ConfigError : uint8_t {
  kNone = 0,
  kClockOutOfRange,
  kRateOutOfRange,
  kChipCountOutOfRange,
  kFilterCurveOutOfRange,
};

/// A short English description of a configuration error.
const char* config_error_text(ConfigError error);

/// One chip's input for a chunk.
struct ChipInput {
  /// Register slots 0-28 (at least kRegisterCount bytes; missing bytes read
  /// as 0). Slots 27 and 28 (OSC3, ENV3) are ignored.
  std::span<const uint8_t> registers;
  /// Per voice: its gate was cleared since the last chunk (within the play
  /// call before this chunk).
  std::array<bool, 3> gate_off_seen{};
};

/// A change of the fourth voice's value.
struct FourthVoiceStep {
  /// Time from the chunk's first output frame: frame + fraction / 65536
  /// frames; the new value holds from that instant on. A sample byte that
  /// starts k clock cycles after the chunk's first frame starts at
  /// k x output_rate / clock frames.
  uint32_t frame = 0;
  uint16_t fraction = 0;
  /// Designed units: kFourthVoiceFullScale = a full-volume voice.
  int16_t value = 0;
};

struct ChunkInput {
  /// One entry per configured chip (chips without an entry keep their
  /// registers).
  std::span<const ChipInput> chips;
  /// The fourth voice's changes in this chunk, in ascending time order,
  /// each at its own instant up to the chunk's end (the next chunk's first
  /// frame; also after the chunk's last frame); later times are taken at
  /// the end.
  std::span<const FourthVoiceStep> fourth_voice_steps;
};

/// The read-back registers of one chip after a chunk.
struct ReadBack {
  /// $1B: the upper 8 bits of voice 3's waveform output.
  uint8_t osc3 = 0;
  /// $1C: voice 3's envelope level.
  uint8_t env3 = 0;
};
using ReadBacks = std::array<ReadBack, kMaxChips>;

/// One voice's state: the chip's (exact) and the continuous model's view of
/// its last rendered sample.
struct VoiceState {
  Oscillator oscillator;
  Envelope envelope;
  /// The continuous phase (2^32 per period) at the last rendered sample,
  /// under the registers now in effect.
  uint32_t phase = 0;
  /// The centred waveform value and its slope (per synthesis sample) there.
  float value = 0.0f;
  float slope = 0.0f;
  /// The value held while no waveform is selected.
  float held_value = -1.0f;
  /// The band-limited tables of a combined waveform (built when the voice
  /// first sounds one).
  CombinedVoice combined;
  /// Gain per bus (0 direct, 1 filter): volume x scale (x the voice's
  /// weight in mono; in stereo the weights apply when the voice's own lanes
  /// are mixed into the buses).
  std::array<float, 2> gain{};
};

struct ChipState {
  ChipModel model = ChipModel::kMos6581;
  /// voice_scale(model).
  float voice_scale = 0.0f;
  std::array<VoiceState, 3> voices{};
  /// The registers last taken.
  std::array<uint8_t, kRegisterCount> registers{};
  /// The DC offset now added per lane (16-bit units).
  std::array<float, 2> offset{};
  /// Filter parameters in effect and the digital filter for them.
  uint16_t cutoff = 0;
  uint8_t resonance = 0;
  uint8_t modes = 0;
  bool filter_designed = false;
  FilterRealisation filter;
  std::array<FilterState, 2> filter_state{};
};

/// Per-block scratch arrays (sized at configuration).
struct Scratch {
  std::vector<uint32_t> elapsed;
  std::vector<uint8_t> cycles;
  std::vector<uint32_t> fraction;
  /// Per voice of a chip: phase, accumulator, resets, level.
  std::array<std::vector<uint32_t>, 3> phase;
  std::array<std::vector<uint32_t>, 3> accumulator;
  std::array<std::vector<uint8_t>, 3> reset;
  std::array<std::vector<float>, 3> level;
  /// The decimated mix of a block per lane, for the output stage.
  std::array<std::vector<float>, 2> mix;
};

/// One write to a chip's register at its cycle (timed_writes.h).
struct TimedWrite {
  /// The caller's cycle (Engine::cycle_origin is the engine's instant 0):
  /// the write takes effect at the start of this cycle, so the chip's clock
  /// tick of the cycle already uses the new value.
  uint64_t cycle = 0;
  /// The chip (0 the first; writes to chips not configured are ignored).
  uint8_t chip = 0;
  /// The slot in the chip's block, 0-31; slots 25-31 (paddles, read-backs
  /// and the bytes beyond the chip's registers) are ignored.
  uint8_t slot = 0;
  uint8_t value = 0;
};

/// A write placed in the block being rendered.
struct BlockWrite {
  /// Whole cycles after the block's reference (the last whole cycle of the
  /// sample before the block): 1 .. the block's last elapsed count.
  uint32_t instant = 0;
  /// The first sample that hears it, and the write's distance before that
  /// sample in synthesis samples (0 .. 1).
  uint32_t sample = 0;
  float before_sample = 0.0f;
  uint8_t chip = 0;
  uint8_t slot = 0;
  uint8_t value = 0;
};

/// A change of a chip's filter from a sample of the block on.
struct FilterChange {
  uint32_t sample = 0;
  uint8_t chip = 0;
  FilterRealisation filter;
};

/// The phase advance per sample of a voice and its inverse, for the
/// frequency and test bit they were worked out for.
struct PhaseRate {
  uint16_t frequency = 0;
  bool moving = false;
  bool known = false;
  float delta = 0.0f;
  float inverse = 0.0f;
};

/// Per-block scratch of the timed render (sized at configuration).
struct TimedScratch {
  std::vector<BlockWrite> writes;
  /// A segment's timing (BlockTiming's arrays): whole cycles from the
  /// segment's start, cycles per interval, fractions (0 at a tail).
  std::vector<uint32_t> elapsed;
  std::vector<uint8_t> cycles;
  std::vector<uint32_t> fraction;
  std::vector<FilterChange> filter_changes;
  /// The chips' DC offsets' changes per lane at each sample of the block.
  std::array<std::vector<float>, 2> offset_change;
  /// A voice's gain changes in the segment being walked, and their splits.
  std::vector<GainChange> gain_changes;
  std::vector<GainSplit> gain_splits;
  /// Per write of the block: its level steps on the buses.
  std::vector<LevelStep> level_steps;
  std::array<std::array<PhaseRate, 3>, kMaxChips> rates{};
};

/// The chips' exact state brought forward to a read's cycle between two
/// renders: a copy of the engine's chips at its last rendered sample, with
/// the writes logged since then applied at their cycles. Reads come in
/// ascending cycles; a render invalidates the probe.
struct ReadProbe {
  bool valid = false;
  /// Whole cycles after the engine's instant 0.
  uint64_t instant = 0;
  /// Entries of the caller's write list taken so far.
  size_t writes_taken = 0;
  std::array<std::array<uint8_t, kRegisterCount>, kMaxChips> registers{};
  std::array<std::array<Oscillator, 3>, kMaxChips> oscillators{};
  std::array<std::array<Envelope, 3>, kMaxChips> envelopes{};
};

struct Engine {
  EngineConfig config;
  uint32_t lanes = 1;
  uint32_t oversampling = 1;
  uint32_t synthesis_rate = 0;
  /// clock / synthesis_rate = cycles_whole + cycles_remainder / rate.
  uint32_t cycles_whole = 0;
  uint32_t cycles_remainder = 0;
  /// The last sample's instant after its last whole cycle, in 1/rate cycle.
  uint32_t remainder = 0;
  /// floor(2^32 / synthesis_rate), for the 1/65536-cycle fractions.
  uint64_t fraction_factor = 0;
  float samples_per_cycle = 0.0f;
  BlepTables blep;
  /// The combined waveforms' response, roots and shapes (built on first
  /// use).
  CombinedSetup combined;
  std::array<ChipState, kMaxChips> chips{};
  /// Stereo weights per chip and voice (and [chip][3]: the DC offset), and
  /// of the fourth voice.
  std::array<std::array<std::array<float, 2>, 4>, kMaxChips> weights{};
  std::array<float, 2> fourth_weights{};
  /// Bus lanes: slot 0 is the sample H before the block's first; the
  /// direct bus collects everything but the filtered voices, one filter bus
  /// per chip collects those. Whoever reads a final slot clears it, so only
  /// the slots that move down need clearing between blocks.
  std::array<std::vector<float>, 2> direct;
  std::array<std::array<std::vector<float>, 2>, kMaxChips> filter_bus;
  /// Stereo: each voice's own mono lane per bus (same slot layout), mixed
  /// into both channels of its bus with the voice's weights; whether it
  /// holds anything.
  std::array<std::array<std::array<std::vector<float>, 2>, 3>, kMaxChips> voice_lanes;
  std::array<std::array<std::array<bool, 2>, 3>, kMaxChips> voice_lane_used{};
  /// Whether a chip's filter bus holds anything.
  std::array<bool, kMaxChips> filter_bus_used{};
  /// The fourth voice's value now (16-bit units, before weights).
  float fourth_value = 0.0f;
  OutputStage output;
  Scratch scratch;
  /// No chunk rendered since configuration: the first register update
  /// settles the output instead of stepping it.
  bool fresh = true;
  /// Whole clock cycles from the configuration (instant 0) to the last
  /// rendered synthesis sample, and output frames rendered.
  uint64_t cycles_rendered = 0;
  uint64_t frames_rendered = 0;
  /// The caller's cycle at instant 0, for writes and reads at their cycles
  /// (timed_writes.h); 0 after configuration.
  uint64_t cycle_origin = 0;
  TimedScratch timed;
  ReadProbe probe;
};

/// Checks the configuration, builds the tables and puts every chip into its
/// power-on state (all registers 0, envelopes released at level 0, noise
/// registers at $7FFFF8) with the output settled.
ConfigError configure(Engine& engine, const EngineConfig& config);

/// Renders one chunk: applies each chip's registers at the chunk's start,
/// produces samples.size() / channels frames (16-bit signed, interleaved;
/// an odd trailing sample in stereo is left as it is) and returns each
/// configured chip's read-back registers at the chunk's end (the entries
/// of further chips are 0).
ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<int16_t> samples);
/// The same with 8-bit unsigned samples (round(x / 256 + dither) + 128).
ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<uint8_t> samples);
/// The same as float samples in 16-bit units, not rounded (what the
/// measurements of the engine read).
ReadBacks render_chunk(Engine& engine, const ChunkInput& input, std::span<float> samples);

}  // namespace sid::precise
