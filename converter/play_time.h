// Play times typed by the user (--time, --fade) and their length in frames.
//
// A time is written in one of three forms, each with an optional fraction of
// one to three digits after a dot (".5" is 500 ms, ".05" is 50 ms):
//
//   S          seconds, any number of digits ("90", "90.5", "3600")
//   M:SS       minutes, any number of digits, and two-digit seconds 00-59
//   H:MM:SS    hours, any number of digits, two-digit minutes and seconds
//
// Nothing else is taken: no sign, no blanks, no empty part ("1:", ":30",
// "1.", ".5"), no single-digit seconds after a colon ("1:5" could mean 1:05
// or 1:50), no value of 60 or more after a colon, and no time whose
// milliseconds do not fit in 64 bits. How long a file may really be (the
// 4 GiB rule) is for the caller to apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace converter {

/// The time `text` gives, in milliseconds; nothing when the text is not one
/// of the forms above.
std::optional<uint64_t> parse_play_time(std::string_view text);

/// The number of frames a time of `milliseconds` lasts at `frames_per_second`,
/// rounded to the nearest frame (a half frame rounds up). Exact integer
/// arithmetic; a result beyond 64 bits gives UINT64_MAX.
uint64_t frames_for_time(uint64_t milliseconds, uint32_t frames_per_second);

}  // namespace converter
