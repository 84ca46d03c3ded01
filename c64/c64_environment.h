// The C64 environment a tune expects after start-up: the timer value and
// $D019 in the I/O image, the system and processor vectors in RAM, the SID
// window's start state, and the processor-port value a routine runs with.
#pragma once

#include <cstdint>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"

namespace c64 {

/// The processor-port value of a C64 after start-up, $01 = 7, with the I/O
/// area mapped in. Routines below $A000 run with it, and so do play runs
/// that start from an interrupt vector.
inline constexpr uint8_t kStartPortValue = 7;

/// Puts the values a C64 has after start-up in place: the CIA 1 timer A value
/// ($4025 PAL, $4295 NTSC) and $D019 in the I/O image, the system and
/// processor vectors in RAM. Runs after loading, so it overrides tune data.
void setup_c64_environment(C64Machine& machine, VideoStandard standard);

/// Puts the SID window of the register image `io`, routed by `map`, into
/// its start state before a tune's init run: every byte of $D400-$D7FF 0,
/// then every chip of the map (a further chip's home may lie outside the
/// window) with its register slots 0-28 cleared and volume $0F in its mode
/// and volume register, and the fourth voice stopped ($FD in $D41D). Either
/// renderer then starts from silence. (The complete machine's bus keeps
/// such an image and map of its own.)
void reset_sid_window(IoImage& io, const SidMap& map);
/// The same in the machine's I/O image, with no gate-off marks left.
void reset_sid_window(C64Machine& machine);

/// The processor-port value for a routine that starts at `address`.
uint8_t bank_for_address(uint16_t address);

}  // namespace c64
