// Windows-1252 to UTF-8: the 32 characters of 0x80-0x9F from a table, the
// rest by rule.
#include "tunes/tune_text.h"

#include <array>
#include <cstdint>

namespace tunes {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Windows-1252's characters for 0x80-0x9F; the five undefined bytes (0x81,
/// 0x8D, 0x8F, 0x90, 0x9D) map to the replacement character U+FFFD.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88-8F
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98-9F
};

char32_t code_point(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return kReplacement;
  if (byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80u];
  return byte;
}

/// Appends the UTF-8 form of a code point below U+10000.
void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string tune_text_to_utf8(std::string_view stored) {
  std::string text;
  text.reserve(stored.size());
  for (const char c : stored) append_utf8(text, code_point(static_cast<uint8_t>(c)));
  return text;
}

}  // namespace tunes
