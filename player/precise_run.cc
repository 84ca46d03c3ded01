// The set-up of a precise run from the tune's header and the options.
#include "player/precise_run.h"

#include <array>

namespace player {

namespace {

namespace precise = sid::precise;

precise::ChipModel model_of(c64::TuneSidModel named) {
  return named == c64::TuneSidModel::k8580 ? precise::ChipModel::kMos8580
                                           : precise::ChipModel::kMos6581;
}

}  // namespace

precise::ConfigError plan_precise_run(const c64::TuneHardware& hardware,
                                      const PreciseOptions& options, PrecisePlan& plan) {
  if (options.output_rate < precise::kMinOutputRate ||
      options.output_rate > precise::kMaxOutputRate) {
    return precise::ConfigError::kRateOutOfRange;
  }
  // Written as a negated in-range test so that a NaN curve, for which both comparisons are false,
  // is rejected too.
  if (!(options.filter_curve >= precise::kMinFilterCurve &&
        options.filter_curve <= precise::kMaxFilterCurve)) {
    return precise::ConfigError::kFilterCurveOutOfRange;
  }
  PrecisePlan result;

  bool ntsc = hardware.clock == c64::TuneClock::kNtsc;
  if (options.clock != ClockChoice::kFromTune) ntsc = options.clock == ClockChoice::kNtsc;
  result.video_standard = ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
  // Derived from the video standard just chosen, so a forced clock changes both together and they
  // cannot disagree.
  result.clock_hz = c64::cpu_clock(result.video_standard);

  // The chips, each with the model its header slot names.
  result.sid_map = c64::tune_sid_map(hardware);
  const c64::TuneSidModel first = hardware.sid_models[0];
  // Every chip starts with the first chip's model, so a further chip keeps it unless its own slot
  // names one below.
  std::array<c64::TuneSidModel, c64::kSidChipCount> named{first, first, first};
  result.chip_addresses[0] = c64::kSidWindowStart;
  size_t chip = 1;
  // `chip` advances only on a match, while `slot` always does. With slot 0 zero and slot 1 holding
  // the second chip's address, that address goes to chip_addresses[1], but its model comes from
  // sid_models[2], since entry 0 belongs to the first chip.
  for (size_t slot = 0; slot < hardware.extra_sid_addresses.size(); ++slot) {
    // Stops before home_index is read for a chip the map does not have; a one-chip map leaves at
    // once.
    if (chip >= result.sid_map.chip_count) break;
    // An address that names no chip, or the block of the chip before it.
    const uint16_t address = hardware.extra_sid_addresses[slot];
    if (address == 0 || c64::io_offset(address) != result.sid_map.home_index[chip]) continue;
    result.chip_addresses[chip] = address;
    const c64::TuneSidModel model = hardware.sid_models[slot + 1];
    if (model != c64::TuneSidModel::kUnknown) named[chip] = model;
    ++chip;
  }

  precise::EngineConfig& config = result.engine;
  config.clock_hz = result.clock_hz;
  config.output_rate = options.output_rate;
  config.stereo = options.stereo;
  config.mute_mask = options.mute_mask & 0x0F;
  config.chip_count = result.sid_map.chip_count;
  // Fills the models of absent chips as well. `named` is indexed by the engine's chip limit, so
  // kSidChipCount must not be smaller than kMaxChips.
  for (size_t k = 0; k < precise::kMaxChips; ++k) {
    config.models[k] = model_of(named[k]);
    if (options.model == ModelChoice::kMos6581) config.models[k] = precise::ChipModel::kMos6581;
    if (options.model == ModelChoice::kMos8580) config.models[k] = precise::ChipModel::kMos8580;
  }
  config.filter = options.filter;
  config.filter_curve = options.filter_curve;
  plan = result;
  return precise::ConfigError::kNone;
}

}  // namespace player
