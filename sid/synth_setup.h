// Setting the synthesizer up for a run, muting its voices and resetting the
// voices before a tune starts. The driver calls setup_synth once per run
// with the run's settings; reset_sid once per conversion before the init
// run.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "platform/memory.h"
#include "sid/stereo_mode.h"
#include "sid/synth_state.h"

namespace sid {

/// floor(2^40 / 985248): 2^40 over the PAL C64 clock.
inline constexpr uint64_t kPalRateFactor = (uint64_t{1} << 40) / c64::kPalCpuClock;
static_assert(kPalRateFactor == 1115974);

/// floor(f × 1115974 / 65536), with a 64-bit intermediate product: output
/// samples per PAL clock cycle with 24 fraction bits (the same in NTSC
/// mode). The oscillators divide it by frequency register values.
constexpr uint32_t rate_ratio_for(uint16_t output_frequency) {
  return static_cast<uint32_t>(uint64_t{output_frequency} * kPalRateFactor / 65536u);
}

/// Sets the synthesizer up for a run at `output_frequency` (4000..44100 Hz)
/// in `stereo_mode`, with the voices of `mute_mask` muted (bit v: voice
/// v + 1): derives rate_ratio, obtains the division table's block from
/// `memory` and fills it, builds the tables and chooses the renderer and
/// the channel weights. False when `memory` has no block for the division
/// table; the state cannot render then.
bool setup_synth(SynthState& synth, uint16_t output_frequency, StereoMode stereo_mode,
                 uint8_t mute_mask, platform::MemoryService& memory);

/// Mutes voice 0..3 (voices 1-4) in both channels, or unmutes it when it is
/// muted already.
void toggle_voice_mute(SynthState& synth, int voice);

/// Silences every voice, the fourth voice included; once per conversion
/// before the tune's init run, beside the SID window's start state
/// (c64::reset_sid_window).
void reset_sid(SynthState& synth);

}  // namespace sid
