// Building the tagged LIST/INFO chunk, the sizes of a file and its header.
#include "converter/wav_tags.h"

#include <cstring>
#include <string>

#include "converter/version_text.h"

namespace converter {
namespace {

/// The ISFT field: the converter's 53-character identification and two
/// zero bytes, as in the designed file.
constexpr uint32_t kIdentificationFieldSize = kIdentificationLength + 2;

constexpr uint32_t kHeaderSize = 44;

void put_id(std::vector<uint8_t>& bytes, const char (&id)[5]) {
  for (size_t i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id[i]));
}

void put_32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void put_16_at(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_32_at(uint8_t* at, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// A subchunk: id, size, the field's bytes, and a zero pad byte when the
/// size is odd.
void put_subchunk(std::vector<uint8_t>& bytes, const char (&id)[5], std::string_view field) {
  put_id(bytes, id);
  put_32(bytes, static_cast<uint32_t>(field.size()));
  for (const char c : field) bytes.push_back(static_cast<uint8_t>(c));
  if (field.size() % 2 != 0) bytes.push_back(0);
}

/// `text` up to its first zero byte, cut to at most `limit` bytes at a
/// character boundary (a UTF-8 continuation byte, 10xxxxxx, never starts a
/// character).
std::string_view cut_text(std::string_view text, size_t limit) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

/// A text tag with its zero byte; nothing for an empty text.
void put_text_tag(std::vector<uint8_t>& bytes, const char (&id)[5], std::string_view text) {
  const std::string_view kept = tag_text(text);
  if (kept.empty()) return;
  std::string field(kept);
  field.push_back('\0');
  put_subchunk(bytes, id, field);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view tag_text(std::string_view text) {
  return cut_text(text, kLongestTagText);
}

SongTags song_tags(std::string_view title, std::string_view author, std::string_view released,
                   uint16_t song_number, uint16_t song_count) {
  SongTags tags{std::string(tag_text(title)), std::string(tag_text(author)),
                std::string(tag_text(released))};
  if (song_count <= 1) return tags;
  tags.track = song_number;
  tags.track_count = song_count;
  // Appended rather than concatenated: gcc 12's -Wrestrict misreads
  // "(" + std::string&& in an optimised build.
  std::string number = "(";
  number += track_text(tags);
  number += ')';
  if (tags.title.empty()) {
    tags.title = number;
  } else {
    // The number is what tells the songs apart: it stays, the title makes room.
    tags.title = std::string(cut_text(tags.title, kLongestTagText - number.size() - 1));
    tags.title += " " + number;
  }
  return tags;
}

std::string track_text(const SongTags& tags) {
  if (tags.track_count == 0) return "";
  return std::to_string(tags.track) + "/" + std::to_string(tags.track_count);
}

std::string_view release_year(std::string_view released) {
  if (released.size() < 4) return {};
  for (size_t i = 0; i < 4; ++i) {
    if (!is_digit(released[i])) return {};
  }
  if (released.size() > 4 && is_digit(released[4])) return {};
  return released.substr(0, 4);
}

std::vector<uint8_t> tagged_info_chunk(const SongTags& tags) {
  std::vector<uint8_t> chunk;
  put_id(chunk, "LIST");
  put_32(chunk, 0);  // the size, set below
  put_id(chunk, "INFO");
  std::string identification = identification_text();
  identification.resize(kIdentificationFieldSize, '\0');  // the two zero bytes
  put_subchunk(chunk, "ISFT", identification);
  put_text_tag(chunk, "INAM", tags.title);
  put_text_tag(chunk, "IART", tags.author);
  put_text_tag(chunk, "ICRD", release_year(tag_text(tags.released)));
  put_text_tag(chunk, "ICOP", tags.released);
  put_text_tag(chunk, "ITRK", track_text(tags));
  put_32_at(&chunk[4], static_cast<uint32_t>(chunk.size() - 8));
  return chunk;
}

std::optional<WavLayout> wav_layout(uint64_t data_size, uint64_t info_chunk_size, OddDataPad pad) {
  constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
  if (data_size > kLargestFile || info_chunk_size > kLargestFile) return std::nullopt;
  const uint64_t data_pad = pad == OddDataPad::kWritten ? data_size % 2 : 0;
  const uint64_t file_size = kHeaderSize + data_size + data_pad + info_chunk_size;
  if (file_size > kLargestFile) return std::nullopt;
  WavLayout layout;
  layout.data_size = static_cast<uint32_t>(data_size);
  layout.data_pad = static_cast<uint32_t>(data_pad);
  layout.file_size = static_cast<uint32_t>(file_size);
  layout.riff_size = layout.file_size - 8;
  return layout;
}

std::array<uint8_t, 44> wav_header(const WavLayout& layout, uint16_t channels,
                                   uint32_t frames_per_second, uint16_t bits_per_sample) {
  std::array<uint8_t, kHeaderSize> h{};
  const auto block_align = static_cast<uint16_t>(channels * bits_per_sample / 8);
  std::memcpy(&h[0], "RIFF", 4);
  put_32_at(&h[4], layout.riff_size);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_32_at(&h[16], 16);
  put_16_at(&h[20], 1);  // PCM
  put_16_at(&h[22], channels);
  put_32_at(&h[24], frames_per_second);
  put_32_at(&h[28], frames_per_second * block_align);
  put_16_at(&h[32], block_align);
  put_16_at(&h[34], bits_per_sample);
  std::memcpy(&h[36], "data", 4);
  put_32_at(&h[40], layout.data_size);
  return h;
}

}  // namespace converter
