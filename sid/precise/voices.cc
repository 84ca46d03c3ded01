// The per-voice passes of the precise engine (see voices.h).
//
// Continuous model. Between two clock cycles the accumulator is taken to
// rise linearly, so the phase at a sample instant t = C + f (C whole
// cycles, f the fraction of the next one) is accumulator(C) + frequency x f,
// kept as a 32-bit number (accumulator << 8 plus the fraction) that wraps
// once per period. Sawtooth and triangle are then continuous ramps and the
// times of their wraps, peaks and pulse edges are where the interpolated
// phase crosses them; noise register shifts and sync resets happen on
// their clock cycles.
//
// Events. An event between samples m-1 and m at d samples before sample m
// gets a band-limited step correction (its change of value) and a
// band-limited ramp correction (its change of slope), both scaled by the
// voice's level and gain at sample m.
#include "sid/precise/voices.h"

#include <algorithm>
#include <utility>

namespace sid::precise {
namespace {

constexpr float kPhaseUnit31 = 1.0f / 2147483648.0f;  // 2^-31
constexpr float kPhaseUnit30 = 1.0f / 1073741824.0f;  // 2^-30
constexpr float kPhaseUnit32 = 1.0f / 4294967296.0f;  // 2^-32
constexpr uint32_t kHalfPhase = 0x80000000u;
constexpr float kFractionUnit = 1.0f / 65536.0f;

/// Centred value of a 32-bit ramp: 0 -> -1, 2^32 - 1 -> about +1.
inline float centred_ramp(uint32_t ramp) {
  return static_cast<float>(static_cast<int32_t>(ramp ^ kHalfPhase)) * kPhaseUnit31;
}

inline float saw_value(uint32_t phase) {
  return centred_ramp(phase);
}

inline float triangle_value(uint32_t phase, uint32_t inversion) {
  const uint32_t mask = (inversion & kHalfPhase) != 0 ? 0xFFFFFFFFu : 0u;
  return centred_ramp((phase << 1) ^ mask);
}

/// The noise output's bits 0-3 come from register bits 0, 2, 5, 9 and bits
/// 4-7 from bits 11, 14, 18, 20: two tables of the 10-bit fields.
struct NoiseTables {
  std::array<uint8_t, 1024> low{};
  std::array<uint8_t, 1024> high{};
  constexpr NoiseTables() {
    for (uint32_t i = 0; i < 1024; ++i) {
      low[i] = noise_output(i);
      high[i] = noise_output(i << 11);
    }
  }
};
constexpr NoiseTables kNoiseTables;

inline float noise_value(uint32_t noise) {
  const uint32_t output =
      kNoiseTables.low[noise & 0x3FF] | kNoiseTables.high[(noise >> 11) & 0x3FF];
  return static_cast<float>(output) * (16.0f / 2047.5f) - 1.0f;
}

/// Distance from `from` forward to threshold `at`, when the segment of
/// length `length` that starts at `from` crosses it (reaches it after its
/// start); 0 otherwise.
inline uint32_t crossing(uint32_t from, uint32_t length, uint32_t at) {
  const uint32_t distance = at - from;
  return distance != 0 && distance <= length ? distance : 0;
}

/// The level for an event `d` samples before sample m when the interval
/// holds gain changes: that before the earliest change after the event.
[[gnu::noinline]] float split_level(GainSplits& splits, uint32_t m, float d, float level) {
  while (splits.next != splits.end && splits.next->sample < m) ++splits.next;
  const GainSplit* last = splits.next;
  while (last != splits.end && last->sample == m) ++last;
  for (const GainSplit* split = last; split != splits.next;) {
    --split;
    if (!(d > split->before_sample)) break;
    level = split->level_before;
  }
  return level;
}

/// Adds a step and a ramp correction for an event; kAdjusted: the job may
/// have a tail or gain splits.
template <bool kAdjusted = true>
inline void add_event(const WaveJob& job, uint32_t m, float d, float step, float ramp) {
  float level = job.level[m];
  if constexpr (!kAdjusted) {
    const float scale = level * job.gain;
    if (step != 0.0f)
      add_correction(*job.blep, job.blep->step.data(), job.lane + m, d, step * scale);
    if (ramp != 0.0f)
      add_correction(*job.blep, job.blep->ramp.data(), job.lane + m, d, ramp * scale);
    return;
  }
  if (m == job.tail) [[unlikely]] {
    // The partial interval before a write: its events belong to the
    // interval's real sample, which lies tail_offset after the write.
    level = job.tail_level;
    d += job.tail_offset;
  }
  if (job.splits != nullptr) [[unlikely]]
    level = split_level(*job.splits, m, d, level);
  const float scale = level * job.gain;
  if (step != 0.0f) add_correction(*job.blep, job.blep->step.data(), job.lane + m, d, step * scale);
  if (ramp != 0.0f) add_correction(*job.blep, job.blep->ramp.data(), job.lane + m, d, ramp * scale);
}

/// An event of the general path.
struct Event {
  /// In this order among events at the same time.
  enum Kind : uint8_t { kOwnThreshold = 0, kReset = 1, kModulator = 2, kNoiseClock = 3 };
  float d = 0.0f;
  Kind kind = kOwnThreshold;
  /// Segment of the own phase: 0 before a reset (or the whole interval), 1 after.
  uint8_t segment = 0;
  /// kOwnThreshold: distance travelled in the segment; kReset: the phase
  /// just before it.
  uint32_t position = 0;
  /// kModulator: the modulator's new bit 23 (as bit 31).
  uint32_t modulator_msb = 0;
};

constexpr int kMaxEvents = 16;

struct EventList {
  std::array<Event, kMaxEvents> events{};
  int count = 0;
  void add(const Event& e) {
    if (count < kMaxEvents) events[static_cast<size_t>(count++)] = e;
  }
};

/// Own thresholds of a waveform kind.
inline int own_thresholds(WaveKind kind, uint32_t pulse_threshold, std::array<uint32_t, 2>& at) {
  switch (kind) {
    case WaveKind::kSawtooth: at[0] = 0; return 1;
    case WaveKind::kTriangle:
      at[0] = 0;
      at[1] = kHalfPhase;
      return 2;
    case WaveKind::kPulse:
      at[0] = 0;
      at[1] = pulse_threshold;
      return pulse_threshold != 0 ? 2 : 1;
    default: return 0;
  }
}

/// A stretch of the own phase within the interval: it starts at `start`,
/// travels `length` and ends `end_d` samples before sample m.
struct Segment {
  uint32_t start = 0;
  uint32_t length = 0;
  float end_d = 0.0f;
};

/// Thresholds crossed by a segment of the own phase.
inline void segment_events(EventList& list, const Segment& segment, uint8_t index,
                           float inverse_delta, const std::array<uint32_t, 2>& at, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t distance = crossing(segment.start, segment.length, at[static_cast<size_t>(i)]);
    if (distance == 0) continue;
    Event e;
    e.kind = Event::kOwnThreshold;
    e.segment = index;
    e.position = distance;
    e.d = segment.end_d + static_cast<float>(segment.length - distance) * inverse_delta;
    list.add(e);
  }
}

/// Bit-19 rises of an accumulator counting from `from` (unwrapped) for
/// `advance` units; each as a noise-clock event timed from the phase `end`
/// that the segment reaches at `offset` samples before sample m.
inline void noise_events(EventList& list, uint32_t from, uint64_t advance, uint32_t end,
                         float offset, float inverse_delta) {
  const uint64_t start = from;
  const uint64_t first = (start + 0x80000) >> 20;  // thresholds at or below `from`
  const uint64_t last = (start + advance + 0x80000) >> 20;
  for (uint64_t k = first; k < last; ++k) {
    const uint32_t threshold = static_cast<uint32_t>((k << 20) + 0x80000);
    Event e;
    e.kind = Event::kNoiseClock;
    e.d = offset + static_cast<float>(end - (threshold << 8)) * inverse_delta;
    list.add(e);
  }
}

/// The general path for one sample: collects the interval's events, sorts
/// them by time and corrects each by the change of value and slope across
/// it. The own phase at a modulator event is estimated from its time but
/// kept between the own events before and after it in the order taken, so
/// that simultaneous events are seen consistently.
[[gnu::noinline]] void general_events(const BlockTiming& timing, const WaveJob& job, uint32_t m,
                                      uint32_t previous_phase, uint32_t& noise) {
  const VoiceTrack& own = *job.own;
  const uint32_t f = own.frequency;
  const uint32_t c = timing.cycles[m];
  const float fraction = static_cast<float>(timing.fraction[m]) * kFractionUnit;
  const uint32_t phase = own.phase[m];
  const uint32_t previous_accumulator = m != 0 ? own.accumulator[m - 1] : own.accumulator_before;
  std::array<uint32_t, 2> at{};
  const int threshold_count = own_thresholds(job.kind, job.pulse_threshold, at);

  EventList list;
  const uint32_t reset = own.reset != nullptr ? own.reset[m] : 0;
  std::array<Segment, 2> segments{};
  if (reset != 0) {
    const float reset_d = (static_cast<float>(c - reset) + fraction) * timing.samples_per_cycle;
    const uint32_t phase_at_reset = (previous_accumulator + f * reset) << 8;  // unwrapped < 2^25
    segments[0] = {previous_phase, phase_at_reset - previous_phase, reset_d};
    segments[1] = {0, phase, 0.0f};
    segment_events(list, segments[0], 0, own.inverse_delta, at, threshold_count);
    Event e;
    e.kind = Event::kReset;
    e.d = reset_d;
    e.position = phase_at_reset;
    list.add(e);
    segment_events(list, segments[1], 1, own.inverse_delta, at, threshold_count);
    if (job.kind == WaveKind::kNoise) {
      noise_events(list, previous_accumulator, static_cast<uint64_t>(f) * reset, phase_at_reset,
                   reset_d, own.inverse_delta);
      noise_events(list, 0, static_cast<uint64_t>(f) * (c - reset), phase, 0.0f, own.inverse_delta);
    }
  } else {
    segments[0] = {previous_phase, phase - previous_phase, 0.0f};
    segment_events(list, segments[0], 0, own.inverse_delta, at, threshold_count);
    if (job.kind == WaveKind::kNoise) {
      noise_events(list, previous_accumulator, static_cast<uint64_t>(f) * c, phase, 0.0f,
                   own.inverse_delta);
    }
  }

  uint32_t modulator_msb = 0;
  if (job.ring != nullptr) {
    const VoiceTrack& mod = *job.ring;
    const uint32_t mod_previous = m != 0 ? mod.phase[m - 1] : mod.phase_before;
    const uint32_t mod_phase = mod.phase[m];
    modulator_msb = mod_previous & kHalfPhase;
    const uint32_t mod_reset = mod.reset != nullptr ? mod.reset[m] : 0;
    auto msb_events = [&](uint32_t from, uint32_t to, float offset) {
      const uint32_t length = to - from;
      for (const uint32_t threshold : {kHalfPhase, 0u}) {
        const uint32_t distance = crossing(from, length, threshold);
        if (distance == 0) continue;
        Event e;
        e.kind = Event::kModulator;
        e.modulator_msb = threshold;
        e.d = offset + static_cast<float>(length - distance) * mod.inverse_delta;
        list.add(e);
      }
    };
    if (mod_reset != 0) {
      const uint32_t mod_accumulator = m != 0 ? mod.accumulator[m - 1] : mod.accumulator_before;
      const float d = (static_cast<float>(c - mod_reset) + fraction) * timing.samples_per_cycle;
      const uint32_t before = (mod_accumulator + static_cast<uint32_t>(mod.frequency) * mod_reset)
                              << 8;
      msb_events(mod_previous, before, d);
      if ((before & kHalfPhase) != 0) {
        Event e;
        e.kind = Event::kModulator;
        e.modulator_msb = 0;
        e.d = d;
        list.add(e);
      }
      msb_events(0, mod_phase, 0.0f);
    } else {
      msb_events(mod_previous, mod_phase, 0.0f);
    }
  }

  // Earliest first; at equal times by kind (own turns, reset, modulator,
  // noise), then in the order found. An insertion sort: the lists are short
  // and it allocates nothing.
  auto earlier = [](const Event& x, const Event& y) {
    if (x.d != y.d) return x.d > y.d;
    return x.kind < y.kind;
  };
  for (int i = 1; i < list.count; ++i) {
    const Event e = list.events[static_cast<size_t>(i)];
    size_t j = static_cast<size_t>(i);
    for (; j > 0 && earlier(e, list.events[j - 1]); --j) list.events[j] = list.events[j - 1];
    list.events[j] = e;
  }

  Oscillator view = *job.oscillator;
  view.noise = noise;
  const float delta = own.delta;
  const CombinedSource source{job.combined, job.model};
  uint8_t segment = 0;
  uint32_t travelled = 0;  // own position in the current segment
  auto position_at = [&](int index, float d) {
    // Estimated from the time, kept between the own events on both sides.
    const Segment& s = segments[segment];
    const float back = std::max(0.0f, (d - s.end_d) * delta);
    uint32_t u = back >= static_cast<float>(s.length) ? 0u : s.length - static_cast<uint32_t>(back);
    u = std::max(u, travelled);
    for (int j = index + 1; j < list.count; ++j) {
      const Event& later = list.events[static_cast<size_t>(j)];
      if (later.kind == Event::kReset) break;
      if (later.kind == Event::kOwnThreshold && later.segment == segment) {
        u = std::min(u, later.position - 1);
        break;
      }
    }
    return u;
  };
  for (int i = 0; i < list.count; ++i) {
    const Event& e = list.events[static_cast<size_t>(i)];
    WaveEnd before, after;
    switch (e.kind) {
      case Event::kOwnThreshold: {
        const uint32_t p = segments[segment].start + e.position;
        before = wave_value(job.kind, view, p - 1, modulator_msb, delta, job.constant, source);
        after = wave_value(job.kind, view, p, modulator_msb, delta, job.constant, source);
        travelled = e.position;
        break;
      }
      case Event::kReset:
        before = wave_value(job.kind, view, e.position, modulator_msb, delta, job.constant, source);
        after = wave_value(job.kind, view, 0, modulator_msb, delta, job.constant, source);
        segment = 1;
        travelled = 0;
        break;
      case Event::kModulator: {
        travelled = position_at(i, e.d);
        const uint32_t p = segments[segment].start + travelled;
        before = wave_value(job.kind, view, p, modulator_msb, delta, job.constant, source);
        modulator_msb = e.modulator_msb;
        after = wave_value(job.kind, view, p, modulator_msb, delta, job.constant, source);
        break;
      }
      case Event::kNoiseClock:
        before = wave_value(job.kind, view, 0, 0, delta, job.constant, source);
        view.noise = clock_noise(view.noise);
        after = wave_value(job.kind, view, 0, 0, delta, job.constant, source);
        break;
    }
    add_event(job, m, e.d, after.value - before.value, after.slope - before.slope);
  }
  noise = view.noise;
}

template <WaveKind kKind, bool kResets, bool kAdjusted>
WaveEnd render_wave(const BlockTiming& timing, const WaveJob& job) {
  const VoiceTrack& own = *job.own;
  const uint32_t n = timing.samples;
  const uint32_t half_width = job.blep->half_width;
  const float inverse_delta = own.inverse_delta;
  const float delta = own.delta;
  const uint32_t* phase = own.phase;
  const uint8_t* reset = own.reset;
  const VoiceTrack* ring = job.ring;
  uint32_t previous = own.phase_before;
  uint32_t previous_accumulator = own.accumulator_before;
  uint32_t mod_previous = ring != nullptr ? ring->phase_before : 0;
  uint32_t noise = job.oscillator->noise;
  float noise_now = noise_value(noise);
  const uint32_t pulse_threshold = job.pulse_threshold;
  const uint32_t frequency = own.frequency;
  float* const naive = job.lane + half_width;
  const float gain = job.gain;
  const CombinedTable* plain_table = nullptr;
  const CombinedTable* inverted_table = nullptr;
  if constexpr (kKind == WaveKind::kCombined) {
    plain_table = &combined_table(*job.combined, 0);
    inverted_table = ring != nullptr ? &combined_table(*job.combined, 1) : plain_table;
  }

  for (uint32_t m = 0; m < n; ++m) {
    const uint32_t p = phase[m];
    float value = 0.0f;
    bool general = false;
    if constexpr (kResets) general = reset[m] != 0;
    if constexpr (kKind == WaveKind::kTriangle || kKind == WaveKind::kCombined) {
      if (ring != nullptr) {
        // The triangle turns at its own bit 31 (the combined tables hold
        // that turn) and inverts at the modulator's.
        const uint32_t mp = ring->phase[m];
        const uint32_t own_turn = kKind == WaveKind::kTriangle ? p ^ previous : 0u;
        general = general || (own_turn | (mp ^ mod_previous)) >= kHalfPhase ||
                  (ring->reset != nullptr && ring->reset[m] != 0);
        mod_previous = mp;
      }
    }
    // The chain's discarded constexpr branches are empty, which clang-tidy
    // takes for repeated branches.
    if (general) {
      general_events(timing, job, m, previous, noise);
      // NOLINTNEXTLINE(bugprone-branch-clone)
    } else if constexpr (kKind == WaveKind::kSawtooth) {
      if (p < previous)
        add_event<kAdjusted>(job, m, static_cast<float>(p) * inverse_delta, -2.0f, 0.0f);
    } else if constexpr (kKind == WaveKind::kTriangle) {
      if (((p ^ previous) & kHalfPhase) != 0) {
        // One turn per sample at most: a peak (bit 31 rose) or a trough (wrap).
        const float slope = 2.0f * delta * kPhaseUnit30;
        if (p >= kHalfPhase) {
          add_event<kAdjusted>(job, m, static_cast<float>(p - kHalfPhase) * inverse_delta, 0.0f,
                               -slope);
        } else {
          add_event<kAdjusted>(job, m, static_cast<float>(p) * inverse_delta, 0.0f, slope);
        }
      }
    } else if constexpr (kKind == WaveKind::kPulse) {
      const uint32_t length = p - previous;
      if (p < previous)
        add_event<kAdjusted>(job, m, static_cast<float>(p) * inverse_delta, -2.0f, 0.0f);
      const uint32_t distance = crossing(previous, length, pulse_threshold);
      if (distance != 0) {
        add_event<kAdjusted>(job, m, static_cast<float>(length - distance) * inverse_delta, 2.0f,
                             0.0f);
      }
    } else if constexpr (kKind == WaveKind::kNoise) {
      const uint64_t from = previous_accumulator;
      const uint64_t to = from + static_cast<uint64_t>(frequency) * timing.cycles[m];
      uint64_t k = (from + 0x80000) >> 20;
      const uint64_t last = (to + 0x80000) >> 20;
      for (; k < last; ++k) {
        const uint32_t threshold = static_cast<uint32_t>((k << 20) + 0x80000);
        noise = clock_noise(noise);
        const float after = noise_value(noise);
        add_event<kAdjusted>(job, m, static_cast<float>(p - (threshold << 8)) * inverse_delta,
                             after - noise_now, 0.0f);
        noise_now = after;
      }
    }
    if constexpr (kKind == WaveKind::kSawtooth) {
      value = saw_value(p);
    } else if constexpr (kKind == WaveKind::kTriangle) {
      value = triangle_value(p, ring != nullptr ? p ^ ring->phase[m] : p);
    } else if constexpr (kKind == WaveKind::kPulse) {
      value = p >= pulse_threshold ? 1.0f : -1.0f;
    } else if constexpr (kKind == WaveKind::kNoise) {
      if (general) noise_now = noise_value(noise);
      value = noise_now;
    } else if constexpr (kKind == WaveKind::kCombined) {
      const bool inverted = ring != nullptr && (ring->phase[m] & kHalfPhase) != 0;
      value = combined_value(inverted ? *inverted_table : *plain_table, p);
    } else if constexpr (kKind == WaveKind::kSampled) {
      Oscillator view = *job.oscillator;
      view.noise = noise;
      value = centred_output(
          chip_output(view, p >> 8, ring != nullptr ? ring->phase[m] >> 8 : 0, job.model));
    } else {
      value = job.constant;
    }
    naive[m] += value * job.level[m] * gain;
    previous = p;
    previous_accumulator = own.accumulator[m];
  }
  job.oscillator->noise = noise;
  const uint32_t last_phase = n != 0 ? phase[n - 1] : own.phase_before;
  const uint32_t mod_phase =
      ring != nullptr ? (n != 0 ? ring->phase[n - 1] : ring->phase_before) : 0;
  return wave_value(kKind, *job.oscillator, last_phase, mod_phase, delta, job.constant,
                    {job.combined, job.model});
}

}  // namespace

WaveKind wave_kind(uint8_t control) {
  switch (control & kWaveformBits) {
    case 0: return WaveKind::kConstant;
    case kTriangleBit: return WaveKind::kTriangle;
    case kSawtoothBit: return WaveKind::kSawtooth;
    case kPulseBit: return WaveKind::kPulse;
    case kNoiseBit: return WaveKind::kNoise;
    default: return uses_combined_tables(control) ? WaveKind::kCombined : WaveKind::kSampled;
  }
}

WaveEnd wave_value(WaveKind kind, const Oscillator& oscillator, uint32_t phase,
                   uint32_t modulator_phase, float delta, float constant,
                   const CombinedSource& source) {
  switch (kind) {
    case WaveKind::kSawtooth: return {saw_value(phase), delta * kPhaseUnit31};
    case WaveKind::kTriangle: {
      const bool ring = (oscillator.control & kRingBit) != 0;
      const uint32_t inversion = ring ? phase ^ modulator_phase : phase;
      const float slope = 2.0f * delta * kPhaseUnit31;
      return {triangle_value(phase, inversion), (inversion & kHalfPhase) != 0 ? -slope : slope};
    }
    case WaveKind::kPulse:
      return {phase >= (static_cast<uint32_t>(oscillator.pulse_width) << 20) ? 1.0f : -1.0f, 0.0f};
    case WaveKind::kNoise: return {noise_value(oscillator.noise), 0.0f};
    case WaveKind::kCombined: {
      const bool inverted =
          ring_modulates(oscillator.control) && (modulator_phase & kHalfPhase) != 0;
      const CombinedTable& table = combined_table(*source.combined, inverted ? 1 : 0);
      return {combined_value(table, phase), combined_slope(table, phase) * delta * kPhaseUnit32};
    }
    case WaveKind::kSampled:
      return {
          centred_output(chip_output(oscillator, phase >> 8, modulator_phase >> 8, source.model)),
          0.0f};
    case WaveKind::kConstant: break;
  }
  return {constant, 0.0f};
}

void free_phase_pass(const BlockTiming& timing, const Oscillator& oscillator, VoiceTrack& track) {
  const uint32_t n = timing.samples;
  const uint32_t f = oscillator.frequency;
  const uint32_t a0 = oscillator.accumulator;
  track.frequency = oscillator.frequency;
  track.accumulator_before = a0;
  track.reset = nullptr;
  if ((oscillator.control & kTestBit) != 0) {
    std::fill_n(track.phase, n, 0u);
    std::fill_n(track.accumulator, n, 0u);
    track.noise_clocks = 0;
    return;
  }
  for (uint32_t m = 0; m < n; ++m) {
    const uint32_t accumulator = (a0 + f * timing.elapsed[m]) & kAccumulatorMask;
    track.accumulator[m] = accumulator;
    track.phase[m] = (accumulator << 8) + ((f * timing.fraction[m]) >> 8);
  }
  const uint64_t total = n != 0 ? timing.elapsed[n - 1] : 0;
  track.noise_clocks = bit19_rises(a0, a0 + static_cast<uint64_t>(f) * total);
}

void coupled_phase_pass(const BlockTiming& timing, const std::array<Oscillator, 3>& oscillators,
                        std::array<VoiceTrack, 3>& tracks, std::array<uint8_t*, 3> reset_scratch) {
  const uint32_t n = timing.samples;
  std::array<uint32_t, 3> accumulator{};
  std::array<uint32_t, 3> frequency{};
  std::array<bool, 3> test{};
  std::array<bool, 3> synced{};
  std::array<bool, 3> involved{};
  std::array<bool, 3> any_reset{};
  for (size_t v = 0; v < 3; ++v) {
    synced[v] = (oscillators[v].control & kSyncBit) != 0;
    if (synced[v]) {
      involved[v] = true;
      involved[static_cast<size_t>(modulator_of(static_cast<int>(v)))] = true;
    }
  }
  for (size_t v = 0; v < 3; ++v) {
    if (!involved[v]) {
      free_phase_pass(timing, oscillators[v], tracks[v]);
      continue;
    }
    accumulator[v] = oscillators[v].accumulator;
    frequency[v] = oscillators[v].frequency;
    test[v] = (oscillators[v].control & kTestBit) != 0;
    tracks[v].frequency = oscillators[v].frequency;
    tracks[v].accumulator_before = accumulator[v];
    tracks[v].reset = reset_scratch[v];
    tracks[v].noise_clocks = 0;
  }
  for (uint32_t m = 0; m < n; ++m) {
    const uint32_t c = timing.cycles[m];
    // The cycle (1..c) on which each voice's bit 23 rises, 0 for none.
    std::array<uint32_t, 3> rise{};
    for (size_t v = 0; v < 3; ++v) {
      const uint32_t a = accumulator[v];
      if (involved[v] && !test[v] && a < kAccumulatorMsb &&
          a + frequency[v] * c >= kAccumulatorMsb) {
        rise[v] = (kAccumulatorMsb - a + frequency[v] - 1) / frequency[v];
      }
    }
    // Rises in time order; each resets its target (when synced), which
    // loses any rise it would have had later in the interval.
    std::array<uint32_t, 3> reset{};
    if ((rise[0] | rise[1] | rise[2]) != 0) {
      std::array<bool, 3> done{};
      for (int round = 0; round < 3; ++round) {
        size_t first = 3;
        for (size_t v = 0; v < 3; ++v) {
          if (!done[v] && rise[v] != 0 && (first == 3 || rise[v] < rise[first])) first = v;
        }
        if (first == 3) break;
        done[first] = true;
        const size_t target = static_cast<size_t>(modulated_by(static_cast<int>(first)));
        if (synced[target] && !test[target] && reset[target] == 0) {
          reset[target] = rise[first];
          if (!done[target] && rise[target] > rise[first]) rise[target] = 0;
        }
      }
    }
    for (size_t v = 0; v < 3; ++v) {
      if (!involved[v]) continue;
      const uint32_t a = accumulator[v];
      const uint32_t f = frequency[v];
      uint32_t next = 0;
      if (test[v]) {
        next = 0;
      } else if (reset[v] != 0) {
        tracks[v].noise_clocks +=
            bit19_rises(a, static_cast<uint64_t>(a) + static_cast<uint64_t>(f) * reset[v]) +
            bit19_rises(0, static_cast<uint64_t>(f) * (c - reset[v]));
        next = f * (c - reset[v]);
        any_reset[v] = true;
      } else {
        tracks[v].noise_clocks +=
            bit19_rises(a, static_cast<uint64_t>(a) + static_cast<uint64_t>(f) * c);
        next = (a + f * c) & kAccumulatorMask;
      }
      accumulator[v] = next;
      reset_scratch[v][m] = static_cast<uint8_t>(reset[v]);
      tracks[v].accumulator[m] = next;
      tracks[v].phase[m] = test[v] ? 0u : (next << 8) + ((f * timing.fraction[m]) >> 8);
    }
  }
  for (size_t v = 0; v < 3; ++v) {
    if (involved[v] && !any_reset[v]) tracks[v].reset = nullptr;
  }
}

bool envelope_pass(const BlockTiming& timing, Envelope& envelope, float* level) {
  const uint32_t n = timing.samples;
  if (n == 0) return envelope.level != 0;
  const uint32_t total = timing.elapsed[n - 1];
  constexpr float kLevelUnit = 1.0f / 255.0f;
  uint16_t period = envelope_period(envelope);
  uint32_t next = cycles_to_tick(envelope.rate_counter, period);
  if (envelope_steady(envelope)) {
    std::fill_n(level, n, static_cast<float>(envelope.level) * kLevelUnit);
    if (total < next) {
      envelope.rate_counter =
          static_cast<uint16_t>((envelope.rate_counter + total) & (kRateCounterRange - 1));
    } else {
      envelope.rate_counter = static_cast<uint16_t>((total - next) % period);
    }
    return envelope.level != 0;
  }
  // Runs of samples between rate ticks share a level: the sample of the
  // next tick is estimated from the cycle count and then checked exactly.
  bool sounding = false;
  const float samples_per_cycle = timing.samples_per_cycle;
  uint32_t m = 0;
  while (m < n) {
    uint32_t j = n;
    if (next <= total) {
      const float estimate = static_cast<float>(next) * samples_per_cycle;
      j = std::clamp(static_cast<uint32_t>(estimate), m, n - 1);
      while (j > m && timing.elapsed[j - 1] >= next) --j;
      while (timing.elapsed[j] < next) ++j;  // elapsed[n - 1] = total >= next
    }
    const float value = static_cast<float>(envelope.level) * kLevelUnit;
    std::fill(level + m, level + j, value);
    sounding = sounding || (envelope.level != 0 && j > m);
    if (j == n) break;
    while (timing.elapsed[j] >= next) {
      envelope_tick(envelope);
      period = envelope_period(envelope);
      next += period;
    }
    m = j;
  }
  envelope.rate_counter = static_cast<uint16_t>((period + kRateCounterRange - (next - total)) &
                                                (kRateCounterRange - 1));
  return sounding;
}

namespace {

template <bool kResets, bool kAdjusted>
WaveEnd render_kind(const BlockTiming& timing, const WaveJob& job) {
  switch (job.kind) {
    case WaveKind::kSawtooth:
      return render_wave<WaveKind::kSawtooth, kResets, kAdjusted>(timing, job);
    case WaveKind::kTriangle:
      return render_wave<WaveKind::kTriangle, kResets, kAdjusted>(timing, job);
    case WaveKind::kPulse: return render_wave<WaveKind::kPulse, kResets, kAdjusted>(timing, job);
    case WaveKind::kNoise: return render_wave<WaveKind::kNoise, kResets, kAdjusted>(timing, job);
    case WaveKind::kCombined:
      return render_wave<WaveKind::kCombined, kResets, kAdjusted>(timing, job);
    case WaveKind::kSampled:
      return render_wave<WaveKind::kSampled, kResets, kAdjusted>(timing, job);
    case WaveKind::kConstant: break;
  }
  return render_wave<WaveKind::kConstant, kResets, kAdjusted>(timing, job);
}

}  // namespace

WaveEnd waveform_pass(const BlockTiming& timing, const WaveJob& job) {
  // The tail and the gain splits of the timed render have their own
  // instances, so that the plain passes do not test for them per event.
  const bool adjusted = job.tail != kNoTail || job.splits != nullptr;
  if (job.own->reset != nullptr) {
    return adjusted ? render_kind<true, true>(timing, job) : render_kind<true, false>(timing, job);
  }
  return adjusted ? render_kind<false, true>(timing, job) : render_kind<false, false>(timing, job);
}

}  // namespace sid::precise
