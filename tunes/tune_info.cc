// The speed-bit rule of the tune information and the song numbers of a
// PSID header.
#include "tunes/tune_info.h"

namespace tunes {

bool song_speed_bit(const SpeedFlags& flags, uint8_t song_index) {
  const unsigned length =
      flags.length < flags.bytes.size() ? flags.length : static_cast<unsigned>(flags.bytes.size());
  if (length == 0) return false;
  unsigned song = song_index;
  if (song >= length * 8) song = length * 8 - 1;
  return ((flags.bytes[length - 1 - song / 8] >> (song % 8)) & 1) != 0;
}

uint16_t psid_songs_played(uint16_t stated) {
  if (stated == 0) return 1;
  return stated > kMostPsidSongs ? kMostPsidSongs : stated;
}

uint8_t song_index_of_number(uint16_t number) {
  return static_cast<uint8_t>(number - 1u);
}

uint8_t psid_start_song_index(uint16_t start_song) {
  return start_song == 0 ? 0 : song_index_of_number(start_song);
}

}  // namespace tunes
