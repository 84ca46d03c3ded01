// Reading the converter's command line into the run settings.
#include "converter/run_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "converter/play_time.h"
#include "converter/version_text.h"
#include "player/precise_run.h"
#include "player/synth_binding.h"
#include "release_version.h"
#include "tunes/tune_file_name.h"

namespace converter {

namespace {

constexpr std::string_view kMarker = platform::kStatusMarker;

/// The mute bits of all four voices.
constexpr uint8_t kEveryVoice = 0x0F;

// Comparing the characters directly keeps the answer independent of the locale, and is defined for
// negative char values, where isspace is not.
bool is_blank(char c) {
  // The blanks atol skips: the C locale's white space.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// An argument that begins with '/' is an absolute path, not an option,
/// when it contains another '/' or names an existing regular file.
bool is_absolute_path(const std::string& argument, platform::FileSystem& files) {
  // The search starts at 1 to pass over the leading '/'. "/home/a.sid" is a path at once, without
  // asking the file system; "/m13" has no second '/', so it is an option unless a regular file of
  // that name stands in the root directory.
  if (argument.find('/', 1) != std::string::npos) return true;
  platform::FileInfo info;
  return files.file_info(argument, info) && info.is_regular;
}

// --- the long options ---

OptionOutcome show_help(CommandLine&, std::optional<std::string_view>) {
  // This outcome makes parse_command_line return at once: arguments after --help are not checked,
  // while a mistake before it is reported first.
  return OptionOutcome::kShowHelp;
}

OptionOutcome show_version(CommandLine&, std::optional<std::string_view>) {
  return OptionOutcome::kShowVersion;
}

OptionOutcome set_quiet(CommandLine& line, std::optional<std::string_view>) {
  line.quiet = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_time(CommandLine& line, std::optional<std::string_view> value) {
  // A missing value is read as the empty text, which is not a time. "1:05" gives 65000 and "90.5"
  // gives 90500.
  const std::optional<uint64_t> milliseconds = parse_play_time(value.value_or(""));
  if (!milliseconds) return OptionOutcome::kInvalid;
  // Kept apart from play_seconds, which holds whole seconds only. A later -t clears this field
  // again, so the two never compete.
  line.settings.exact_milliseconds = milliseconds;
  line.play_time_given = true;
  return OptionOutcome::kTaken;
}

// Takes the same forms as --time. The fade is not compared with the play time here; the two
// options may come in either order.
OptionOutcome set_fade(CommandLine& line, std::optional<std::string_view> value) {
  const std::optional<uint64_t> milliseconds = parse_play_time(value.value_or(""));
  if (!milliseconds) return OptionOutcome::kInvalid;
  line.settings.fade_milliseconds = *milliseconds;
  return OptionOutcome::kTaken;
}

OptionOutcome set_tags(CommandLine& line, std::optional<std::string_view>) {
  line.settings.tags = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_all_songs(CommandLine& line, std::optional<std::string_view>) {
  line.all_songs = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_stems(CommandLine& line, std::optional<std::string_view>) {
  line.stems = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_song_lengths(CommandLine& line, std::optional<std::string_view> value) {
  // "--songlengths=" arrives with a value that is present but empty, so both cases are tested.
  // Whether the file exists is not looked at here.
  if (!value || value->empty()) return OptionOutcome::kInvalid;
  line.song_lengths_file = std::string(*value);
  return OptionOutcome::kTaken;
}

OptionOutcome set_info(CommandLine& line, std::optional<std::string_view> value) {
  // A plain --info means text. "--info=" is different: its value is present but empty, matches
  // neither word and is refused.
  if (!value || *value == "text") {
    line.info = InfoFormat::kText;
  } else if (*value == "json") {
    line.info = InfoFormat::kJson;
  } else {
    return OptionOutcome::kInvalid;
  }
  return OptionOutcome::kTaken;
}

// --- the precise renderer's options ---

OptionOutcome set_precise(CommandLine& line, std::optional<std::string_view>) {
  line.settings.precise = true;
  return OptionOutcome::kTaken;
}

/// The whole of `text` as a decimal number without sign; nothing for any
/// other text.
std::optional<uint32_t> whole_number(std::string_view text) {
  // from_chars reads no blanks and no '+', and for an unsigned type no '-' either. It reports a
  // number beyond 32 bits as an error instead of wrapping, and the test of stop refuses trailing
  // text such as "48000Hz".
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

OptionOutcome set_rate(CommandLine& line, std::optional<std::string_view> value) {
  const std::optional<uint32_t> rate = whole_number(value.value_or(""));
  // A rate out of range is refused here, whereas -f is moved to the nearest limit by
  // set_output_frequency.
  if (!rate || *rate < sid::precise::kMinOutputRate || *rate > sid::precise::kMaxOutputRate) {
    return OptionOutcome::kInvalid;
  }
  line.settings.precise_options.output_rate = *rate;
  // Tells parse_command_line that -f must not replace this rate, whichever of the two came first.
  line.rate_given = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_bits(CommandLine& line, std::optional<std::string_view> value) {
  const std::optional<uint32_t> bits = whole_number(value.value_or(""));
  if (!bits || (*bits != 8 && *bits != 16)) return OptionOutcome::kInvalid;
  line.settings.sample_bits = static_cast<uint8_t>(*bits);
  // Without this mark parse_command_line sets 16 bits for the precise renderer, which would undo
  // --bits=8.
  line.bits_given = true;
  return OptionOutcome::kTaken;
}

OptionOutcome set_pal(CommandLine& line, std::optional<std::string_view>) {
  // -n writes the same field, so the later of --pal and -n decides the precise renderer's clock.
  // The video_standard that -n also sets is not touched here.
  line.settings.precise_options.clock = player::ClockChoice::kPal;
  return OptionOutcome::kTaken;
}

OptionOutcome set_model(CommandLine& line, std::optional<std::string_view> value) {
  // An optional without a value compares unequal to any text, so a missing value falls through to
  // kInvalid.
  if (value == "6581") {
    line.settings.precise_options.model = player::ModelChoice::kMos6581;
  } else if (value == "8580") {
    line.settings.precise_options.model = player::ModelChoice::kMos8580;
  } else {
    return OptionOutcome::kInvalid;
  }
  return OptionOutcome::kTaken;
}

OptionOutcome set_filter_curve(CommandLine& line, std::optional<std::string_view> value) {
  // Read in the C locale's form whatever the user's locale: digits with a
  // dot ("0.35", "1", ".5").
  const std::string_view text = value.value_or("");
  double curve = 0.0;
  const char* end = text.data() + text.size();
  // The fixed format takes no exponent: "1e-1" stops at the 'e', and the test of stop then refuses
  // it.
  const auto [stop, error] = std::from_chars(text.data(), end, curve, std::chars_format::fixed);
  // from_chars also accepts "nan" and "inf". The isfinite test is needed because every comparison
  // with a NaN is false, so the range tests alone would let it through.
  if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(curve) ||
      curve < sid::precise::kMinFilterCurve || curve > sid::precise::kMaxFilterCurve) {
    return OptionOutcome::kInvalid;
  }
  line.settings.precise_options.filter_curve = curve;
  return OptionOutcome::kTaken;
}

OptionOutcome set_no_filter(CommandLine& line, std::optional<std::string_view>) {
  line.settings.precise_options.filter = false;
  return OptionOutcome::kTaken;
}

OptionOutcome set_loudness(CommandLine& line, std::optional<std::string_view> value) {
  // Digits with a dot in any locale, as --filter-curve: "-23", "-16.5".
  const std::string_view text = value.value_or("");
  double lufs = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, lufs, std::chars_format::fixed);
  // Both limits are themselves allowed. A leading '-' is read as part of the number, but a '+' is
  // not, so "+5" fails as text before its range matters.
  if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(lufs) ||
      lufs < kQuietestLoudness || lufs > kLoudestLoudness) {
    return OptionOutcome::kInvalid;
  }
  line.settings.loudness_lufs = lufs;
  return OptionOutcome::kTaken;
}

OptionOutcome set_format(CommandLine& line, std::optional<std::string_view> value) {
  if (value == "wav") {
    line.settings.output_format = OutputFormat::kWav;
  } else if (value == "flac") {
    line.settings.output_format = OutputFormat::kFlac;
  } else {
    return OptionOutcome::kInvalid;
  }
  // Lets parse_command_line tell a chosen form from the default one: only a chosen form can
  // contradict the output name's extension.
  line.format_given = true;
  return OptionOutcome::kTaken;
}

// The order of the entries is the order of the help text, and it settles ties in
// nearest_long_option. A new option needs only its entry and its function: the look ahead, the
// reading and the help all use this table. An entry marked true at its end is refused without
// --precise.
constexpr LongOption kLongOptions[] = {
    {"help", OptionValue::kNone, show_help, "", "display this text and exit"},
    {"version", OptionValue::kNone, show_version, "", "display the version and exit"},
    {"quiet", OptionValue::kNone, set_quiet, "", "no banner, settings, progress or closing note"},
    {"time", OptionValue::kRequired, set_time, "=T",
     "play exactly T (seconds, M:SS or H:MM:SS, .mmm)"},
    {"fade", OptionValue::kRequired, set_fade, "=T", "fade out over the last T of each song"},
    {"songlengths", OptionValue::kRequired, set_song_lengths, "=FILE",
     "play times from a Songlengths.md5 file"},
    {"all-songs", OptionValue::kNone, set_all_songs, "", "every song into a file of its own"},
    {"stems", OptionValue::kNone, set_stems, "", "one file per voice, from one emulation"},
    {"format", OptionValue::kRequired, set_format, "=wav|flac",
     "the files' form (default: the output name's)", "wav or flac"},
    {"tags", OptionValue::kNone, set_tags, "", "title, author, release and song in the file"},
    {"info", OptionValue::kOptional, set_info, "[=json]",
     "print what the tune holds, do not convert"},
    {"precise", OptionValue::kNone, set_precise, "",
     "the precise renderer: 16-bit, 48000 Hz, filter"},
    {"rate", OptionValue::kRequired, set_rate, "=HZ", "output rate with --precise (default 48000)",
     "8000 to 192000", true},
    {"bits", OptionValue::kRequired, set_bits, "=16|8", "sample bits with --precise", "16 or 8",
     true},
    {"pal", OptionValue::kNone, set_pal, "", "PAL clock with --precise (-n: NTSC)", "", true},
    {"model", OptionValue::kRequired, set_model, "=6581|8580",
     "SID model with --precise (default: the tune's)", "6581 or 8580", true},
    {"filter-curve", OptionValue::kRequired, set_filter_curve, "=X",
     "6581 cutoff curve with --precise (default 0.5)", "0.0 to 1.0", true},
    {"no-filter", OptionValue::kNone, set_no_filter, "", "no filter with --precise", "", true},
    {"loudness", OptionValue::kRequired, set_loudness, "=LUFS",
     "each song's loudness with --precise (EBU R128)", "-60 to -5", true},
};

const LongOption* find_long_option(std::string_view name) {
  // Only the whole name matches, in its exact case. "--prec" is not taken as a short form of
  // --precise; it is an unknown option.
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

/// Whether the long option `wanted` is among the options (with a value
/// after '=' only when `with_value` allows it): a look ahead over the
/// arguments as the reading takes them, so that the value of an option
/// ("--songlengths --precise") and the names after "--" do not count.
bool long_option_requested(const std::vector<std::string>& arguments, std::string_view wanted,
                           bool with_value) {
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // Stops where parse_command_line stops reading options, so a file called "--precise" can still
    // be named after "--".
    if (argument == "--") return false;
    if (!argument.starts_with("--")) continue;
    const bool has_value = argument.find('=') != std::string_view::npos;
    // Without '=', find gives npos, and npos - 2 is still far beyond any argument's length, so
    // substr takes the whole rest. "--rate=8000" gives 6 - 2 = 4 characters, "rate".
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    if (name == wanted && (with_value || !has_value)) return true;
    const LongOption* option = find_long_option(name);
    // Must agree with read_long_option on when the next argument is a value. --info, whose value
    // is optional, takes one only after '=', so in "--info tune.sid" the second argument is still
    // looked at by itself.
    const bool value_follows =
        option != nullptr && option->value == OptionValue::kRequired && !has_value;
    if (value_follows) ++index;
  }
  return false;
}

/// The edit distance of two names, counting a character inserted, removed
/// or replaced and two neighbours swapped as one edit each (the optimal
/// string alignment distance), by the usual table of prefix distances,
/// three rows at a time.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> before_previous(b.size() + 1);
  std::vector<size_t> previous(b.size() + 1);
  std::vector<size_t> current(b.size() + 1);
  // Row 0: making the first j characters of b from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The three ways to reach this cell are to replace or keep the last character, to remove one
      // from a, or to insert one from b; the cheapest is kept.
      const size_t replaced = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replaced});
      // Two swapped neighbours cost one edit on top of the cell two rows and two columns back,
      // which is why a third row is kept. "tiem" against "time" gives 1 here instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before_previous[j - 2] + 1);
      }
    }
    // The rows move by exchange, without copying: previous becomes before_previous and current
    // becomes previous. What lands in current is the oldest row, which the next round overwrites
    // from its first cell on.
    std::swap(before_previous, previous);
    std::swap(previous, current);
  }
  // After the last exchange the finished row is in previous, not in current. With an empty a the
  // loop never runs and this is row 0, so the result is the length of b.
  return previous[b.size()];
}

/// An argument that is an option letter with no number after it
/// ("-t", "/f"), of the options that take one a user may write apart.
bool is_bare_number_option(std::string_view argument) {
  return argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') &&
         (argument[1] == 't' || argument[1] == 'f' || argument[1] == 'o');
}

bool is_bare_number(std::string_view argument) {
  // all_of is true for an empty range, so the empty argument has to be excluded first.
  return !argument.empty() &&
         std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A note of the command line (LF ending, as the NTSC note's).
void write_note(platform::TextOutput& out, const std::string& text) {
  out.write(std::string(kMarker) + " NOTE - " + text + " !\n");
}

/// Reads the long option arguments[index] ("--name" or "--name=value"),
/// taking the next argument as its value when it needs one; moves `index`
/// past what it read. kInvalid for an unknown name or a value the option
/// does not take, with a note saying which.
OptionOutcome read_long_option(const std::vector<std::string>& arguments, size_t& index,
                               platform::TextOutput& out, CommandLine& line) {
  const std::string_view argument = std::string_view(arguments[index]).substr(2);
  const size_t equals = argument.find('=');
  // With no '=' the count is npos and the name is all of the argument. Only the first '=' divides,
  // so a value may itself contain one, as a file name can.
  const std::string_view name = argument.substr(0, equals);
  // No value and an empty value stay distinct: "--time" leaves this unset and takes the next
  // argument, while "--time=" hands the empty text to the option.
  std::optional<std::string_view> value;
  if (equals != std::string_view::npos) value = argument.substr(equals + 1);

  const LongOption* option = find_long_option(name);
  if (option == nullptr) {
    std::string note = "unknown option --" + platform::printable_text(name);
    if (const std::optional<std::string_view> nearest = nearest_long_option(name)) {
      note += " (perhaps --" + std::string(*nearest) + ")";
    }
    write_note(out, note);
    return OptionOutcome::kInvalid;
  }
  const std::string shown = "--" + std::string(name);
  if (option->value == OptionValue::kNone && value) {
    write_note(out, "option " + shown + " takes no value");
    return OptionOutcome::kInvalid;
  }
  // The next argument is taken whatever it looks like: in "--time --quiet" the text "--quiet" is
  // read as the time and refused.
  if (option->value == OptionValue::kRequired && !value) {
    if (index + 1 >= arguments.size()) {
      write_note(out, "option " + shown + " needs a value");
      return OptionOutcome::kInvalid;
    }
    // Moving the caller's index here keeps parse_command_line from reading the value again as a
    // name or an option. The view stays valid because the arguments are not changed during the
    // reading.
    value = arguments[++index];
  }
  const OptionOutcome outcome = option->apply(line, value);
  if (outcome == OptionOutcome::kInvalid) {
    std::string note =
        "invalid value '" + platform::printable_text(value.value_or("")) + "' of option " + shown;
    if (!option->accepted.empty()) note += " (" + std::string(option->accepted) + ")";
    write_note(out, note);
  }
  // Only the first such option is remembered, for the note. Whether --precise is there is checked
  // after all arguments are read, so it may also follow the option it allows.
  if (option->precise_only && line.precise_option_seen.empty()) {
    line.precise_option_seen = shown;
  }
  return outcome;
}

}  // namespace

std::span<const LongOption> long_options() {
  return kLongOptions;
}

std::optional<std::string_view> nearest_long_option(std::string_view name) {
  // Names more than two edits away are not suggested, as the search starts from a distance of 3
  // and takes only smaller ones.
  constexpr size_t kFarthest = 2;
  std::optional<std::string_view> nearest;
  size_t nearest_distance = kFarthest + 1;
  for (const LongOption& option : kLongOptions) {
    const size_t distance = edit_distance(name, option.name);
    // The strict comparison keeps the first of equally near names. "fat" is two edits from "fade",
    // "rate" and "pal", and "fade" is suggested because it comes first in the table. The view
    // returned refers to the table, so it stays valid.
    if (distance < nearest_distance) {
      nearest = option.name;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// Returns the value as stored, so a caller can see whether the limits moved it.
uint16_t set_output_frequency(RunSettings& settings, uint16_t f) {
  if (f < kLowestOutputFrequency) f = kLowestOutputFrequency;
  if (f > kHighestOutputFrequency) f = kHighestOutputFrequency;
  settings.output_frequency = f;
  return f;
}

uint32_t output_rate(const RunSettings& settings) {
  // output_frequency is not used in a precise run, except that parse_command_line copies a given
  // -f into precise_options when --rate is absent.
  return settings.precise ? settings.precise_options.output_rate : settings.output_frequency;
}

uint32_t frames_per_buffer(const RunSettings& settings) {
  return settings.precise
             ? player::precise_frames_per_buffer(settings.precise_options.output_rate)
             : player::designed_frames_per_buffer(settings.output_frequency, settings.stereo_mode);
}

uint16_t output_channels(const RunSettings& settings) {
  return sid::is_stereo(settings.stereo_mode) ? 2 : 1;
}

uint32_t bytes_per_frame(const RunSettings& settings) {
  // The division gives whole bytes because sample_bits is 8 or 16: a 16-bit stereo frame takes 2 *
  // 2 = 4 bytes.
  return uint32_t{output_channels(settings)} * (settings.sample_bits / 8u);
}

uint16_t option_number(std::string_view argument) {
  // Skips the sign and the letter, as in "-t90". A shorter argument starts at its own end, so
  // nothing is read past it and the result is 0.
  size_t i = argument.size() < 2 ? argument.size() : 2;
  while (i < argument.size() && is_blank(argument[i])) ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
    negative = argument[i] == '-';
    ++i;
  }
  // Only the low 16 bits are kept, so the value is accumulated modulo 65536:
  // any number of digits reads without overflow.
  uint32_t value = 0;
  while (i < argument.size() && argument[i] >= '0' && argument[i] <= '9') {
    // Masking after every digit keeps value at 65535 or less, so the next step stays within 32
    // bits. "-f70000" reaches 7000, then 70000, which is kept as 4464.
    value = (value * 10u + static_cast<uint32_t>(argument[i] - '0')) & 0xFFFFu;
    ++i;
  }
  // A negative number wraps as a 16-bit value does: "-t-1" gives 65535. The mask is needed for
  // zero, where 0x10000 - 0 would not fit in 16 bits.
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  return static_cast<uint16_t>(value);
}

std::string_view format_extension(OutputFormat format) {
  return format == OutputFormat::kFlac ? ".flac" : ".wav";
}

std::optional<OutputFormat> format_of_name(std::string_view name) {
  const std::string_view extension =
      name.substr(tunes::find_extension_position(name, tunes::find_name_part(name)));
  const auto is = [extension](std::string_view wanted) {
    // The sizes are compared first because std::equal is given no end for wanted and would read
    // past it for a longer extension.
    return extension.size() == wanted.size() &&
           std::equal(extension.begin(), extension.end(), wanted.begin(), [](char a, char b) {
             // Only the name's letters are made lower case, so wanted must already be in lower
             // case. ".FLAC" matches ".flac" in any locale.
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (is(".flac")) return OutputFormat::kFlac;
  if (is(".wav")) return OutputFormat::kWav;
  return std::nullopt;
}

std::string derive_output_name(std::string_view input_name, OutputFormat format) {
  // The tune's directory and base name: the same extension position the
  // loaders use for their derived names.
  const size_t extension =
      tunes::find_extension_position(input_name, tunes::find_name_part(input_name));
  std::string name(input_name.substr(0, extension));
  name += format_extension(format);
  return name;
}

std::string banner_text() {
  std::string text = "\nKORVEN   Synthetic waveform generator   Version ";
  text += kVersionText;
  text += "\n";
  text += "Plays Commodore 64 tunes on an emulated C64 and SID into RIFF WAVE files.\n";
  text += "Written for the command line of Linux and other POSIX systems.\n";
  text += "\n";
  return text;
}

std::string syntax_text() {
  return std::string(kMarker) +
         " Syntax: korven <inputfile> [-|/<commands>] [outputfile]\n\n"
         "  -h|?    display command line parameter syntax\n"
         "  -f<num> set mixing frequency [Hz, default: 22050]\n"
         "  -t<num> set seconds to play (default: 60)\n"
         "  -o<num> set song number (default: default)\n"
         "  -n      set C64 NTSC cycle speed\n"
         "  -s      enable stereo mode (quality panning)\n"
         "  -st     enable stereo mode (single channel panning)\n"
         "  -m<num> mute voices out of 1,2,3,4 (default: all on)\n"
         "          example: /m13 (voice 1 and 3 off)\n";
}

std::string long_options_text() {
  std::string text = "\n";
  for (const LongOption& option : kLongOptions) {
    std::string left = "  --" + std::string(option.name) + std::string(option.value_help);
    // Pads to column 24, or by one blank when the left part is longer, so the help text never
    // touches it. "  --songlengths=FILE" has 20 characters and gets four blanks.
    left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
    text += left + std::string(option.help) + "\n";
  }
  return text;
}

std::string version_text() {
  return "korven " + std::string(release::kVersion) + "\n";
}

std::string ntsc_note_text() {
  return std::string(kMarker) +
         " C64 NTSC-mode enabled.\n"
         "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";
}

std::string settings_text(const CommandLine& line) {
  std::string text;
  text +=
      std::string(kMarker) + " Input file   : " + platform::printable_text(line.input_name) + "\n";
  // Several files are named one by one as they are written.
  if (!line.all_songs && !line.stems) {
    text += std::string(kMarker) + " Output file  : " + platform::printable_text(line.output_name) +
            "\n";
  }
  text +=
      std::string(kMarker) + platform::format(" Frequency    : %u Hz\n",
                                              static_cast<unsigned>(output_rate(line.settings)));
  if (line.settings.precise) {
    text +=
        std::string(kMarker) + platform::format(" Renderer     : precise, %u-bit\n",
                                                static_cast<unsigned>(line.settings.sample_bits));
  }
  return text;
}

ParseResult parse_command_line(const std::vector<std::string>& arguments, platform::TextOutput& out,
                               platform::FileSystem& files, CommandLine& line) {
  // Starts from the defaults, so nothing of an earlier reading of the same record is left. The
  // references taken below stay valid, as line itself is only assigned to.
  line = CommandLine{};
  RunSettings& settings = line.settings;
  // -f, -t and -m are gathered in local variables and stored only after every check has passed, so
  // their fields in line are not filled when the syntax is shown.
  uint16_t frequency = settings.output_frequency;
  uint16_t play_seconds = settings.play_seconds;
  uint8_t mute_bits = 0;
  bool frequency_given = false;
  std::vector<std::string> names;
  bool options_ended = false;
  // --precise anywhere among the options decides whether -n is the
  // designed NTSC mode, with its note, or the precise renderer's clock;
  // --info anywhere, whether a third name is a tune or one name too many.
  settings.precise = long_option_requested(arguments, "precise", false);
  const bool info_requested = long_option_requested(arguments, "info", true);

  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // "--" ends the options: every later argument is a name.
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && argument.starts_with("--")) {
      // Each continue below goes on with the loop over the arguments, not with the switch.
      // read_long_option may already have moved index past a separate value.
      switch (read_long_option(arguments, index, out, line)) {
        case OptionOutcome::kTaken: continue;
        case OptionOutcome::kInvalid: return ParseResult::kShowSyntax;
        case OptionOutcome::kShowHelp: return ParseResult::kShowHelp;
        case OptionOutcome::kShowVersion: return ParseResult::kShowVersion;
      }
    }
    // A bare "-" names standard input or output.
    const bool option =
        !options_ended && argument != kStandardStreamName && !argument.empty() &&
        (argument[0] == '-' || (argument[0] == '/' && !is_absolute_path(argument, files)));
    if (!option) {
      // --info takes any number of tunes, so only a conversion is limited to two names. The look
      // ahead makes this hold even when --info comes after the names.
      if (names.size() == 2 && !info_requested) {
        write_note(out, "one tune and one output name at most: " +
                            platform::printable_text(argument) + " is a third name");
        return ParseResult::kShowSyntax;
      }
      // "-t 90": the number is a name, as ever, but likely meant as the value.
      if (names.size() < 2 && !options_ended && index > 0 &&
          is_bare_number_option(arguments[index - 1]) && is_bare_number(argument)) {
        // In "-t 90 tune.sid" the -t has already been read as 0 and "90" becomes the tune's name.
        // The note only points this out; the reading goes on with these meanings.
        const std::string& option_typed = arguments[index - 1];
        std::string note = names.empty() || info_requested ? "the tune name " : "the output name ";
        note += argument;
        note += " looks like the value of ";
        note += option_typed;
        note += ": write ";
        note += option_typed;
        note += argument;
        write_note(out, note);
      }
      names.push_back(argument);
      continue;
    }
    const char letter = argument.size() > 1 ? argument[1] : '\0';
    switch (letter) {
      case 'f':
        // Kept as typed; the limits are applied after the loop. A second -f simply replaces the
        // first.
        frequency = option_number(argument);
        frequency_given = true;
        break;
      case 't':
        play_seconds = option_number(argument);
        settings.exact_milliseconds.reset();  // the later of -t and --time counts
        line.play_time_given = true;
        break;
      case 'o': settings.song_choice = option_number(argument); break;
      case 'n':
        settings.video_standard = c64::VideoStandard::kNtsc;
        settings.precise_options.clock = player::ClockChoice::kNtsc;
        // settings.precise is already known from the look ahead, so the note stays away even when
        // --precise comes after -n.
        if (!settings.precise) out.write(ntsc_note_text());
        break;
      case 's':
        // Only the third character is looked at: -stereo is -st, -sx is -s.
        settings.stereo_mode = (argument.size() > 2 && argument[2] == 't')
                                   ? sid::StereoMode::kSingleChannel
                                   : sid::StereoMode::kQuality;
        break;
      case 'm':
        for (size_t i = 2; i < argument.size(); ++i) {
          if (argument[i] >= '1' && argument[i] <= '4') {
            // Digits add up, also over several -m options, and a repeated digit changes nothing:
            // "-m13" gives bits 0 and 2, mask 5. Other characters are passed over.
            mute_bits = static_cast<uint8_t>(mute_bits | (1u << (argument[i] - '1')));
          }
        }
        break;
      case 'h':
      case '?': return ParseResult::kShowSyntax;
      default:  // a bare '/', any other letter
        write_note(out, "unknown option " + platform::printable_text(argument));
        return ParseResult::kShowSyntax;
    }
  }

  if (names.empty()) return ParseResult::kShowSyntax;
  // Copied before the list may be moved into tune_names below, after which names is not read
  // again.
  line.input_name = names[0];
  if (line.info != InfoFormat::kNone) {
    // Every name is a tune; there is no output.
    line.tune_names = std::move(names);
  } else {
    line.tune_names = {names[0]};
    if (names.size() > 1) {
      line.output_name = names[1];
      line.output_named = true;
    }
  }
  // This waits for the end of the loop so that "--rate=44100 --precise" and the reverse order are
  // treated alike.
  if (!settings.precise && !line.precise_option_seen.empty()) {
    write_note(out, "option " + line.precise_option_seen + " needs --precise");
    return ParseResult::kShowSyntax;
  }
  const bool several_outputs = line.all_songs || line.stems;
  if (line.info == InfoFormat::kNone) {
    // Several files need names made from one output name, and "-" stands for a single stream.
    if (several_outputs && line.output_name == kStandardStreamName) {
      write_note(out, "standard output cannot take several files");
      return ParseResult::kShowSyntax;
    }
    // With no output name one is derived from the tune's, and "-" gives no file name to derive
    // from.
    if (!line.output_named && line.input_name == kStandardStreamName) {
      write_note(out, "a tune from standard input needs an output name");
      return ParseResult::kShowSyntax;
    }
    // Names that could only fail or mislead once the sound is made.
    if (several_outputs && line.output_named && line.output_name.empty()) {
      // The files would be "-01.wav"... in the current folder.
      write_note(out, "an empty output name cannot name several files");
      return ParseResult::kShowSyntax;
    }
    platform::FileInfo output;
    // file_info is asked only about a real, non-empty output name. output may be read only when
    // this is true, and the checks below test it first.
    const bool output_exists = line.output_named && !line.output_name.empty() &&
                               line.output_name != kStandardStreamName &&
                               files.file_info(line.output_name, output);
    if (line.input_name == kStandardStreamName && output_exists && output.is_directory) {
      write_note(out, "a tune from standard input needs an output file name, not a folder");
      return ParseResult::kShowSyntax;
    }
    // Only stems are refused when all four voices are muted: bind_renderer makes no buffer for a
    // muted voice, so no stem would be left.
    if (line.stems && (mute_bits & kEveryVoice) == kEveryVoice) {
      write_note(out, "every voice is muted: no stem to write");
      return ParseResult::kShowSyntax;
    }
    if (several_outputs && output_exists && !output.is_directory && !output.is_regular) {
      // A device or a pipe would take the names as a prefix
      // ("/dev/null-01.wav").
      write_note(out, "several files cannot go to " + platform::printable_text(line.output_name));
      return ParseResult::kShowSyntax;
    }
  }
  // The output name's extension speaks for a form where --format does not,
  // and a --format that contradicts it is a mistake rather than a choice.
  if (line.output_named && line.output_name != kStandardStreamName) {
    // Nothing comes back for a name with another extension or none. The form from --format, or the
    // default, then stands and the name is kept as typed.
    const std::optional<OutputFormat> named = format_of_name(line.output_name);
    if (named && line.format_given && *named != settings.output_format) {
      write_note(
          out, "--format=" + std::string(format_extension(settings.output_format).substr(1)) +
                   " disagrees with the output name " + platform::printable_text(line.output_name));
      return ParseResult::kShowSyntax;
    }
    // After the check above this can only change the default form: a form given by --format is
    // already the same.
    if (named) settings.output_format = *named;
  }
  // Must follow the choice of the form, which gives the extension: "tune.sid" with --format=flac
  // becomes "tune.flac".
  if (!line.output_named) {
    line.output_name = derive_output_name(line.input_name, settings.output_format);
  }
  settings.mute_mask = mute_bits;
  set_output_frequency(settings, frequency);
  settings.play_seconds = play_seconds;
  if (settings.precise) {
    player::PreciseOptions& precise = settings.precise_options;
    // -f gives the rate (after its clamp) when --rate does not; the
    // precise renderer's range starts higher than the clamp's.
    if (!line.rate_given && frequency_given) {
      // -f passed set_output_frequency without complaint, so a rate too low for the precise
      // renderer is refused here instead of being raised unnoticed.
      if (settings.output_frequency < sid::precise::kMinOutputRate) {
        write_note(out, platform::format("frequency %u Hz below the precise renderer's %u Hz",
                                         static_cast<unsigned>(settings.output_frequency),
                                         static_cast<unsigned>(sid::precise::kMinOutputRate)));
        return ParseResult::kShowSyntax;
      }
      precise.output_rate = settings.output_frequency;
    }
    if (!line.bits_given) settings.sample_bits = 16;
    // The precise renderer takes its own copies of the stereo and mute choices, made here once -s
    // and -m are final. Its stereo is a plain yes or no, so -s and -st come to the same.
    precise.stereo = sid::is_stereo(settings.stereo_mode);
    precise.mute_mask = mute_bits;
  }
  return ParseResult::kConvert;
}

}  // namespace converter
