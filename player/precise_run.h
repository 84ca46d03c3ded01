// The set-up of a run in the precise mode: from what the tune's header says
// about its machine (c64::TuneHardware) and what the options ask for, the
// engine's configuration, the SID map, and the clock and video standard of
// the complete C64 the run plays on (player/complete/complete_run.h).
//
// Rules:
//  - Clock: NTSC (1,022,727 Hz) when the header flags NTSC alone, PAL
//    (985,248 Hz) for every other value (unknown, PAL, both),
//    unless an option forces one. The chosen clock is the engine's clock
//    (pitch = frequency x clock / 2^24), and its video standard is the
//    machine's: the VIC-II's timing (a PAL 6569 or an NTSC 6567R8: the
//    frame, the raster interrupt) and the CIA timer our KERNAL starts at
//    reset (1/60 s of the clock), so that the tune's own interrupts give it
//    its speed.
//  - Chip models: per chip from the model its header slot names: the 8580
//    when only the 8580 is flagged, the 6581 for every other value; a
//    further chip whose slot says nothing takes the first chip's model. An
//    option forces one model on every chip.
//  - Chips: the first at $D400; a second and a third where the header's
//    address bytes name them (c64::tune_sid_map, multi_chip_sid_map):
//    only valid, distinct addresses count, numbered in header order, so a
//    header with only a valid third address has two chips. The second chip
//    present sounds mostly right in stereo, the third mostly left (the
//    engine's placement). Without further chips the map is the designed
//    one-chip map.
//  - Mute mask: bits 0-2 mute voices 1-3 on every chip, bit 3 the fourth
//    voice.
#pragma once

#include <array>
#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/sid_map.h"
#include "c64/tune_hardware.h"
#include "sid/precise/engine.h"

namespace player {

enum class ClockChoice : uint8_t {
  kFromTune = 0,
  kPal,
  kNtsc,
};

enum class ModelChoice : uint8_t {
  kFromTune = 0,
  kMos6581,
  kMos8580,
};

/// The options of a precise run.
struct PreciseOptions {
  /// Output frames per second, sid::precise::kMinOutputRate..kMaxOutputRate.
  uint32_t output_rate = 48000;
  bool stereo = false;
  /// Bits 0-2: voices 1-3 on every chip; bit 3: the fourth voice.
  uint8_t mute_mask = 0;
  ClockChoice clock = ClockChoice::kFromTune;
  ModelChoice model = ModelChoice::kFromTune;
  /// The 6581 cutoff curve, sid::precise::kMinFilterCurve..kMaxFilterCurve.
  double filter_curve = sid::precise::kDefaultFilterCurve;
  /// False: every voice goes straight to the output.
  bool filter = true;
};

/// What the run uses.
struct PrecisePlan {
  sid::precise::EngineConfig engine;
  c64::SidMap sid_map = c64::single_chip_sid_map();
  /// The clock's video standard: the complete C64's video chip and timing.
  c64::VideoStandard video_standard = c64::VideoStandard::kPal;
  /// The CPU clock in Hz (the engine's clock too).
  uint32_t clock_hz = c64::kPalCpuClock;
  /// The chips' base addresses ($D400 first; 0 for chips that do not exist).
  std::array<uint16_t, c64::kSidChipCount> chip_addresses{};
};

/// Fills `plan` from what the tune's header names (the caller decodes it:
/// tunes/psid_header.h) and the options. kRateOutOfRange or
/// kFilterCurveOutOfRange for options outside their ranges (`plan` is then
/// left as it was), else kNone.
sid::precise::ConfigError plan_precise_run(const c64::TuneHardware& hardware,
                                           const PreciseOptions& options, PrecisePlan& plan);

/// Frames of one output buffer of the precise renderer at `output_rate`:
/// one second, in mono and stereo alike.
constexpr uint32_t precise_frames_per_buffer(uint32_t output_rate) {
  return output_rate;
}

/// The mute mask of the engine of stem `voice` (0-3: voices 1-3 on every
/// chip, the fourth voice): every other voice.
constexpr uint8_t precise_stem_mute_mask(uint32_t voice) {
  return static_cast<uint8_t>(0x0Fu & ~(1u << voice));
}

}  // namespace player
