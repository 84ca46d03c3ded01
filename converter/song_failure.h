// Why a song of a conversion could not start or could not play on: the
// account a machine gives (the designed interpreter of its instruction
// bounds, the complete C64 of its stops), from which the conversion driver
// chooses the note and the error ending.
#pragma once

#include <cstdint>

namespace converter {

enum class SongFailureKind : uint8_t {
  /// The designed machine: the init routine did not return within `bound`
  /// instructions; the play calls of one buffer used up their shared
  /// `bound`; one play call did not return within the `bound` of a run.
  kInitBound,
  kBufferBound,
  kPlayCallBound,
  /// The complete C64: a PSID's init routine did not return within `bound`
  /// seconds of emulated time.
  kInitTime,
  /// The complete C64: a JAM opcode (`opcode`) stopped the processor at
  /// `address`.
  kProcessorStopped,
  /// The complete C64: the BRK at `address` went through the default BRK
  /// vector, with no handler of the tune's own.
  kBrkWithoutHandler,
  /// The complete C64 cannot start the tune: an RSID tune with a C64 BASIC
  /// part, or a tune that leaves no free memory for our code.
  kBasicPart,
  kNoRoom,
};

struct SongFailure {
  SongFailureKind kind = SongFailureKind::kInitBound;
  uint64_t bound = 0;
  /// Where the processor was (the instruction it would run next, the
  /// JAM's or the BRK's own address).
  uint16_t address = 0;
  uint8_t opcode = 0;
};

}  // namespace converter
