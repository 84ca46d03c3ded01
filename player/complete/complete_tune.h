// What the complete C64 needs to know of a tune: a plain record that the
// caller fills from the tune it loaded (player/ knows no tune files). It
// holds the header's facts and the bytes the tune puts into C64 memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "c64/tune_hardware.h"

namespace player::complete {

/// How the tune wants to be played.
enum class TuneFormat : uint8_t {
  kPsid = 0,  ///< called by a player: init once, then play (or its own handler)
  kRsid = 1,  ///< a C64 program: init is started on the power-on machine
};

/// Bytes the tune puts into C64 memory at `address` (wrapping at $FFFF
/// is not allowed: the bytes end at $FFFF at the latest).
struct TuneBlock {
  uint16_t address = 0;
  std::span<const uint8_t> bytes;
};

/// The tune's facts. The spans of `blocks` refer to the caller's memory,
/// which must outlive the song start.
struct CompleteTune {
  TuneFormat format = TuneFormat::kPsid;
  /// What the header names of the machine: clock, chip models, the
  /// further chips' addresses.
  c64::TuneHardware hardware{};
  /// An RSID tune with a C64 BASIC part (the header's flags bit 1).
  bool basic_part = false;
  /// The load address (where the data goes), the init address (PSID: 0
  /// means the load address) and the play address (0: the tune's own
  /// interrupt handler plays; always 0 for RSID).
  uint16_t load_address = 0;
  uint16_t init_address = 0;
  uint16_t play_address = 0;
  /// The header's free memory: the first page and the number of pages (0
  /// and 0: not given; start page $FF: none free).
  uint8_t free_start_page = 0;
  uint8_t free_page_count = 0;
  /// What goes into memory: the tune's data at its load address, and any
  /// other block the caller adds (a player for music data).
  std::vector<TuneBlock> blocks;
};

/// Whether the tune is an RSID tune with a C64 BASIC part, which the
/// machine cannot start (it has no BASIC interpreter).
constexpr bool has_basic_part(const CompleteTune& tune) {
  return tune.format == TuneFormat::kRsid && tune.basic_part;
}

/// Where init is called: the init address, or for a PSID tune whose init
/// address is 0 the load address.
constexpr uint16_t init_entry(const CompleteTune& tune) {
  return tune.init_address != 0 || tune.format == TuneFormat::kRsid ? tune.init_address
                                                                    : tune.load_address;
}

}  // namespace player::complete
