// Helpers of the tune-loading tests: a temporary directory that removes
// itself, and builders for PSID headers and PlaySID icons.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tune_test {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunes_test_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void write(std::string_view name, std::string_view text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  std::string path_;
};

/// The header fields a PSID test file is made of.
struct PsidFields {
  std::string magic = "PSID";
  uint16_t version = 2;
  uint16_t data_offset = 0x7C;
  uint16_t load_address = 0x1000;
  uint16_t init_address = 0x1000;
  uint16_t play_address = 0x1003;
  uint16_t songs = 1;
  uint16_t start_song = 1;
  uint32_t speed = 0;
  std::string name = "Name";
  std::string author = "Author";
  std::string copyright = "1990 Someone";
  uint16_t flags = 0;
};

inline void put_word(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value);
}

/// A PSID file: a header of data_offset bytes (at least the fields) and then
/// `data`.
inline std::vector<uint8_t> make_psid(const PsidFields& fields, const std::vector<uint8_t>& data) {
  const size_t header_length = fields.data_offset < 0x7C ? 0x7C : fields.data_offset;
  std::vector<uint8_t> bytes(header_length, 0);
  for (size_t i = 0; i < 4 && i < fields.magic.size(); ++i)
    bytes[i] = static_cast<uint8_t>(fields.magic[i]);
  put_word(bytes, 0x04, fields.version);
  put_word(bytes, 0x06, fields.data_offset);
  put_word(bytes, 0x08, fields.load_address);
  put_word(bytes, 0x0A, fields.init_address);
  put_word(bytes, 0x0C, fields.play_address);
  put_word(bytes, 0x0E, fields.songs);
  put_word(bytes, 0x10, fields.start_song);
  put_word(bytes, 0x12, static_cast<uint16_t>(fields.speed >> 16));
  put_word(bytes, 0x14, static_cast<uint16_t>(fields.speed));
  const auto put_text = [&](size_t offset, const std::string& text) {
    for (size_t i = 0; i < 32 && i < text.size(); ++i)
      bytes[offset + i] = static_cast<uint8_t>(text[i]);
  };
  put_text(0x16, fields.name);
  put_text(0x36, fields.author);
  put_text(0x56, fields.copyright);
  put_word(bytes, 0x76, fields.flags);
  bytes.resize(fields.data_offset);  // a data offset below 0x7C overlaps the header
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

inline void put_long(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

/// A PlaySID icon: `prefix` bytes (the icon's own structures), the
/// "SID:PLAYSID" default tool, the table size word and each tool type with
/// its length and zero byte.
inline std::vector<uint8_t> make_icon(const std::vector<uint8_t>& prefix,
                                      const std::vector<std::string>& tool_types) {
  std::vector<uint8_t> bytes = prefix;
  put_long(bytes, 12);
  const std::string_view tool = "SID:PLAYSID";
  bytes.insert(bytes.end(), tool.begin(), tool.end());
  bytes.push_back(0);
  put_long(bytes, static_cast<uint32_t>(4 * (tool_types.size() + 1)));
  for (const std::string& type : tool_types) {
    put_long(bytes, static_cast<uint32_t>(type.size() + 1));
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace tune_test
