// Reading and writing multi-byte numbers in a fixed byte order. The formats
// the programs handle fix theirs: C64 data, the SID registers and the WAV
// file are little-endian; PSID headers, PlaySID icons and PP20 files are
// big-endian. Every read and write of such a number goes through these
// helpers, with the offset checked by std::span where the library checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

/// The 16-bit number of a low and a high byte.
constexpr uint16_t le16(uint8_t low, uint8_t high) {
  return static_cast<uint16_t>(low | (high << 8));
}

constexpr uint8_t low_byte(uint16_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}

constexpr uint8_t high_byte(uint16_t value) {
  return static_cast<uint8_t>(value >> 8);
}

/// Little-endian 16 bits at `offset`.
constexpr uint16_t read_le16(std::span<const uint8_t> bytes, size_t offset) {
  return le16(bytes[offset], bytes[offset + 1]);
}

constexpr void write_le16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = low_byte(value);
  bytes[offset + 1] = high_byte(value);
}

constexpr void write_le32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Big-endian 16, 24 and 32 bits at `offset`.
constexpr uint16_t read_be16(std::span<const uint8_t> bytes, size_t offset) {
  return le16(bytes[offset + 1], bytes[offset]);
}

constexpr uint32_t read_be24(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) << 16 |
         static_cast<uint32_t>(bytes[offset + 1]) << 8 | static_cast<uint32_t>(bytes[offset + 2]);
}

constexpr uint32_t read_be32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) << 24 | read_be24(bytes, offset + 1);
}

constexpr void write_be32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace platform
