// Small PSID tunes assembled by hand for the converter's tests, and helpers
// for WAV files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tune_images.h"

namespace fixtures {

/// The PSID tune the converter's tests start from: version 2, data from
/// $1000, init at $1000 and play at $1100, one song, no author or
/// copyright text.
inline test_support::PsidImage psid_tune() {
  test_support::PsidImage tune;
  tune.play_address = 0x1100;
  tune.name = "fixture";
  tune.author.clear();
  tune.copyright.clear();
  return tune;
}

// Hand-assembled pieces of 6510 code.

/// Voice 1 plays a sawtooth at full sustain: AD 0, SR $F0, frequency $2000,
/// control $21. 25 bytes, no RTS.
inline std::vector<uint8_t> sound_on() {
  return {0xA9, 0x00, 0x8D, 0x05, 0xD4, 0xA9, 0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x00, 0x8D,
          0x00, 0xD4, 0xA9, 0x20, 0x8D, 0x01, 0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4};
}
constexpr uint8_t kRts = 0x60;
constexpr uint8_t kRti = 0x40;

/// A tune that sounds from the init routine on; play does nothing.
inline test_support::PsidImage sounding_tune() {
  test_support::PsidImage tune = psid_tune();
  tune.put(0x1000, sound_on()).put(0x1019, {kRts});
  tune.put(0x1100, {kRts});
  return tune;
}

inline uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                               (uint32_t{bytes[at + 3]} << 24));
}
inline uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

/// The sample bytes of a finished WAV file (between the 44-byte header and
/// the 75-byte information chunk); empty when the file is too short.
inline std::vector<uint8_t> wav_samples(const std::vector<uint8_t>& wav) {
  if (wav.size() < 119) return {};
  return {wav.begin() + 44, wav.end() - 75};
}

/// The 16-bit samples of a finished WAV file (wav_samples as little-endian
/// pairs).
inline std::vector<int16_t> wav_samples16(const std::vector<uint8_t>& wav) {
  const std::vector<uint8_t> bytes = wav_samples(wav);
  std::vector<int16_t> samples;
  samples.reserve(bytes.size() / 2);
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    samples.push_back(static_cast<int16_t>(le16(bytes, at)));
  }
  return samples;
}

/// The RMS of 16-bit samples in dBFS (-1000 for silence).
inline double rms_dbfs(const std::vector<int16_t>& samples) {
  double sum = 0.0;
  for (const int16_t s : samples) sum += static_cast<double>(s) * s;
  if (samples.empty() || sum == 0.0) return -1000.0;
  return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0);
}

/// One chunk of a RIFF file, as the file's own sizes place it.
struct RiffChunk {
  std::string id;
  size_t offset = 0;  ///< of the chunk's id
  uint32_t size = 0;  ///< of its data, the pad byte not counted
};

/// The chunks of a RIFF WAVE file, read as RIFF lays them out: one after
/// the other from offset 12, each padded to an even length. Stops at the
/// first chunk that does not fit in the file.
inline std::vector<RiffChunk> riff_chunks(const std::vector<uint8_t>& file) {
  std::vector<RiffChunk> chunks;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    RiffChunk chunk{std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                    at, le32(file, at + 4)};
    if (at + 8 + chunk.size > file.size()) break;
    chunks.push_back(chunk);
    at += 8 + chunk.size + chunk.size % 2;
  }
  return chunks;
}

/// The largest distance of a sample from silence (128).
inline int peak(const std::vector<uint8_t>& samples) {
  int largest = 0;
  for (uint8_t s : samples) largest = std::max(largest, std::abs(int{s} - 128));
  return largest;
}

}  // namespace fixtures
