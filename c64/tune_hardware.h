// The machine a tune was written for, as its PSID header names it: the
// clock, each SID chip's model and the addresses of a second and third
// chip. The header reader (tunes/psid_header.h) decodes it from the flags
// word and the address bytes; the precise run's plan (player/precise_run.h)
// and the default renderer's notes read it. Tunes in the other forms, and
// PSID headers of version 1, name nothing: every field stays unknown.
#pragma once

#include <array>
#include <cstdint>

#include "c64/sid_map.h"

namespace c64 {

/// The clock a header names (two bits of the flags word).
enum class TuneClock : uint8_t {
  kUnknown = 0,
  kPal = 1,
  kNtsc = 2,
  kPalAndNtsc = 3,
};

/// The SID model a header names for one chip (two bits of the flags word).
enum class TuneSidModel : uint8_t {
  kUnknown = 0,
  k6581 = 1,
  k8580 = 2,
  k6581And8580 = 3,
};

/// What a tune's header says about its machine.
struct TuneHardware {
  TuneClock clock = TuneClock::kUnknown;
  /// Per chip the header has room for, in header order: the first chip,
  /// the second (version 3 on) and the third (version 4).
  std::array<TuneSidModel, kSidChipCount> sid_models{};
  /// The second and third chip's addresses as extra_sid_address gives them
  /// from the header's address bytes (0: none, or a byte that names no
  /// chip).
  std::array<uint16_t, kSidChipCount - 1> extra_sid_addresses{};
};

/// The SID map of the chips `hardware` names (multi_chip_sid_map of its
/// further addresses; the one-chip map when it names none).
constexpr SidMap tune_sid_map(const TuneHardware& hardware) {
  return multi_chip_sid_map(hardware.extra_sid_addresses[0], hardware.extra_sid_addresses[1]);
}

}  // namespace c64
