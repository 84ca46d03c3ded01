// The texts of a tune (title, author, released) as UTF-8.
//
// Tune files store their texts in Latin-1, in practice Windows-1252
// ("H\xFClsbeck", "R\xF6dig"). The console, JSON and WAV tags need UTF-8,
// and a JSON library refuses invalid UTF-8, so the texts are converted
// once, byte by byte:
//
//   0x20-0x7E   ASCII, unchanged
//   0x80-0x9F   the Windows-1252 characters (0x80 the euro sign U+20AC,
//               0x93 and 0x94 the curly quotes, ...)
//   0xA0-0xFF   U+00A0-U+00FF, as in Latin-1
//
// Every other byte becomes U+FFFD, the replacement character: the five
// bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D; their
// C1 control code points would reach a terminal as controls), and the
// controls 0x00-0x1F and 0x7F, which have no place in a one-line text and
// must not reach a terminal. The result is always valid, printable UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tunes {

/// The UTF-8 form of a Windows-1252 tune text.
std::string tune_text_to_utf8(std::string_view stored);

}  // namespace tunes
