// Fuzz target: the text info file parser. Half of the inputs are parsed as
// they are; the other half are laid out as an info file whose keywords stand
// where the parser expects them, with the values taken from the input
// (pieces separated by 0xFF bytes), so the fuzzer reaches the number and
// text readers of every item instead of stopping at the first keyword.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tunes/info_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tunes::TuneInfo info;
  if (size == 0 || (data[0] & 1) == 0) {
    tunes::parse_info_text(std::span<const uint8_t>(data, size), info);
    return 0;
  }
  static const char* const kItems[] = {
      "MORVALE INFOFILE", "ADDRESS=",   "SONGS=",     "SPEED=", "NAME=",
      "AUTHOR=",          "COPYRIGHT=", "SIDSONG=YES"};
  std::vector<uint8_t> text;
  size_t position = 1;
  for (const char* item : kItems) {
    for (const char* c = item; *c != 0; ++c) text.push_back(static_cast<uint8_t>(*c));
    while (position < size && data[position] != 0xFF) text.push_back(data[position++]);
    ++position;  // past the separator
  }
  tunes::parse_info_text(std::span<const uint8_t>(text.data(), text.size()), info);
  return 0;
}
