// Fuzz target: the song-length database reader on any text (inputs with an
// odd first byte inside a "[Database]" section, so that entries are tried),
// and the digest of the same bytes. Every entry kept has a lower-case
// 32-digit key and at least one time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tunes/song_lengths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0) text = "[Database]\n" + text.substr(1);
  const tunes::SongLengths database = tunes::parse_song_lengths(text);
  for (const auto& [digest, songs] : database.songs_by_digest) {
    if (digest.size() != 32 || songs.empty()) abort();
    for (const char c : digest) {
      if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) abort();
    }
    if (tunes::tune_song_lengths(database, digest).size() != songs.size()) abort();
  }
  if (tunes::md5_hex(std::span<const uint8_t>(data, size)).size() != 32) abort();
  return 0;
}
