// The C64's clocks and the CIA 1 timer A values a C64 starts with, for the
// two video standards. The environment puts the start value in place; the
// play scheduling turns a timer value into a call rate; the fourth voice
// counts its rates in PAL clock cycles.
#pragma once

#include <cstdint>

#include "c64/c64_memory.h"

namespace c64 {

/// The video standard, which fixes the CPU clock and the timer's start value.
enum class VideoStandard : uint8_t {
  kPal = 0,
  kNtsc = 1,
};

/// CPU clocks in Hz.
inline constexpr uint32_t kPalCpuClock = 985248;
inline constexpr uint32_t kNtscCpuClock = 1022727;
/// CIA 1 timer A after start-up: the KERNAL's 60 Hz interrupt timer on
/// either machine (985,248 / 16,421 and 1,022,727 / 17,045 are both about
/// 60 Hz), not the video frame: a PAL frame comes 50 times a second.
inline constexpr uint16_t kPalTimerValue = 0x4025;
inline constexpr uint16_t kNtscTimerValue = 0x4295;
/// Play calls per second of a tune paced by the PAL video frame.
inline constexpr uint32_t kPalFrameRate = 50;

/// I/O image index of CIA 1 timer A, low byte then high byte ($DC04/$DC05).
inline constexpr uint16_t kCiaTimerIndex = io_offset(0xDC04);

constexpr uint32_t cpu_clock(VideoStandard standard) {
  return standard == VideoStandard::kNtsc ? kNtscCpuClock : kPalCpuClock;
}

constexpr uint16_t start_timer_value(VideoStandard standard) {
  return standard == VideoStandard::kNtsc ? kNtscTimerValue : kPalTimerValue;
}

}  // namespace c64
