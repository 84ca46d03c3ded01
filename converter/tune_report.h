// The report of --info: a tune's facts as aligned "key: value" lines for a
// person, or as one JSON object on one line for a program. Both show the
// texts in UTF-8 (tunes::tune_text_to_utf8) and end with a line feed.
//
// Text form, one fact a line, the values in one column:
//
//   file:          Commando.sid
//   form:          PSID version 2
//   crunched:      no
//   md5:           5d0b6a0e8b6a2b0bd0b3c0c3e5e9b2a1
//   title:         Commando
//   ...
//   song pacing:   1-18 video, 19 timer
//   load address:  $5000
//
//   song lengths:  3:25, 0:12.500, not listed
//
// Lines of facts a form lacks (the clock and SID lines before PSID version
// 2, the data file of a PSID file, the digest of a tune without a PSID
// header) are left out, and the song lengths are there only when a
// song-length database was read.
//
// JSON form: the same facts under stable snake_case keys, every key always
// present and null where the form lacks the fact (song_lengths_ms only
// with a database); addresses and counts are numbers, choices are
// lower-case strings:
//
//   file          the name as given
//   form          "psid", "rsid", "info_text", "playsid_icon" or "mus"
//   header_version, data_file, crunched,
//   md5           32 lower-case hex digits (PSID and RSID files), or null
//   title, author, released,
//   songs, start_song (from 1), song_pacing (["video", "timer", ...]),
//   load_address, load_address_hex ("$1000"), init_address,
//   init_address_hex, play_address, play_address_hex, data_length,
//   end_address, mus_data,
//   clock         "unknown", "pal", "ntsc" or "pal_and_ntsc"
//   sid_model     "unknown", "6581", "8580" or "6581_and_8580"
//   second_sid, third_sid   {"address": 54304, "model": "8580"} or null
//   start_page, page_length,
//   song_lengths_ms   [205000, 12500, null]: each song's time, null when
//                     the database does not list it
//
// A tune that could not be loaded is the object {"file": ..., "error": ...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunes/tune_facts.h"

namespace converter {

/// What the report shows of one tune: written by --info for each tune it
/// loaded, read by the two forms of the report.
struct ReportedTune {
  std::string file;  ///< the name the tune was given by
  tunes::TuneFacts facts;
  /// The digest the song-length database keys the tune by (PSID and RSID
  /// files); nothing for the other forms.
  std::optional<std::string> md5;
  /// With a song-length database: the time of each song in milliseconds,
  /// song 1 first, nothing for a song it does not list. Nothing without a
  /// database.
  std::optional<std::vector<std::optional<uint64_t>>> song_lengths_ms;
};

/// The text form of the report.
std::string tune_report_text(const ReportedTune& tune);

/// The JSON form: one object on one line. Names and texts that are not
/// valid UTF-8 have their invalid bytes replaced by U+FFFD.
std::string tune_report_json(const ReportedTune& tune);

/// The JSON line of a tune that could not be loaded: its name and why.
std::string tune_error_json(std::string_view file, std::string_view error);

}  // namespace converter
