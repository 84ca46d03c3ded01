// The tune images, laid out byte by byte.
#include "tests/support/tune_images.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace test_support {

namespace {

// Builds the bytes of tune files so that tests can hand the loaders exact headers and data. PSID
// header fields go through the put helpers at fixed offsets, into a buffer that must already be
// large enough; the append helpers grow the vector, so for icons and .MUS files the order of the
// calls is the file layout. PsidImage keeps its data apart from the header until bytes() joins
// them, and put() depends on the load address set before it, by the field or by
// embed_load_address().
void put_be16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Stops at 32 bytes and adds no zero, so a 32-character text fills its field; a shorter one ends
// in the zeros the buffer already holds.
void put_text(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  for (size_t i = 0; i < 32 && i < text.size(); ++i) {
    bytes[offset + i] = static_cast<uint8_t>(text[i]);
  }
}

void append_le16(std::vector<uint8_t>& bytes, size_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

PsidImage& PsidImage::put(uint16_t address, const std::vector<uint8_t>& bytes) {
  size_t start = 0;
  uint16_t base = load_address;
  // The first two data bytes are then the address, low byte first, and C64 data starts at index 2:
  // after 00 30, a put at $3005 lands at index 2 + 5 = 7.
  if (load_address == 0) {
    if (data.size() < 2) throw std::logic_error("PsidImage::put: no embedded load address");
    start = 2;
    base = static_cast<uint16_t>(data[0] | data[1] << 8);
  }
  if (address < base) throw std::logic_error("PsidImage::put: address below the load address");
  const size_t at = start + (address - base);
  // Grows but never shrinks, so a later put may overwrite bytes in the middle and keep what
  // follows them.
  if (data.size() < at + bytes.size()) data.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  return *this;
}

PsidImage& PsidImage::embed_load_address(uint16_t address) {
  load_address = 0;
  // Inserted, not overwritten: data already present moves up two bytes and from then on counts as
  // starting at this address.
  data.insert(data.begin(),
              {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
  return *this;
}

PsidImage PsidImage::with_data(std::vector<uint8_t> other_data) const {
  PsidImage copy = *this;
  copy.data = std::move(other_data);
  return copy;
}

std::vector<uint8_t> PsidImage::bytes() const {
  // Every field up to $7B is written before the cut below, so the buffer needs $7C bytes even when
  // data_offset is smaller.
  std::vector<uint8_t> file(data_offset < 0x7C ? 0x7C : data_offset, 0);
  for (size_t i = 0; i < 4 && i < magic.size(); ++i) file[i] = static_cast<uint8_t>(magic[i]);
  put_be16(file, 0x04, version);
  put_be16(file, 0x06, data_offset);
  put_be16(file, 0x08, load_address);
  put_be16(file, 0x0A, init_address);
  put_be16(file, 0x0C, play_address);
  put_be16(file, 0x0E, songs);
  put_be16(file, 0x10, start_song);
  put_be16(file, 0x12, static_cast<uint16_t>(speed >> 16));
  put_be16(file, 0x14, static_cast<uint16_t>(speed & 0xFFFF));
  put_text(file, 0x16, name);
  put_text(file, 0x36, author);
  put_text(file, 0x56, copyright);
  put_be16(file, 0x76, flags);
  file[0x78] = start_page;
  file[0x79] = page_length;
  file[0x7A] = second_sid_address;
  file[0x7B] = third_sid_address;
  file.resize(data_offset);  // a data offset below $7C cuts the header short
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::string InfoText::text() const {
  std::string all = "MORVALE INFOFILE" + line_end;
  const std::pair<const char*, const std::string*> items[] = {
      {"ADDRESS=", &address}, {"SONGS=", &songs},   {"SPEED=", &speed},
      {"NAME=", &name},       {"AUTHOR=", &author}, {"COPYRIGHT=", &copyright},
  };
  for (const auto& [key, value] : items) all += key + *value + line_end;
  for (const std::string& line : more_lines) all += line + line_end;
  return all;
}

std::vector<uint8_t> InfoText::bytes() const {
  // Held in a variable because both iterators must come from the same string; two calls of text()
  // would give two.
  const std::string all = text();
  return {all.begin(), all.end()};
}

std::vector<uint8_t> playsid_icon(const std::vector<uint8_t>& prefix,
                                  const std::vector<std::string>& tool_types) {
  std::vector<uint8_t> bytes = prefix;
  append_be32(bytes, 12);
  const std::string_view tool = "SID:PLAYSID";
  bytes.insert(bytes.end(), tool.begin(), tool.end());
  bytes.push_back(0);
  // Four bytes for each tool type and four more: six types give 28, none gives 4.
  append_be32(bytes, static_cast<uint32_t>(4 * (tool_types.size() + 1)));
  for (const std::string& type : tool_types) {
    append_be32(bytes, static_cast<uint32_t>(type.size() + 1));
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.push_back(0);
  }
  return bytes;
}

std::vector<uint8_t> MusImage::bytes() const {
  std::vector<uint8_t> file;
  append_le16(file, load_address);
  for (const std::vector<uint8_t>& voice : voices) append_le16(file, voice.size());
  for (const std::vector<uint8_t>& voice : voices)
    file.insert(file.end(), voice.begin(), voice.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

void append_be32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

}  // namespace test_support
