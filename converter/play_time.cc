// Reading play times: a small cursor over the text, every step checked
// against overflow.
#include "converter/play_time.h"

#include <cstddef>
#include <limits>

namespace converter {
namespace {

constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

uint64_t digit_value(char c) {
  return static_cast<uint64_t>(static_cast<unsigned char>(c) - '0');
}

/// value = value * factor + addend, false when the result needs more than
/// 64 bits (value is then unchanged).
bool scale_and_add(uint64_t& value, uint64_t factor, uint64_t addend) {
  if (value > (kLargest - addend) / factor) return false;
  value = value * factor + addend;
  return true;
}

/// One or more digits at `at` as a number; false when there is no digit or
/// the number needs more than 64 bits.
bool read_number(std::string_view text, size_t& at, uint64_t& value) {
  const size_t first = at;
  value = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (!scale_and_add(value, 10, digit_value(text[at]))) return false;
    ++at;
  }
  return at > first;
}

/// Exactly two digits making 00 to 59.
bool read_below_sixty(std::string_view text, size_t& at, uint64_t& value) {
  if (text.size() - at < 2 || !is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  value = digit_value(text[at]) * 10 + digit_value(text[at + 1]);
  at += 2;
  return value < 60;
}

/// A dot followed by one to three digits, as milliseconds.
bool read_fraction(std::string_view text, size_t& at, uint64_t& milliseconds) {
  ++at;  // the dot
  milliseconds = 0;
  uint64_t unit = 100;
  size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (++digits > 3) return false;
    milliseconds += digit_value(text[at]) * unit;
    unit /= 10;
    ++at;
  }
  return digits > 0;
}

}  // namespace

std::optional<uint64_t> parse_play_time(std::string_view text) {
  size_t at = 0;
  uint64_t seconds = 0;
  if (!read_number(text, at, seconds)) return std::nullopt;
  // Up to two groups ":SS": minutes then seconds, or hours, minutes and
  // seconds; each group turns what came before into the next larger unit.
  for (int group = 0; group < 2 && at < text.size() && text[at] == ':'; ++group) {
    ++at;
    uint64_t below_sixty = 0;
    if (!read_below_sixty(text, at, below_sixty)) return std::nullopt;
    if (!scale_and_add(seconds, 60, below_sixty)) return std::nullopt;
  }
  uint64_t fraction = 0;
  if (at < text.size() && text[at] == '.' && !read_fraction(text, at, fraction)) {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  if (!scale_and_add(seconds, 1000, fraction)) return std::nullopt;
  return seconds;
}

uint64_t frames_for_time(uint64_t milliseconds, uint32_t frames_per_second) {
  // ms x rate / 1000 split at whole seconds, so that no product can wrap:
  // the whole seconds give exactly seconds x rate frames, and the rest of
  // fewer than 1000 ms adds its rounded share (the multiple of 1000 in the
  // whole part does not change the rounding).
  const uint64_t whole_seconds = milliseconds / 1000;
  const uint64_t rest = milliseconds % 1000;
  const uint64_t rest_frames = (rest * frames_per_second + 500) / 1000;
  if (frames_per_second == 0) return 0;
  uint64_t frames = whole_seconds;
  if (!scale_and_add(frames, frames_per_second, rest_frames)) return kLargest;
  return frames;
}

}  // namespace converter
