// Tune texts to UTF-8: hand-worked bytes of each range, every byte checked
// against the system's own Windows-1252 converter (iconv), and every result
// taken by a JSON library.
#include "tunes/tune_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using tunes::tune_text_to_utf8;

TEST(TuneText, HandWorkedBytes) {
  struct Case {
    const char* what;
    std::string stored;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", "Commando", "Commando"},
      {"u umlaut", "H\xFClsbeck", "H\xC3\xBClsbeck"},
      {"o umlaut",
       "R\xF6"
       "dig",
       "R\xC3\xB6"
       "dig"},
      {"no-break space, the first Latin-1 byte", "\xA0", "\xC2\xA0"},
      {"y diaeresis, the last byte", "\xFF", "\xC3\xBF"},
      {"copyright sign", "\xA9 1987", "\xC2\xA9 1987"},
      {"euro sign", "\x80", "\xE2\x82\xAC"},
      {"curly quotes", "\x93Hi\x94", "\xE2\x80\x9CHi\xE2\x80\x9D"},
      {"f with hook, two bytes of UTF-8", "\x83", "\xC6\x92"},
      {"Y diaeresis", "\x9F", "\xC5\xB8"},
      {"undefined bytes", "\x81\x8D\x8F\x90\x9D",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"controls", std::string("a\x01\tb\x1F\x7F", 6),
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a zero byte", std::string("\0", 1), "\xEF\xBF\xBD"},
      {"tilde and blank stay", " ~", " ~"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tune_text_to_utf8(c.stored), c.utf8);
  }
}

/// The C library's conversion of one Windows-1252 byte; empty when it
/// knows no character for it.
std::string iconv_utf8(iconv_t converter, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  size_t in_left = 1;
  size_t out_left = sizeof out;
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    return "";
  }
  return std::string(out, sizeof out - out_left);
}

TEST(TuneText, EveryPrintableByteAsTheSystemConverterHasIt) {
  const iconv_t converter = iconv_open("UTF-8", "CP1252");
  // iconv_open answers (iconv_t)-1 when it has no such converter.
  if (reinterpret_cast<intptr_t>(converter) == -1) {
    GTEST_SKIP() << "the C library has no CP1252 converter";
  }
  int compared = 0;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    const std::string expected = iconv_utf8(converter, static_cast<uint8_t>(byte));
    if (expected.empty()) continue;  // undefined in Windows-1252: see above
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    EXPECT_EQ(tune_text_to_utf8(std::string(1, static_cast<char>(byte))), expected);
    ++compared;
  }
  iconv_close(converter);
  // 95 ASCII characters, 27 of 0x80-0x9F, 96 of 0xA0-0xFF.
  EXPECT_EQ(compared, 95 + 27 + 96);
}

TEST(TuneText, EveryByteGivesTextAJsonLibraryTakes) {
  std::string all;
  for (int byte = 0; byte <= 0xFF; ++byte) all.push_back(static_cast<char>(byte));
  const std::string utf8 = tune_text_to_utf8(all);
  // dump() throws on invalid UTF-8; the parsed copy must be the same text.
  std::string dumped;
  ASSERT_NO_THROW(dumped = nlohmann::json(utf8).dump());
  EXPECT_EQ(nlohmann::json::parse(dumped).get<std::string>(), utf8);
}

}  // namespace
