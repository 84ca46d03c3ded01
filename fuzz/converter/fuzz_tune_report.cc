// Fuzz target: the tune facts of any bytes (half of the inputs behind a
// plausible PSID header start, so the fuzzer reaches the fields), both
// forms of the report, and the tagged information chunk of the texts (with a
// song's number and the count from the input). The
// JSON must parse back; the chunk must be even and state its own size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "converter/tune_report.h"
#include "converter/wav_tags.h"
#include "tunes/tune_facts.h"
#include "tunes/tune_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    // "PSID", the version from the input (1 to 4 and beyond), then the rest.
    const uint8_t version = size > 1 ? data[1] : 2;
    file = {'P', 'S', 'I', 'D', 0, version};
    file.insert(file.end(), data + std::min<size_t>(size, 2), data + size);
  }
  std::optional<tunes::TuneFacts> facts = tunes::psid_tune_facts(file);
  if (!facts) return 0;
  facts->crunched = size > 2 && (data[2] & 1) != 0;
  if (size > 3 && (data[3] & 1) != 0) {
    facts->form = tunes::TuneForm::kInfoText;
    facts->data_file = facts->title;  // any bytes as a file name
  }
  (void)converter::tune_report_text(*facts);
  const nlohmann::json report =
      nlohmann::json::parse(converter::tune_report_json(*facts), nullptr, false);
  if (report.is_discarded() || !report.is_object()) abort();

  // The song and the count from the input's first bytes: titles of every
  // length with the number after them.
  const auto song_count = static_cast<uint16_t>(size > 1 ? data[1] : 0);
  const auto song = static_cast<uint16_t>(size > 2 ? data[2] : 0);
  const converter::SongTags tags = converter::song_tags(
      tunes::tune_text_to_utf8(facts->title), tunes::tune_text_to_utf8(facts->author),
      tunes::tune_text_to_utf8(facts->released), song, song_count);
  if (tags.title.size() > converter::kLongestTagText) abort();
  const std::vector<uint8_t> chunk = converter::tagged_info_chunk(tags);
  if (chunk.size() % 2 != 0) abort();
  uint32_t stated = 0;
  for (size_t i = 0; i < 4; ++i) stated |= uint32_t{chunk[4 + i]} << (8 * i);
  if (stated + 8u != chunk.size()) abort();
  return 0;
}
