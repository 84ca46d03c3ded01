// Fuzz target: the PSID facts reader on any bytes (half of the inputs
// behind "PSID" and a version from the input, so that the fields are
// reached), and the UTF-8 form of the texts it finds, checked to be valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tunes/tune_facts.h"
#include "tunes/tune_text.h"

namespace {

/// Whether `text` is well-formed UTF-8 of code points below U+10000 that
/// are no surrogates (all the converter ever writes).
bool is_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    uint32_t code_point = lead;
    if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3Fu);
    }
    if (length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point < 0xE000))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    const uint8_t version = size > 1 ? data[1] : 2;
    file = {'P', 'S', 'I', 'D', 0, version};
    file.insert(file.end(), data + std::min<size_t>(size, 2), data + size);
  }
  const std::optional<tunes::TuneFacts> facts = tunes::psid_tune_facts(file);
  if (!facts) return 0;
  if (facts->song_pacing.size() != facts->song_count || facts->start_song == 0) abort();
  // Every header plays 1 to 256 songs, and states another count only
  // outside that range.
  if (facts->song_count < 1 || facts->song_count > 256 || facts->start_song > 256) abort();
  if (facts->stated_song_count && *facts->stated_song_count >= 1 &&
      *facts->stated_song_count <= 256) {
    abort();
  }
  if (facts->data_length > file.size()) abort();
  for (const std::string* text : {&facts->title, &facts->author, &facts->released}) {
    if (text->size() > 32 || !is_utf8(tunes::tune_text_to_utf8(*text))) abort();
  }
  return 0;
}
