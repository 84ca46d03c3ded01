// Building both forms of the tune report from the facts.
#include "converter/tune_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "tunes/tune_text.h"

namespace converter {
namespace {

using tunes::Pacing;
using tunes::TuneFacts;
using tunes::TuneForm;

// `digits` is a minimum width, not a limit: 0x5000 with 4 digits gives "$5000", while 0x10000
// gives "$10000" with nothing cut off. A 64-bit value needs at most 16 digits, which the buffer
// holds with the "$" and the closing zero; a width above 22 would not fit.
std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "$%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// The version is given for PSID and RSID alone, matching the JSON form, where header_version is
// null for the other forms.
std::string form_text(const TuneFacts& facts) {
  switch (facts.form) {
    case TuneForm::kPsid: return "PSID version " + std::to_string(facts.header_version);
    case TuneForm::kRsid: return "RSID version " + std::to_string(facts.header_version);
    case TuneForm::kInfoText: return "text info file";
    case TuneForm::kPlaySidIcon: return "PlaySID icon file";
    case TuneForm::kMus: return ".MUS music";
  }
  return "";
}

// These strings are values that programs reading the JSON compare against, so they are kept apart
// from the wording of form_text, which can change freely.
std::string_view form_key(TuneForm form) {
  switch (form) {
    case TuneForm::kPsid: return "psid";
    case TuneForm::kRsid: return "rsid";
    case TuneForm::kInfoText: return "info_text";
    case TuneForm::kPlaySidIcon: return "playsid_icon";
    case TuneForm::kMus: return "mus";
  }
  return "";
}

std::string_view pacing_key(Pacing pacing) {
  // Both report forms use these words, so a change here alters the text lines and the JSON alike.
  return pacing == Pacing::kTimer ? "timer" : "video";
}

std::string_view clock_text(c64::TuneClock clock) {
  switch (clock) {
    case c64::TuneClock::kUnknown: return "unknown";
    case c64::TuneClock::kPal: return "PAL";
    case c64::TuneClock::kNtsc: return "NTSC";
    case c64::TuneClock::kPalAndNtsc: return "PAL and NTSC";
  }
  return "";
}

std::string_view clock_key(c64::TuneClock clock) {
  switch (clock) {
    case c64::TuneClock::kUnknown: return "unknown";
    case c64::TuneClock::kPal: return "pal";
    case c64::TuneClock::kNtsc: return "ntsc";
    case c64::TuneClock::kPalAndNtsc: return "pal_and_ntsc";
  }
  return "";
}

std::string_view model_text(c64::TuneSidModel model) {
  switch (model) {
    case c64::TuneSidModel::kUnknown: return "unknown";
    case c64::TuneSidModel::k6581: return "6581";
    case c64::TuneSidModel::k8580: return "8580";
    case c64::TuneSidModel::k6581And8580: return "6581 and 8580";
  }
  return "";
}

std::string_view model_key(c64::TuneSidModel model) {
  // Only the text with spaces needs a key of its own. The other models share model_text, so
  // rewording one of those there would also change the JSON.
  return model == c64::TuneSidModel::k6581And8580 ? "6581_and_8580" : model_text(model);
}

/// "1-18 video, 19 timer": runs of songs of one pacing.
std::string pacing_text(const std::vector<Pacing>& songs) {
  if (songs.empty()) return "none";
  std::string text;
  size_t first = 0;
  while (first < songs.size()) {
    // `first` and `last` are indexes from 0 and both belong to the run; 1 is added when they are
    // printed. For video, video, timer the first pass ends with first 0 and last 1 and writes "1-2
    // video"; the next starts at index 2 and writes "3 timer", without a dash because the run has
    // one song.
    size_t last = first;
    while (last + 1 < songs.size() && songs[last + 1] == songs[first]) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(first + 1);
    if (last > first) {
      text += '-';
      text += std::to_string(last + 1);
    }
    text += " ";
    text += pacing_key(songs[first]);
    first = last + 1;
  }
  return text;
}

std::string extra_sid_text(const std::optional<tunes::ExtraSid>& sid) {
  if (!sid) return "none";
  // Address 54304 with an 8580 gives "$D420 (8580)".
  return hex(sid->address, 4) + " (" + std::string(model_text(sid->model)) + ")";
}

nlohmann::ordered_json extra_sid_json(const std::optional<tunes::ExtraSid>& sid) {
  if (!sid) return nullptr;
  // nlohmann::json turns a braced list of pairs that each start with a string into an object, so
  // this yields an object and not an array of arrays.
  return {{"address", sid->address}, {"model", model_key(sid->model)}};
}

/// A song time as the song-length database writes it: "M:SS", with
/// ".mmm" when it has milliseconds.
std::string song_time_text(uint64_t milliseconds) {
  char text[40];
  // Minutes are not carried into hours: 3725000 ms is 3725 s and gives "62:05". For 12500 ms the
  // seconds are 12 and the fraction 500, which gives "0:12.500".
  const uint64_t seconds = milliseconds / 1000;
  const auto fraction = static_cast<unsigned>(milliseconds % 1000);
  std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
  std::string result = text;
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%03u", fraction);
    result += text;
  }
  return result;
}

std::string song_lengths_text(const std::vector<std::optional<uint64_t>>& lengths) {
  if (lengths.empty()) return "none";
  std::string text;
  for (const std::optional<uint64_t>& length : lengths) {
    if (!text.empty()) text += ", ";
    // The test asks whether a time is present, not whether it is nonzero, so a listed time of 0
    // shows as "0:00".
    text += length ? song_time_text(*length) : "not listed";
  }
  return text;
}

/// The dump of a JSON object on one line; invalid UTF-8 (a file name) is
/// mended rather than refused.
std::string json_line(const nlohmann::ordered_json& object) {
  // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
  // the line feed added here is the only one. The false leaves non-ASCII characters as UTF-8. With
  // the library's default error handler, invalid UTF-8 would throw.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

// Collects the lines as key and value pairs first and writes them afterwards, because the value
// column depends on the longest key among the lines that apply to this tune.
std::string tune_report_text(const ReportedTune& tune) {
  const TuneFacts& facts = tune.facts;
  // The keys are views, so they must point to text that outlives the list, as string literals do.
  std::vector<std::pair<std::string_view, std::string>> lines;
  lines.emplace_back("file", platform::printable_text(tune.file));
  lines.emplace_back("form", form_text(facts));
  if (!facts.data_file.empty()) {
    lines.emplace_back("data file", platform::printable_text(facts.data_file));
  }
  lines.emplace_back("crunched", facts.crunched ? "yes" : "no");
  if (tune.md5) lines.emplace_back("md5", *tune.md5);
  lines.emplace_back("title", tunes::tune_text_to_utf8(facts.title));
  lines.emplace_back("author", tunes::tune_text_to_utf8(facts.author));
  lines.emplace_back("released", tunes::tune_text_to_utf8(facts.released));
  lines.emplace_back("songs", std::to_string(facts.song_count));
  lines.emplace_back("start song", std::to_string(facts.start_song));
  lines.emplace_back("song pacing", pacing_text(facts.song_pacing));
  lines.emplace_back("load address", hex(facts.load_address, 4));
  const std::optional<uint64_t> end = tunes::data_end_address(facts);
  lines.emplace_back("end address", end ? hex(*end, 4) : "none (no data)");
  // An init address of 0 is shown as stored, with a note of what it stands for; the play address
  // below gets the same treatment.
  lines.emplace_back("init address", hex(facts.init_address, 4) +
                                         (facts.init_address == 0 ? " (the load address)" : ""));
  lines.emplace_back(
      "play address",
      hex(facts.play_address, 4) + (facts.play_address == 0 ? " (IRQ vector set by init)" : ""));
  lines.emplace_back("mus data", facts.mus_data ? "yes" : "no");
  if (facts.flags) {
    const tunes::PsidFlags& flags = *facts.flags;
    lines.emplace_back("clock", clock_text(flags.clock));
    lines.emplace_back("sid model", model_text(flags.sid_model));
    lines.emplace_back("second sid", extra_sid_text(flags.second_sid));
    lines.emplace_back("third sid", extra_sid_text(flags.third_sid));
    lines.emplace_back("start page", hex(flags.start_page, 2));
    lines.emplace_back("page length", hex(flags.page_length, 2));
  }
  if (tune.song_lengths_ms)
    lines.emplace_back("song lengths", song_lengths_text(*tune.song_lengths_ms));

  size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.first.size());
  std::string text;
  for (const auto& [key, value] : lines) {
    text += key;
    text += ':';
    // The colon follows the key directly and the padding makes up the rest. With a widest key of
    // 12 characters, "file" gets 10 spaces and "load address" gets 2, so both values start after
    // 15 characters.
    text.append(widest + 2 - key.size(), ' ');
    text += value;
    text += '\n';
  }
  return text;
}

// The ordered JSON type keeps keys in the order they are assigned, so the order of the statements
// below is the order in the output.
std::string tune_report_json(const ReportedTune& tune) {
  using Json = nlohmann::ordered_json;
  const TuneFacts& facts = tune.facts;
  const bool has_header = facts.form == TuneForm::kPsid || facts.form == TuneForm::kRsid;
  // Points into `tune`, and is null when the form has no flags; each flag key below tests it
  // before reading.
  const tunes::PsidFlags* flags = facts.flags ? &*facts.flags : nullptr;
  const std::optional<uint64_t> end = tunes::data_end_address(facts);
  Json pacing = Json::array();
  for (const Pacing song : facts.song_pacing) pacing.push_back(pacing_key(song));

  Json report;
  // The name goes in as given, without the printable_text of the text form: JSON escapes control
  // characters, and json_line replaces invalid bytes.
  report["file"] = tune.file;
  report["form"] = form_key(facts.form);
  // A default-made Json is null, which is how a key stays present when its fact is lacking.
  report["header_version"] = has_header ? Json(facts.header_version) : Json();
  report["data_file"] = facts.data_file.empty() ? Json() : Json(facts.data_file);
  report["crunched"] = facts.crunched;
  report["md5"] = tune.md5 ? Json(*tune.md5) : Json();
  report["title"] = tunes::tune_text_to_utf8(facts.title);
  report["author"] = tunes::tune_text_to_utf8(facts.author);
  report["released"] = tunes::tune_text_to_utf8(facts.released);
  report["songs"] = facts.song_count;
  report["start_song"] = facts.start_song;
  report["song_pacing"] = std::move(pacing);
  report["load_address"] = facts.load_address;
  report["load_address_hex"] = hex(facts.load_address, 4);
  report["init_address"] = facts.init_address;
  report["init_address_hex"] = hex(facts.init_address, 4);
  report["play_address"] = facts.play_address;
  report["play_address_hex"] = hex(facts.play_address, 4);
  report["data_length"] = facts.data_length;
  report["end_address"] = end ? Json(*end) : Json();
  report["mus_data"] = facts.mus_data;
  report["clock"] = flags ? Json(clock_key(flags->clock)) : Json();
  report["sid_model"] = flags ? Json(model_key(flags->sid_model)) : Json();
  report["second_sid"] = flags ? extra_sid_json(flags->second_sid) : Json();
  report["third_sid"] = flags ? extra_sid_json(flags->third_sid) : Json();
  report["start_page"] = flags ? Json(flags->start_page) : Json();
  report["page_length"] = flags ? Json(flags->page_length) : Json();
  // Without a database the key itself is left out; with one, a song that is not listed gets null,
  // so the array keeps one entry for each element and positions still match song numbers.
  if (tune.song_lengths_ms) {
    Json lengths = Json::array();
    for (const std::optional<uint64_t>& length : *tune.song_lengths_ms) {
      lengths.push_back(length ? Json(*length) : Json());
    }
    report["song_lengths_ms"] = std::move(lengths);
  }
  return json_line(report);
}

// The "error" key tells this object apart from the report of a loaded tune, which has no such key.
// It goes through json_line too, so a file name with invalid UTF-8 cannot make the error report
// itself fail.
std::string tune_error_json(std::string_view file, std::string_view error) {
  nlohmann::ordered_json report;
  report["file"] = file;
  report["error"] = error;
  return json_line(report);
}

}  // namespace converter
