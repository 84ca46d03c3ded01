// The speed-bit rule of the tune information.
#include "tunes/tune_info.h"

namespace tunes {

bool song_speed_bit(const TuneInfo& info, uint8_t song_index) {
  const unsigned length = info.speed_flags.length < info.speed_flags.bytes.size()
                              ? info.speed_flags.length
                              : static_cast<unsigned>(info.speed_flags.bytes.size());
  if (length == 0) return false;
  unsigned song = song_index;
  // With length 2, song 20 becomes 15 and reads bit 7 of bytes[0]. The zero check above keeps
  // length * 8 - 1 from wrapping around.
  if (song >= length * 8) song = length * 8 - 1;
  return ((info.speed_flags.bytes[length - 1 - song / 8] >> (song % 8)) & 1) != 0;
}

}  // namespace tunes
