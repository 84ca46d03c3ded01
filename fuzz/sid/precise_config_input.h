// The precise engine's configuration as its fuzz targets read it: 5 bytes
// (rate, flags, models, mute mask, filter curve). The clock byte that
// follows is each target's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/fuzz_input.h"
#include "sid/precise/engine.h"

namespace fuzz_input {

/// Rate: one of the usual rates, or with bit 7 any rate from the lowest in
/// steps of 1,448 Hz. Flags: bit 0 stereo, bit 1 no filter, bits 2-7 the
/// chip count (1-3). Models: bit k chip k is an 8580.
inline sid::precise::EngineConfig read_engine_config(Reader& in) {
  using namespace sid::precise;
  EngineConfig config;
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000};
  const uint8_t rate_byte = in.byte();
  config.output_rate = (rate_byte & 0x80) != 0 ? kMinOutputRate + (rate_byte & 0x7Fu) * 1448u
                                               : rates[rate_byte % std::size(rates)];
  const uint8_t flags = in.byte();
  config.stereo = (flags & 1) != 0;
  config.filter = (flags & 2) == 0;
  config.chip_count = static_cast<uint8_t>(1 + (flags >> 2) % 3);
  const uint8_t models = in.byte();
  for (size_t k = 0; k < kMaxChips; ++k) {
    config.models[k] = ((models >> k) & 1) != 0 ? ChipModel::kMos8580 : ChipModel::kMos6581;
  }
  config.mute_mask = in.byte() & 0x0F;
  config.filter_curve = in.byte() / 255.0;
  return config;
}

}  // namespace fuzz_input
