// The set-up of a precise run from the tune's header and the options.
#include "player/precise_run.h"

#include <utility>

namespace player {

namespace {

namespace precise = sid::precise;

uint16_t flag_field(uint16_t flags, uint16_t shift) {
  return static_cast<uint16_t>((flags >> shift) & 3u);
}

precise::ChipModel model_of_field(uint16_t field) {
  return field == kPsidFieldSecond ? precise::ChipModel::kMos8580 : precise::ChipModel::kMos6581;
}

}  // namespace

precise::ConfigError plan_precise_run(const TuneMachine& tune, const PreciseOptions& options,
                                      PrecisePlan& plan) {
  if (options.output_rate < precise::kMinOutputRate ||
      options.output_rate > precise::kMaxOutputRate) {
    return precise::ConfigError::kRateOutOfRange;
  }
  if (!(options.filter_curve >= precise::kMinFilterCurve &&
        options.filter_curve <= precise::kMaxFilterCurve)) {
    return precise::ConfigError::kFilterCurveOutOfRange;
  }
  PrecisePlan result;

  bool ntsc = flag_field(tune.flags, kPsidClockShift) == kPsidFieldSecond;
  if (options.clock != ClockChoice::kFromTune) ntsc = options.clock == ClockChoice::kNtsc;
  result.video_standard = ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
  result.clock_hz = c64::cpu_clock(result.video_standard);

  // The chips, each with the model field of its header slot.
  const uint16_t second = c64::extra_sid_address(tune.second_sid_byte);
  const uint16_t third = c64::extra_sid_address(tune.third_sid_byte);
  result.sid_map = c64::multi_chip_sid_map(second, third);
  const uint16_t first_field = flag_field(tune.flags, kPsidFirstModelShift);
  std::array<uint16_t, c64::kSidChipCount> fields{first_field, first_field, first_field};
  result.chip_addresses[0] = c64::kSidWindowStart;
  size_t chip = 1;
  const std::array<std::pair<uint16_t, uint16_t>, 2> extras{
      {{second, kPsidSecondModelShift}, {third, kPsidThirdModelShift}}};
  for (const auto& [address, shift] : extras) {
    if (chip >= result.sid_map.chip_count) break;
    // An address that names no chip, or the block of the chip before it.
    if (address == 0 || c64::io_offset(address) != result.sid_map.home_index[chip]) continue;
    result.chip_addresses[chip] = address;
    const uint16_t field = flag_field(tune.flags, shift);
    if (field != kPsidFieldUnknown) fields[chip] = field;
    ++chip;
  }

  precise::EngineConfig& config = result.engine;
  config.clock_hz = result.clock_hz;
  config.output_rate = options.output_rate;
  config.stereo = options.stereo;
  config.mute_mask = options.mute_mask & 0x0F;
  config.chip_count = result.sid_map.chip_count;
  for (size_t k = 0; k < precise::kMaxChips; ++k) {
    config.models[k] = model_of_field(fields[k]);
    if (options.model == ModelChoice::kMos6581) config.models[k] = precise::ChipModel::kMos6581;
    if (options.model == ModelChoice::kMos8580) config.models[k] = precise::ChipModel::kMos8580;
  }
  config.filter = options.filter;
  config.filter_curve = options.filter_curve;
  plan = result;
  return precise::ConfigError::kNone;
}

}  // namespace player
