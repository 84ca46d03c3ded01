// File images of tunes, built field by field for the tests: PSID headers of
// every version with the C64 data after them, text info files and PlaySID
// icons (the descriptions of an info-file pair; the data file is plain C64
// data), and .MUS files. Numbers are laid out here by hand, not by the
// programs' own byte-order helpers.
//
//   test_support::PsidImage tune;
//   tune.play_address = 0x1100;
//   tune.put(0x1000, {0xA9, 0x0F, 0x8D, 0x18, 0xD4, 0x60}).put(0x1100, {0x60});
//   folder.write("tune.sid", tune.bytes());
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

/// A PSID (or RSID) file: every header field, and the data after the header.
/// Words are big-endian. Each field is written at its offset whatever the
/// version (flags at $76, start page $78, page length $79, second and third
/// SID address $7A and $7B); the header is then cut or padded with zeros to
/// data_offset, so a version 1 file (data_offset $76) has no flags.
struct PsidImage {
  std::string magic = "PSID";  ///< its first four bytes are written
  uint16_t version = 2;
  uint16_t data_offset = 0x7C;
  uint16_t load_address = 0x1000;  ///< 0: the data begins with its own load address
  uint16_t init_address = 0x1000;
  uint16_t play_address = 0x1003;
  uint16_t songs = 1;
  uint16_t start_song = 1;
  uint32_t speed = 0;
  std::string name = "Name";  ///< the three texts: up to 32 bytes each
  std::string author = "Author";
  std::string copyright = "1990 Someone";
  uint16_t flags = 0;
  uint8_t start_page = 0;
  uint8_t page_length = 0;
  uint8_t second_sid_address = 0;
  uint8_t third_sid_address = 0;
  /// Everything after the header.
  std::vector<uint8_t> data{};

  /// Puts bytes at a C64 address at or above the data's load address (the
  /// header's, or the one embedded at the start of the data), growing the
  /// data with zeros as needed.
  PsidImage& put(uint16_t address, const std::vector<uint8_t>& bytes);
  /// Makes the data begin with its own load address (little-endian), as a
  /// header load address of 0 asks for; call it before put.
  PsidImage& embed_load_address(uint16_t address);
  /// The same header with other data.
  PsidImage with_data(std::vector<uint8_t> other_data) const;
  /// The file.
  std::vector<uint8_t> bytes() const;
};

/// A text info file (the NAME.SID of a NAME.SID + NAME.DAT pair): its items
/// in the order stored files have them, each ended by line_end.
struct InfoText {
  std::string address = "1000,1000,1003";  ///< load, init and play, hexadecimal
  std::string songs = "1";                 ///< "count" or "count,start"
  std::string speed = "0";                 ///< hexadecimal
  std::string name = "Name";
  std::string author = "Author";
  std::string copyright = "1990 Someone";
  /// Lines after the texts ("SIDSONG=YES").
  std::vector<std::string> more_lines{};
  std::string line_end = "\r\n";

  std::string text() const;
  std::vector<uint8_t> bytes() const;
};

/// A PlaySID icon (the NAME.INF of a NAME.INF + NAME.DAT pair): `prefix`
/// (the icon's own structures), the default tool "SID:PLAYSID" and the
/// tool-type table (its size word, then each tool type with its length and
/// zero byte).
std::vector<uint8_t> playsid_icon(const std::vector<uint8_t>& prefix,
                                  const std::vector<std::string>& tool_types);

/// A .MUS file: the load address, the three voices' lengths (little-endian
/// words), the voices' music data and whatever follows (the texts).
struct MusImage {
  uint16_t load_address = 0x0FFE;
  std::array<std::vector<uint8_t>, 3> voices{};
  std::vector<uint8_t> tail{};

  std::vector<uint8_t> bytes() const;
};

/// Appends a big-endian 32-bit number.
void append_be32(std::vector<uint8_t>& bytes, uint32_t value);

}  // namespace test_support
