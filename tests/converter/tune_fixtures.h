// Small PSID tunes assembled by hand for the converter's tests, and helpers
// for temporary directories and WAV files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fixtures {

/// A PSID version 2 tune: header fields and the C64 data from `load` on.
struct PsidTune {
  uint16_t load = 0x1000;
  uint16_t init = 0x1000;
  uint16_t play = 0x1100;
  uint16_t songs = 1;
  uint16_t start_song = 1;
  uint32_t speed = 0;
  std::vector<uint8_t> data;

  /// Puts code or data at a C64 address at or above `load`.
  PsidTune& put(uint16_t address, const std::vector<uint8_t>& bytes) {
    const size_t at = address - load;
    if (data.size() < at + bytes.size()) data.resize(at + bytes.size(), 0);
    for (uint8_t byte : bytes) data[address++ - load] = byte;
    return *this;
  }

  /// The file image: the 0x7C-byte header (big-endian words), then the data.
  std::vector<uint8_t> image() const {
    std::vector<uint8_t> file(0x7C, 0);
    auto word = [&file](size_t at, uint16_t value) {
      file[at] = static_cast<uint8_t>(value >> 8);
      file[at + 1] = static_cast<uint8_t>(value & 0xFF);
    };
    file[0] = 'P';
    file[1] = 'S';
    file[2] = 'I';
    file[3] = 'D';
    word(0x04, 2);
    word(0x06, 0x7C);
    word(0x08, load);
    word(0x0A, init);
    word(0x0C, play);
    word(0x0E, songs);
    word(0x10, start_song);
    word(0x12, static_cast<uint16_t>(speed >> 16));
    word(0x14, static_cast<uint16_t>(speed & 0xFFFF));
    const std::string name = "fixture";
    for (size_t i = 0; i < name.size(); ++i) file[0x16 + i] = static_cast<uint8_t>(name[i]);
    file.insert(file.end(), data.begin(), data.end());
    return file;
  }
};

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
inline PsidTune sounding_tune() {
  PsidTune tune;
  tune.put(0x1000, sound_on()).put(0x1019, {kRts});
  tune.put(0x1100, {kRts});
  return tune;
}

/// A fresh directory under the system's temporary folder, removed with the
/// object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korven-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

/// The largest distance of a sample from silence (128).
inline int peak(const std::vector<uint8_t>& samples) {
  int largest = 0;
  for (uint8_t s : samples) largest = std::max(largest, std::abs(int{s} - 128));
  return largest;
}

/// Names in a directory, for checking that no temporary file was left.
inline std::vector<std::string> directory_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixtures
