// The console's escaping of echoed names and values: valid UTF-8 passes,
// the controls, the bytes outside valid UTF-8 and the backslash are
// written so that nothing reaches the terminal as a control and each text
// reads back one way.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {

namespace {

TEST(PrintableText, EscapesControlsInvalidUtf8AndTheBackslash) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII", "Commando.sid", "Commando.sid"},
      {"blanks and every printable", " !~/-", " !~/-"},
      {"the backslash", "a\\b", "a\\\\b"},
      {"a text that looks escaped", "\\x1B", "\\\\x1B"},
      {"controls", std::string("\x1B[2J\t\n\r", 7) + std::string(1, '\0') + "\x7F",
       "\\x1B[2J\\x09\\x0A\\x0D\\x00\\x7F"},
      {"two-byte UTF-8", "H\xC3\xBClsbeck", "H\xC3\xBClsbeck"},
      {"three-byte UTF-8 (the euro sign)", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four-byte UTF-8 (U+1D11E)", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      {"the highest code point, U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"Windows-1252, not UTF-8", "H\xFClsbeck", "H\\xFClsbeck"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short at the end", "ok\xC3", "ok\\xC3"},
      {"a sequence cut short by ASCII", "\xE2\x82z", "\\xE2\\x82z"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"a surrogate, U+D800", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"bytes that never begin UTF-8", "\xF5\xFF", "\\xF5\\xFF"},
      {"valid after invalid", "\xFF\xC3\xA9", "\\xFF\xC3\xA9"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(printable_text(c.text), c.shown);
  }
}

}  // namespace

}  // namespace platform
