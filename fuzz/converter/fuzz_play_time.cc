// Fuzz target: the play-time reader on any text, and the frame count of
// every time it takes. A time taken must come back unchanged when written
// again as seconds with three fraction digits.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "converter/play_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<uint64_t> milliseconds = converter::parse_play_time(text);
  if (!milliseconds) return 0;
  for (const char c : text) {
    if ((c < '0' || c > '9') && c != ':' && c != '.') abort();
  }
  char again[32];
  std::snprintf(again, sizeof again, "%" PRIu64 ".%03" PRIu64, *milliseconds / 1000,
                *milliseconds % 1000);
  if (converter::parse_play_time(again) != milliseconds) abort();
  // Frames never fall as the time grows, and at 1000 frames a second they
  // are the milliseconds.
  uint32_t rate = 44100;
  if (size >= 4)
    rate = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
  if (*milliseconds < UINT64_MAX && converter::frames_for_time(*milliseconds, rate) >
                                        converter::frames_for_time(*milliseconds + 1, rate)) {
    abort();
  }
  if (converter::frames_for_time(*milliseconds, 1000) != *milliseconds) abort();
  return 0;
}
