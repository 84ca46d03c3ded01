// The text info file and PlaySID icon parsers and the two pair loaders.
//
// Every read goes through the bounds of the file image: a number or text
// that reaches the end of the file simply ends there, and a keyword that the
// file has no room for does not match.
#include "tunes/info_file_reader.h"

#include <optional>

#include "platform/byte_order.h"
#include "tunes/decrunch_in_memory.h"
#include "tunes/tune_file.h"

namespace tunes {

namespace {

constexpr size_t kIconSearchEnd = 2046;  // last position of the 00 0C pair
constexpr size_t kDefaultToolLength = 12;

bool is_hex_digit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_line_end(uint8_t c) {
  return c == '\r' || c == '\n';
}

// Text info file address: up to 4 real hexadecimal digits; the first other
// character ends the number and stays.
uint16_t read_text_address(std::span<const uint8_t> text, size_t& position) {
  uint16_t value = 0;
  for (int count = 0; count < 4 && position < text.size() && is_hex_digit(text[position]);
       ++count) {
    value = static_cast<uint16_t>(value * 16 + untested_digit_value(text[position++]));
  }
  return value;
}

// Text info file song number: up to 5 decimal digits, kept modulo 256.
uint8_t read_text_song_number(std::span<const uint8_t> text, size_t& position) {
  uint8_t value = 0;
  for (int count = 0;
       count < 5 && position < text.size() && text[position] >= '0' && text[position] <= '9';
       ++count) {
    value = static_cast<uint8_t>(value * 10 + (text[position++] - '0'));
  }
  return value;
}

// The speed field of both formats: up to 8 untested characters, ended early
// by `ends_early`.
template <typename EndsEarly>
uint32_t read_speed_value(std::span<const uint8_t> text, size_t& position, EndsEarly ends_early) {
  uint32_t value = 0;
  for (int count = 0; count < 8 && position < text.size() && !ends_early(text[position]); ++count) {
    value = value * 16 + untested_digit_value(text[position++]);
  }
  return value;
}

void store_speed_value(TuneInfo& info, uint32_t value) {
  info.speed_flags.bytes.fill(0);
  info.speed_flags.length = 4;
  platform::write_be32(info.speed_flags.bytes, 0, value);
}

// A text up to the first byte `ends` takes (or the end of the file); the
// characters past `max_length` are read and dropped.
template <typename Ends>
std::string read_text(std::span<const uint8_t> text, size_t& position, size_t max_length,
                      Ends ends) {
  std::string value;
  for (; position < text.size() && !ends(text[position]); ++position) {
    if (value.size() < max_length) value.push_back(static_cast<char>(text[position]));
  }
  return value;
}

uint8_t start_song_from(uint8_t value) {
  return value == 0 ? 0 : static_cast<uint8_t>(value - 1);
}

struct TextItem {
  std::string_view keyword;
  std::string TuneInfo::*field;
  size_t max_length;
};

constexpr TextItem kTextItems[] = {
    {"NAME=", &TuneInfo::tune_name, kTuneNameMax},
    {"AUTHOR=", &TuneInfo::tune_author, kTuneAuthorMax},
    {"COPYRIGHT=", &TuneInfo::tune_copyright, kTuneCopyrightMax},
};

// Icon address: up to 4 untested characters. A comma ends the first two
// early and is consumed, CR or LF ends the third; after 4 characters a
// following comma is consumed.
uint16_t read_icon_address(std::span<const uint8_t> text, size_t& position, bool last) {
  uint16_t value = 0;
  for (int count = 0; count < 4 && position < text.size(); ++count) {
    const uint8_t c = text[position];
    if (!last && c == ',') {
      ++position;
      return value;
    }
    if (last && is_line_end(c)) return value;
    value = static_cast<uint16_t>(value * 16 + untested_digit_value(c));
    ++position;
  }
  if (position < text.size() && text[position] == ',') ++position;
  return value;
}

// Icon decimal number: untested characters up to a comma (when `comma_ends`)
// or the zero byte, modulo 256.
uint8_t read_icon_decimal(std::span<const uint8_t> text, size_t& position, bool comma_ends) {
  uint8_t value = 0;
  while (position < text.size() && text[position] != 0 && !(comma_ends && text[position] == ',')) {
    value = static_cast<uint8_t>(value * 10 + untested_digit_value(text[position++]));
  }
  return value;
}

// The tool type at `position`: a 4-byte big-endian length (low 16 bits used)
// and its text. Gives the text's start and moves `position` to the next tool
// type; nullopt when the file has no room for the length.
std::optional<size_t> next_tool_type(std::span<const uint8_t> file, size_t& position) {
  if (position > file.size() || file.size() - position < 4) return std::nullopt;
  const size_t length = platform::read_be16(file, position + 2);
  const size_t text_start = position + 4;
  position = text_start + length;
  return text_start;
}

bool load_pair(TuneFileName& name, std::string_view description_extension, TuneForm form,
               bool (*parse)(std::span<const uint8_t>, TuneInfo&), c64::C64Memory& memory,
               TuneInfo& info, platform::FileSystem& files,
               std::vector<platform::FileInfo>& files_read) {
  set_extension(name, description_extension);
  const std::optional<uint32_t> description_size = read_tune_file(name, memory, files, files_read);
  if (!description_size) return false;
  // The description is not decrunched.
  if (!parse(std::span<const uint8_t>(memory.data(), *description_size), info)) return false;

  set_extension(name, ".DAT");
  std::string data_file;
  const std::optional<uint32_t> data_size =
      read_tune_file(name, memory, files, files_read, &data_file);
  if (!data_size || !take_data_file(memory, *data_size, info)) return false;
  info.form = form;
  info.data_file = data_file;
  info.psid_file.clear();
  if (!take_load_address(std::span<const uint8_t>(memory.data(), info.file_length),
                         info.load_address, info.data_offset) ||
      !place_tune_data(memory, info)) {
    return false;
  }
  clear_outside_tune(memory, info);
  return true;
}

}  // namespace

bool match_keyword(std::span<const uint8_t> text, size_t& position, std::string_view keyword) {
  if (position > text.size() || text.size() - position < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    uint8_t c = text[position + i];
    if (c >= 0x61 && c <= 0x7F) c = static_cast<uint8_t>(c - 0x20);
    if (c != static_cast<uint8_t>(keyword[i])) return false;
  }
  position += keyword.size();
  return true;
}

void skip_separators(std::span<const uint8_t> text, size_t& position) {
  while (position < text.size()) {
    const uint8_t c = text[position];
    if (c != ',' && c != ' ' && c != '\r' && c != '\n' && c != 0) return;
    ++position;
  }
}

uint8_t untested_digit_value(uint8_t character) {
  int value = static_cast<int8_t>(static_cast<uint8_t>(character - 0x30));
  if (value > 9) value -= 7;
  return static_cast<uint8_t>(value & 0x0F);
}

bool parse_info_text(std::span<const uint8_t> file, TuneInfo& info) {
  size_t position = 0;
  if (!match_keyword(file, position, "MORVALE INFOFILE")) return false;
  info.data_offset = 0;
  skip_separators(file, position);

  if (!match_keyword(file, position, "ADDRESS=")) return false;
  info.load_address = read_text_address(file, position);
  skip_separators(file, position);
  info.init_address = read_text_address(file, position);
  skip_separators(file, position);
  info.play_address = read_text_address(file, position);
  skip_separators(file, position);

  if (!match_keyword(file, position, "SONGS=")) return false;
  info.song_count = read_text_song_number(file, position);
  info.start_song = 0;
  if (position < file.size() && file[position] == ',') {
    ++position;
    info.start_song = start_song_from(read_text_song_number(file, position));
  }
  skip_separators(file, position);

  if (!match_keyword(file, position, "SPEED=")) return false;
  store_speed_value(info, read_speed_value(file, position, is_line_end));
  skip_separators(file, position);

  for (const TextItem& item : kTextItems) {
    if (!match_keyword(file, position, item.keyword)) return false;
    info.*item.field = read_text(file, position, item.max_length, is_line_end);
    skip_separators(file, position);
  }

  info.data_kind =
      match_keyword(file, position, "SIDSONG=YES") ? DataKind::kMusMusic : DataKind::kProgram;
  return true;
}

bool parse_playsid_icon(std::span<const uint8_t> file, TuneInfo& info) {
  std::optional<size_t> tool_string;
  for (size_t at = 0; at <= kIconSearchEnd && at + 1 < file.size(); ++at) {
    if (file[at] != 0x00 || file[at + 1] != 0x0C) continue;
    size_t text = at + 2;
    if (match_keyword(file, text, "SID:PLAYSID")) {
      tool_string = at + 2;
      break;
    }
  }
  if (!tool_string) return false;
  // Past the string with its zero byte and the size word of the tool-type
  // table.
  size_t next = *tool_string + kDefaultToolLength + 4;
  const auto is_zero = [](uint8_t c) { return c == 0; };

  std::optional<size_t> text = next_tool_type(file, next);
  size_t position = text.value_or(0);
  if (!text || !match_keyword(file, position, "ADDRESS=")) return false;
  info.load_address = read_icon_address(file, position, false);
  info.init_address = read_icon_address(file, position, false);
  info.play_address = read_icon_address(file, position, true);

  text = next_tool_type(file, next);
  position = text.value_or(0);
  if (!text || !match_keyword(file, position, "SONGS=")) return false;
  info.song_count = read_icon_decimal(file, position, true);
  if (info.song_count == 0) info.song_count = 1;
  info.start_song = 0;
  if (position < file.size() && file[position] == ',') {
    ++position;
    info.start_song = start_song_from(read_icon_decimal(file, position, false));
  }

  text = next_tool_type(file, next);
  position = text.value_or(0);
  if (!text || !match_keyword(file, position, "SPEED=")) return false;
  store_speed_value(info, read_speed_value(file, position, is_zero));

  for (const TextItem& item : kTextItems) {
    text = next_tool_type(file, next);
    position = text.value_or(0);
    if (!text || !match_keyword(file, position, item.keyword)) return false;
    info.*item.field = read_text(file, position, item.max_length, is_zero);
  }

  info.data_offset = 0;
  text = next_tool_type(file, next);
  position = text.value_or(0);
  info.data_kind = (text && match_keyword(file, position, "SIDSONG=YES")) ? DataKind::kMusMusic
                                                                          : DataKind::kProgram;
  return true;
}

bool load_sid_pair(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  return load_pair(name, ".SID", TuneForm::kInfoText, parse_info_text, memory, info, files,
                   files_read);
}

bool load_inf_pair(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  return load_pair(name, ".INF", TuneForm::kPlaySidIcon, parse_playsid_icon, memory, info, files,
                   files_read);
}

}  // namespace tunes
