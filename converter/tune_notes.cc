// The notes about one tune: their subject and the texts of their causes.
#include "converter/tune_notes.h"

#include "platform/console.h"
#include "platform/file_system.h"
#include "tunes/psid_header.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"

namespace converter {

// Picks one of three spellings of the name, then adds the song. An input name "Comic" with song 3
// gives "Comic song 3", and an empty name with song 0 gives just two quotes.
std::string note_subject_text(const NoteSubject& subject) {
  std::string text;
  if (subject.input_name == "-") {
    text = "standard input";
  } else if (subject.input_name.empty()) {
    text = "''";  // an empty argument, written as a shell would quote it
  } else {
    text = platform::printable_text(subject.input_name);
  }
  // Song numbers start at 1, which leaves 0 free to mean the whole tune.
  if (subject.song_number != 0) text += " song " + std::to_string(subject.song_number);
  return text;
}

// The " !" and the line ending are added here, so `text` must come without an end mark or line
// break of its own.
std::string tune_note(const NoteSubject& subject, std::string_view text) {
  std::string note(platform::kStatusMarker);
  note += " NOTE - ";
  note += note_subject_text(subject);
  note += ": ";
  note += text;
  note += " !\r\n";
  return note;
}

// Each case reads just the diagnosis fields that belong to its failure; `input_name` is needed for
// the .MUS case alone.
std::string load_failure_text(const tunes::LoadDiagnosis& diagnosis, std::string_view input_name) {
  using tunes::LoadFailure;
  switch (diagnosis.failure) {
    case LoadFailure::kNoSuchFile: {
      std::string text = "no such file";
      for (size_t i = 0; i < diagnosis.also_looked_for.size(); ++i) {
        // The first name opens the parenthesis and later ones follow a comma, so names A and B
        // give "no such file (also looked for A, B)". With an empty list neither parenthesis is
        // written.
        text += i == 0 ? " (also looked for " : ", ";
        text += platform::printable_text(diagnosis.also_looked_for[i]);
      }
      if (!diagnosis.also_looked_for.empty()) text += ")";
      return text;
    }
    case LoadFailure::kFolder: return "is a folder";
    case LoadFailure::kNotATune: return "not a tune in a known form";
    case LoadFailure::kMusCase: {
      // The name the .MUS loader takes: the same name with ".MUS" at the
      // extension position.
      const size_t extension =
          tunes::find_extension_position(input_name, tunes::find_name_part(input_name));
      // The name is cut at the extension position and ".MUS" brings its own dot: if
      // "music/tune.mus" is cut before its dot, the advice reads "music/tune.MUS". The folder part
      // stays in the advice.
      return "a .MUS file is taken only with its extension in upper case (.MUS): rename it to " +
             platform::printable_text(input_name.substr(0, extension)) + ".MUS";
    }
    case LoadFailure::kNoDataFile:
      return "its data file " + platform::printable_text(diagnosis.data_file) + " is missing";
    case LoadFailure::kUnreadable:
      return "cannot be read (" + platform::system_error_text(diagnosis.error_number) + ")";
    case LoadFailure::kBrokenPp20: return "broken PowerPacker data";
    case LoadFailure::kRsid:
      // The BASIC part is tested first because --precise would not help such a tune, so advising
      // it would mislead the user.
      return std::string(tunes::has_basic_part(diagnosis.rsid_file) ? kBasicPartText
                                                                    : kRsidNeedsPreciseText);
  }
  // A failure value without a case above ends here and gets the same general text as kNotATune.
  return "not a tune in a known form";
}

std::string init_bound_text(uint64_t bound, uint16_t stopped_at) {
  // The casts make each argument's type agree with its conversion, since uint64_t is not unsigned
  // long long on every platform. A stop at 0x1019 is shown as "$1019", and a lower address is
  // padded with zeros to four digits.
  return platform::format(
      "the init routine did not return within %llu instructions (stopped at "
      "$%04X)",
      static_cast<unsigned long long>(bound), unsigned{stopped_at});
}

std::string init_time_text(uint64_t seconds, uint16_t stopped_at) {
  return platform::format(
      "the init routine did not return within %llu s of emulated time (stopped at $%04X)",
      static_cast<unsigned long long>(seconds), unsigned{stopped_at});
}

std::string processor_stopped_text(uint16_t address, uint8_t opcode) {
  return platform::format("the processor stopped at $%04X (opcode $%02X)", unsigned{address},
                          unsigned{opcode});
}

std::string brk_without_handler_text(uint16_t address) {
  return platform::format("BRK at $%04X with no handler of the tune's own", unsigned{address});
}

std::string buffer_bound_text(uint64_t bound, uint16_t stopped_at) {
  return platform::format(
      "the play calls used up the %llu instructions of one buffer (stopped "
      "at $%04X)",
      static_cast<unsigned long long>(bound), unsigned{stopped_at});
}

std::string play_call_bound_text(uint64_t bound, uint16_t stopped_at) {
  return platform::format("a play call did not return within %llu instructions (stopped at $%04X)",
                          static_cast<unsigned long long>(bound), unsigned{stopped_at});
}

std::string stated_song_count_text(uint16_t stated) {
  // Zero has its own text because the tune is still played, as one song. The count is not checked
  // otherwise, so callers must pass only counts outside the format's range: a stated 5 would also
  // be reported as if it were too many.
  if (stated == 0) return "the header gives 0 songs; playing it as 1";
  return platform::format("the header gives %u songs; the format allows %u", unsigned{stated},
                          unsigned{tunes::kMostPsidSongs});
}

std::string first_chip_only_text(unsigned chip_count) {
  return platform::format("only the first of its %u SID chips plays; --precise plays all",
                          chip_count);
}

}  // namespace converter
