// Fuzz target: the PlaySID icon parser. Half of the inputs are parsed as
// they are; the other half are laid out as an icon: some leading bytes from
// the input, the default-tool string "SID:PLAYSID", the table size word, and
// then the tool types, each a length word (taken from the input) and its
// keyword followed by input bytes up to the next 0xFF, so the fuzzer reaches
// the readers of every tool type.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tunes/info_file_reader.h"

namespace {

void put_word(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tunes::TuneInfo info;
  if (size < 2 || (data[0] & 1) == 0) {
    tunes::parse_playsid_icon(std::span<const uint8_t>(data, size), info);
    return 0;
  }
  static const char* const kToolTypes[] = {
      "ADDRESS=", "SONGS=", "SPEED=", "NAME=", "AUTHOR=", "COPYRIGHT=", "SIDSONG=YES"};
  std::vector<uint8_t> icon(data[1] % 64, 0);  // bytes before the default tool
  put_word(icon, 12);
  for (const char* c = "SID:PLAYSID"; *c != 0; ++c) icon.push_back(static_cast<uint8_t>(*c));
  icon.push_back(0);
  put_word(icon, 0);  // size of the tool-type table, not used
  size_t position = 2;
  for (const char* keyword : kToolTypes) {
    std::vector<uint8_t> text;
    for (const char* c = keyword; *c != 0; ++c) text.push_back(static_cast<uint8_t>(*c));
    while (position < size && data[position] != 0xFF) text.push_back(data[position++]);
    ++position;
    text.push_back(0);
    // Mostly the true length; sometimes a length from the input, which may
    // point anywhere.
    uint32_t length = static_cast<uint32_t>(text.size());
    if (position < size && (data[position] & 0x80) != 0) length = data[position] * 3u;
    put_word(icon, length);
    icon.insert(icon.end(), text.begin(), text.end());
  }
  tunes::parse_playsid_icon(std::span<const uint8_t>(icon.data(), icon.size()), info);
  return 0;
}
