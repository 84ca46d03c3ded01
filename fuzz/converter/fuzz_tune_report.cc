// Fuzz target: the tune facts of any bytes (half of the inputs behind a
// plausible PSID header start, so the fuzzer reaches the fields), both
// forms of the report (with song lengths when the fifth byte is odd), the
// line of a tune that could not be loaded, and the tagged information chunk
// of the texts (with a song's number and the count from the input). The JSON
// must parse back and stay on one line; the chunk must be even and state its
// own size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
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
  // The title's bytes also stand for a file name, and each song has a time
  // from the input or none.
  converter::ReportedTune reported{facts->title, *facts, std::nullopt, std::nullopt};
  if (size > 4 && (data[4] & 1) != 0) {
    std::vector<std::optional<uint64_t>> lengths;
    for (size_t song = 0; song < facts->song_count; ++song) {
      const uint8_t byte = data[(5 + song) % size];
      lengths.push_back((byte & 1) != 0 ? std::optional<uint64_t>(uint64_t{byte} * 12345)
                                        : std::nullopt);
    }
    reported.song_lengths_ms = std::move(lengths);
    reported.md5 = std::string(32, 'a');
  }
  const std::string text = converter::tune_report_text(reported);
  if (text.empty() || text.back() != '\n') abort();
  const std::string line = converter::tune_report_json(reported);
  if (line.find('\n') != line.size() - 1) abort();  // one line
  const nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
  if (report.is_discarded() || !report.is_object()) abort();
  const nlohmann::json failed = nlohmann::json::parse(
      converter::tune_error_json(facts->title, facts->author), nullptr, false);
  if (failed.is_discarded() || failed.size() != 2) abort();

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
