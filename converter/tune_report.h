// The report of --info: a tune's facts as aligned "key: value" lines for a
// person, or as one JSON object for a program. Both show the texts in UTF-8
// (tunes::tune_text_to_utf8) and end with a line feed.
//
// Text form, one fact a line, the values in one column:
//
//   form:          PSID version 2
//   crunched:      no
//   title:         Commando
//   ...
//   song pacing:   1-18 video, 19 timer
//   load address:  $5000
//
// Lines of header fields a form lacks (the clock and SID lines before PSID
// version 2, the data file of a PSID file) are left out.
//
// JSON form: the same facts under stable snake_case keys, every key always
// present and null where the form lacks the fact; addresses and counts are
// numbers, choices are lower-case strings:
//
//   form          "psid", "rsid", "info_text", "playsid_icon" or "mus"
//   header_version, data_file, crunched, title, author, released,
//   songs, start_song (from 1), song_pacing (["video", "timer", ...]),
//   load_address, init_address, play_address, data_length, end_address,
//   mus_data,
//   clock         "unknown", "pal", "ntsc" or "pal_and_ntsc"
//   sid_model     "unknown", "6581", "8580" or "6581_and_8580"
//   second_sid, third_sid   {"address": 54304, "model": "8580"} or null
//   start_page, page_length
#pragma once

#include <string>

#include "tunes/tune_facts.h"

namespace converter {

/// The text form of the report.
std::string tune_report_text(const tunes::TuneFacts& facts);

/// The JSON form: one object, indented by two blanks. A data file name that
/// is not valid UTF-8 has its invalid bytes replaced by U+FFFD.
std::string tune_report_json(const tunes::TuneFacts& facts);

}  // namespace converter
