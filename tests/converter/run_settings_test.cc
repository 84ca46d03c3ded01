// The converter's command line: every option rule, the numbers as atol
// reads them, the output name, the sample-rate clamp and the frames of a
// buffer.
#include "converter/run_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_injecting_files.h"

namespace converter {

namespace {

// Table-driven checks of the code that turns a command line into settings. The early tests call
// the small helpers on their own: the rate clamp, the number reader, the output name and the
// buffer size. The two large tables then run parse_command_line, which takes the arguments, a sink
// that collects printed notes and a file lookup, and fills a CommandLine. For each row the result
// is compared first, then the printed text as a whole, and the filled fields only when the result
// is kConvert. Rows share no state, because settings, sink and lookup are built anew inside the
// loops.
const std::string kNtscNote =
    "\xE2\x96\xA0 C64 NTSC-mode enabled.\n"
    "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";

// Both fields are 16 bits wide, so a request above 65535 has already lost its high bits by the
// time it is clamped. 34464 stands for such a request: it is 100000 - 65536, lies inside the
// allowed range and is stored as it is.
struct FrequencyCase {
  uint16_t requested;
  uint16_t stored;
};

// The range is 4000 to 44100 with both ends allowed. Values inside it pass unchanged and are not
// moved to a common rate, which is why 4012 must stay 4012. 65535 is what -f-1 turns into, so a
// negative rate ends at the upper limit, not the lower one.
TEST(SetOutputFrequency, Clamps) {
  const FrequencyCase cases[] = {
      {0, 4000},      {3000, 4000},   {4000, 4000},   {4012, 4012},   {22050, 22050},
      {44100, 44100}, {44101, 44100}, {50000, 44100}, {65535, 44100}, {34464, 34464},
  };
  for (const FrequencyCase& c : cases) {
    RunSettings settings;
    // The function both returns the clamped rate and stores it. The two are checked separately,
    // since a caller may use either one.
    EXPECT_EQ(set_output_frequency(settings, c.requested), c.stored) << c.requested;
    EXPECT_EQ(settings.output_frequency, c.stored) << c.requested;
  }
}

// The parse tables below repeat these numbers: a row with only a tune name expects 22050 Hz, 60
// seconds, song 0, PAL, mono and no muting. Changing a default therefore means changing those rows
// as well.
TEST(RunSettings, Defaults) {
  const RunSettings settings;
  EXPECT_EQ(settings.output_frequency, 22050);
  EXPECT_EQ(settings.play_seconds, 60);
  EXPECT_EQ(settings.song_choice, 0);
  EXPECT_EQ(settings.video_standard, c64::VideoStandard::kPal);
  EXPECT_EQ(settings.stereo_mode, sid::StereoMode::kMono);
  EXPECT_EQ(settings.mute_mask, 0);
}

// Each stereo mode in the table halves the count, kSingleChannel included, and the division drops
// the remainder: 22051 / 2 gives 11025, not 11026. Mono keeps an odd rate whole, as 4001 shows.
TEST(RunSettings, FramesPerBufferAreOneSecondInMonoAndHalfOfItInStereo) {
  struct Case {
    uint16_t frequency;
    sid::StereoMode mode;
    uint32_t frames;
  };
  const Case cases[] = {
      {22050, sid::StereoMode::kMono, 22050},          {22050, sid::StereoMode::kQuality, 11025},
      {22051, sid::StereoMode::kSingleChannel, 11025}, {4001, sid::StereoMode::kMono, 4001},
      {44100, sid::StereoMode::kQuality, 22050},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.output_frequency = c.frequency;
    settings.stereo_mode = c.mode;
    EXPECT_EQ(frames_per_buffer(settings), c.frames) << c.frequency;
  }
}

// The argument is the whole option as typed, with its dash and letter, because option_number
// itself steps over these two characters.
struct NumberCase {
  const char* argument;
  uint16_t value;
};

// Blanks may come before the sign but not after it, and only one sign is taken, so "- 1", "--1"
// and "+-1" all read as 0. Negative values wrap modulo 65536: -65535 leaves 1 and -1 leaves 65535.
// Numbers too long for 64 bits must wrap in the same way; stopping at the largest 64-bit value
// would leave 65535 where the table wants 1. Arguments shorter than two characters give 0, so the
// reader must not step past their end.
TEST(OptionNumber, ReadsAsAtolKeepingTheLow16Bits) {
  const NumberCase cases[] = {
      {"-f22050", 22050},
      {"-f", 0},
      {"-fabc", 0},
      {"-f12abc", 12},
      {"-f1e3", 1},
      {"-f+7", 7},
      {"-f-1", 65535},
      {"-f-65535", 1},
      {"-f-65536", 0},
      {"-f-0", 0},
      {"-f--1", 0},
      {"-f+-1", 0},
      {"-f- 1", 0},
      {"-f 30", 30},
      {"-f \t\n\v\f\r30", 30},
      {"-f65536", 0},
      {"-f65537", 1},
      {"-f100000", 34464},
      {"-f000000000000000000000000000042", 42},
      // 10^21 is a multiple of 2^16, so 10^21 + 1 leaves 1.
      {"-f1000000000000000000001", 1},
      {"-f-1000000000000000000001", 65535},
      {"-", 0},
      {"", 0},
  };
  for (const NumberCase& c : cases) {
    // The quotes in the failure message make blanks and the empty argument visible.
    EXPECT_EQ(option_number(c.argument), c.value) << '"' << c.argument << '"';
  }
}

struct NameCase {
  const char* input;
  const char* output;
};

// The extension starts at the last dot of the base name, unless that dot is its first character:
// ".hidden" keeps its name and gains ".wav", while "..sid" loses only "sid" and its second dot.
// Dots in directory names must not count, or "tunes.old/comic" would become "tunes.wav". A path
// ending in a slash has an empty base name, so ".wav" directly follows the slash.
TEST(DeriveOutputName, KeepsDirectoryAndBaseName) {
  const std::string long_base(300, 'x');
  const NameCase cases[] = {
      {"comic.sid", "comic.wav"},
      {"COMIC.DAT", "COMIC.wav"},
      {"comic", "comic.wav"},
      {"comic.", "comic.wav"},
      {"a.b.c", "a.b.wav"},
      {"tunes/comic.sid", "tunes/comic.wav"},
      {"tunes.old/comic", "tunes.old/comic.wav"},
      {"tunes.old/comic.sid", "tunes.old/comic.wav"},
      {".hidden", ".hidden.wav"},
      {"tunes/.hidden", "tunes/.hidden.wav"},
      {".hidden.sid", ".hidden.wav"},
      {"..sid", "..wav"},
      {"/music/tunes/Comic.sid", "/music/tunes/Comic.wav"},
      {"/Comic.sid", "/Comic.wav"},
      {"//Comic.sid", "//Comic.wav"},
      {"tunes\\comic.sid", "tunes\\comic.wav"},
      {"./comic.mus", "./comic.wav"},
      {"../x/", "../x/.wav"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(derive_output_name(c.input), c.output) << c.input;
  }
  // A base name of 300 characters must come through uncut, so the result may not pass through a
  // short fixed buffer.
  EXPECT_EQ(derive_output_name("d/" + long_base + ".sid"), "d/" + long_base + ".wav");
}

// Rows fill these fields by position, so inserting or reordering a field shifts the values of
// every row. A new field belongs at the end with a default, as note has. Rows that expect kSyntax
// carry zeros and empty strings in the settings, which the loop never compares.
struct ParseCase {
  std::vector<std::string> arguments;
  ParseResult result;
  // Expected settings (only looked at for kConvert).
  uint16_t frequency;
  uint16_t play_seconds;
  // Wider than a byte on purpose of the check: -o257 must arrive as 257 and not as 1.
  uint16_t song;
  // 0 expects PAL, anything else NTSC.
  uint8_t ntsc;
  // The numeric value of the StereoMode enumerator: 0 without an -s option, 1 for -st and 3 for a
  // plain -s. Renumbering the enumerators breaks these rows.
  uint8_t stereo;
  // Digit n from 1 to 4 sets bit n - 1, so /m13 gives 1 + 4 = 5 and -m1 followed by -m4 gives 1 +
  // 8 = 9. The digits 0 and 5 set nothing, and 0 does not clear earlier bits as a rule of its own.
  uint8_t mute;
  const char* input;
  const char* output;
  // What reading the line printed: the NTSC notes, then the text of one
  // more note (after "NOTE - ", before " !\n"; empty for none).
  int ntsc_notes;
  // Must not be null, since the loop reads its first character to tell whether a note is expected.
  const char* note = "";
};

constexpr ParseResult kConvert = ParseResult::kConvert;
constexpr ParseResult kSyntax = ParseResult::kShowSyntax;

// Settings and names may come in any order, and a repeated -f, -t or -s replaces the earlier value
// while -m adds to it. Reading stops at the first argument that forces the syntax: in "a -n b c
// -n" the names a and b are taken, c is one too many, and the second -n is never reached, so the
// NTSC note appears once.
TEST(ParseCommandLine, OptionTable) {
  const ParseCase cases[] = {
      // Defaults, positional arguments in any order.
      {{"t.sid"}, kConvert, 22050, 60, 0, 0, 0, 0, "t.sid", "t.wav", 0},
      {{"t.sid", "out.wav"}, kConvert, 22050, 60, 0, 0, 0, 0, "t.sid", "out.wav", 0},
      {{"-st", "t.sid", "-t5", "o.wav"}, kConvert, 22050, 5, 0, 0, 1, 0, "t.sid", "o.wav", 0},
      // Frequency: clamped after truncation to 16 bits.
      {{"-f3000", "t"}, kConvert, 4000, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-f50000"}, kConvert, 44100, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-f-1"}, kConvert, 44100, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-f100000"}, kConvert, 34464, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-f44100", "-f4012"}, kConvert, 4012, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      // "-f 22050": -f without a number, 22050 the output name.
      {{"t", "-f", "22050"},
       kConvert,
       4000,
       60,
       0,
       0,
       0,
       0,
       "t",
       "22050",
       0,
       "the output name 22050 looks like the value of -f: write -f22050"},
      // A bare number after a -t, -f or -o without one: noted, still a name.
      {{"-t", "90", "t"},
       kConvert,
       22050,
       0,
       0,
       0,
       0,
       0,
       "90",
       "t",
       0,
       "the tune name 90 looks like the value of -t: write -t90"},
      {{"t", "/o", "3"},
       kConvert,
       22050,
       60,
       0,
       0,
       0,
       0,
       "t",
       "3",
       0,
       "the output name 3 looks like the value of /o: write /o3"},
      {{"t", "-t", "9x"}, kConvert, 22050, 0, 0, 0, 0, 0, "t", "9x", 0},
      {{"t", "-t5", "90"}, kConvert, 22050, 5, 0, 0, 0, 0, "t", "90", 0},
      {{"t", "-m", "13"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "13", 0},
      {{"t", "-s", "90"}, kConvert, 22050, 60, 0, 0, 3, 0, "t", "90", 0},
      // Play time and song.
      {{"t", "-t0"}, kConvert, 22050, 0, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-t10", "-t20"}, kConvert, 22050, 20, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-t-1"}, kConvert, 22050, 65535, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-tx"}, kConvert, 22050, 0, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-o0"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-o257"}, kConvert, 22050, 60, 257, 0, 0, 0, "t", "t.wav", 0},
      // NTSC: the note at once, for every -n; the rest of the option ignored.
      {{"-n", "-n", "t"}, kConvert, 22050, 60, 0, 1, 0, 0, "t", "t.wav", 2},
      {{"t", "-ntsc"}, kConvert, 22050, 60, 0, 1, 0, 0, "t", "t.wav", 1},
      // Stereo: only the third character counts; the last option wins.
      {{"t", "-s"}, kConvert, 22050, 60, 0, 0, 3, 0, "t", "t.wav", 0},
      {{"t", "-st"}, kConvert, 22050, 60, 0, 0, 1, 0, "t", "t.wav", 0},
      {{"t", "-stereo"}, kConvert, 22050, 60, 0, 0, 1, 0, "t", "t.wav", 0},
      {{"t", "-sx"}, kConvert, 22050, 60, 0, 0, 3, 0, "t", "t.wav", 0},
      {{"t", "-st", "-s"}, kConvert, 22050, 60, 0, 0, 3, 0, "t", "t.wav", 0},
      {{"t", "/st"}, kConvert, 22050, 60, 0, 0, 1, 0, "t", "t.wav", 0},
      // Muting: bits accumulate, other characters ignored.
      {{"t", "/m13"}, kConvert, 22050, 60, 0, 0, 0, 5, "t", "t.wav", 0},
      {{"t", "-m1", "-m4"}, kConvert, 22050, 60, 0, 0, 0, 9, "t", "t.wav", 0},
      {{"t", "-m5", "-m0"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "t.wav", 0},
      {{"t", "-m1x2", "-m11"}, kConvert, 22050, 60, 0, 0, 0, 3, "t", "t.wav", 0},
      {{"t", "-m", "-m4321"}, kConvert, 22050, 60, 0, 0, 0, 15, "t", "t.wav", 0},
      // Absolute paths are positional; an option letter after '/' is not.
      {{"/music/tunes/Comic.sid", "/music/wav/comic.wav"},
       kConvert,
       22050,
       60,
       0,
       0,
       0,
       0,
       "/music/tunes/Comic.sid",
       "/music/wav/comic.wav",
       0},
      {{"/music/Comic.sid", "/f8000"},
       kConvert,
       8000,
       60,
       0,
       0,
       0,
       0,
       "/music/Comic.sid",
       "/music/Comic.wav",
       0},
      {{"/listed.sid"}, kConvert, 22050, 60, 0, 0, 0, 0, "/listed.sid", "/listed.wav", 0},
      {{"t", "/m13-listed"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "/m13-listed", 0},
      {{"//new.sid"}, kConvert, 22050, 60, 0, 0, 0, 0, "//new.sid", "//new.wav", 0},
      // "--" ends the options: every later argument is a name.
      {{"--", "-x.sid"}, kConvert, 22050, 60, 0, 0, 0, 0, "-x.sid", "-x.wav", 0},
      {{"-t5", "--", "/m13", "-s"}, kConvert, 22050, 5, 0, 0, 0, 0, "/m13", "-s", 0},
      {{"t", "--", "-h"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "-h", 0},
      {{"--", "--"}, kConvert, 22050, 60, 0, 0, 0, 0, "--", "--.wav", 0},
      // A bare '-' is standard input (or output), before "--" as after it.
      {{"-", "--", "o.wav"}, kConvert, 22050, 60, 0, 0, 0, 0, "-", "o.wav", 0},
      {{"t", "--", "-"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "-", 0},
      {{"--"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
      {{"a", "--", "b", "c"},
       kSyntax,
       0,
       0,
       0,
       0,
       0,
       0,
       "",
       "",
       0,
       "one tune and one output name at most: c is a third name"},
      // An empty argument is a name (of no file), not an option.
      {{"", "-t1"}, kConvert, 22050, 1, 0, 0, 0, 0, "", ".wav", 0},
      // The syntax.
      {{}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
      {{"-s", "-m1"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
      {{"t", "-h"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
      {{"t", "-?"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
      {{"t", "-"}, kConvert, 22050, 60, 0, 0, 0, 0, "t", "-", 0},  // standard output
      // Any other letter, and a bare '/': a note names the option as typed.
      {{"t", "/"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0, "unknown option /"},
      {{"t", "-F22050"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0, "unknown option -F22050"},
      {{"t", "-S"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0, "unknown option -S"},
      {{"t", "-x"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0, "unknown option -x"},
      // Not a file: option 'C'.
      {{"/Comic.sid"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0, "unknown option /Comic.sid"},
      {{"tune.dat", "out.wav", "extra.wav"},
       kSyntax,
       0,
       0,
       0,
       0,
       0,
       0,
       "",
       "",
       0,
       "one tune and one output name at most: extra.wav is a third name"},
      // Reading stops at the argument that shows the syntax.
      {{"a", "-n", "b", "c", "-n"},
       kSyntax,
       0,
       0,
       0,
       0,
       0,
       0,
       "",
       "",
       1,
       "one tune and one output name at most: c is a third name"},
      {{"-h", "-n", "t"}, kSyntax, 0, 0, 0, 0, 0, 0, "", "", 0},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    // Brackets mark where each argument begins and ends, so an empty one shows up as [] in a
    // failure message.
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    test_support::FaultInjectingFiles files;
    // Decides what a leading slash means without looking at the real disk. Only these two paths
    // count as regular files, so "/listed.sid" and "/m13-listed" are names while "/m13" is the
    // mute option and "/Comic.sid" an unknown one. "//new.sid" and "/music/Comic.sid" are not
    // listed and are still names: both contain a second slash.
    files.file_info_answer =
        test_support::FaultInjectingFiles::only_regular_files({"/listed.sid", "/m13-listed"});
    platform::StringOutput out;
    CommandLine line;
    const ParseResult result = parse_command_line(c.arguments, out, files, line);
    // An ASSERT, because the fields mean nothing after a wrong result. It leaves the whole test,
    // so rows after the failing one do not run.
    ASSERT_EQ(result, c.result) << shown;
    std::string notes;
    // The NTSC note is printed while -n is being read, once per occurrence, and so comes before
    // the note about a mistake found later in the line.
    for (int i = 0; i < c.ntsc_notes; ++i) notes += kNtscNote;
    if (*c.note != '\0') notes += "\xE2\x96\xA0 NOTE - " + std::string(c.note) + " !\n";
    // Compares everything printed, for syntax rows too, so a stray extra note fails the row even
    // when its settings are right.
    EXPECT_EQ(out.text(), notes) << shown;
    if (result != kConvert) continue;
    const RunSettings& s = line.settings;
    EXPECT_EQ(s.output_frequency, c.frequency) << shown;
    EXPECT_EQ(s.play_seconds, c.play_seconds) << shown;
    EXPECT_EQ(s.song_choice, c.song) << shown;
    EXPECT_EQ(s.video_standard, c.ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal)
        << shown;
    EXPECT_EQ(static_cast<int>(s.stereo_mode), c.stereo) << shown;
    EXPECT_EQ(s.mute_mask, c.mute) << shown;
    EXPECT_EQ(line.input_name, c.input) << shown;
    EXPECT_EQ(line.output_name, c.output) << shown;
  }
}

/// A long-option case: the arguments and what the command line holds after
/// them (fields not named keep the defaults).
struct LongCase {
  // Rows name their fields, and designated initializers must follow the order of declaration.
  // Moving a field here can therefore stop rows from compiling, while adding one with a default
  // leaves them valid.
  std::vector<std::string> arguments;
  ParseResult result = ParseResult::kConvert;
  std::string note{};  ///< the text after "NOTE - " and before " !\n"; empty: none
  // Holds a value only when --time had the last word. "1:02:03.004" is 3600000 + 120000 + 3000 + 4
  // = 3723004, and "1:30.5" is 90500. An empty optional differs from one holding 0.
  std::optional<uint64_t> exact_milliseconds{};
  // Kept apart from the exact time: "-t5 --time=2" leaves 5 here beside 2000 milliseconds, whereas
  // "--time=2 -t5" also empties the exact time.
  uint16_t play_seconds = 60;
  // Set by -t as well as --time, even for -t0, which tells a time that was asked for from the
  // default of 60 seconds.
  bool play_time_given = false;
  uint64_t fade_milliseconds = 0;
  bool quiet = false;
  bool tags = false;
  bool all_songs = false;
  bool stems = false;
  InfoFormat info = InfoFormat::kNone;
  std::string song_lengths{};
  std::string input = "t";
  // Derived from the first tune even when --info is given, so three tunes starting with a.sid
  // expect a.wav, and standard input expects "-.wav".
  std::string output = "t.wav";
  /// --info: every tune named (empty: only `input`).
  std::vector<std::string> tunes{};
};

// Some rules depend on the whole line. "-" with --stems or --all-songs is refused in either order,
// and a lone "-" lacks an output name unless --info is there. A later --info also lifts the limit
// of two names for those before it, so "a b c --info=xml" complains about the value, not about c.
// For suggestions, a swap of neighbouring letters counts as two edits: "tiem" still reaches
// "time", and "mute" reaches "rate" by replacing m and u.
TEST(ParseCommandLine, LongOptions) {
  const ParseResult help = ParseResult::kShowHelp;
  const ParseResult version = ParseResult::kShowVersion;
  const LongCase cases[] = {
      {.arguments = {"t", "--quiet"}, .quiet = true},
      {.arguments = {"--tags", "t", "--all-songs", "--stems"},
       .tags = true,
       .all_songs = true,
       .stems = true},
      // A value after '=' or, when the option needs one, as the next argument.
      {.arguments = {"t", "--time=90"}, .exact_milliseconds = 90000, .play_time_given = true},
      {.arguments = {"t", "--time", "1:30.5"},
       .exact_milliseconds = 90500,
       .play_time_given = true},
      {.arguments = {"t", "--time=1:02:03.004", "o.wav"},
       .exact_milliseconds = 3723004,
       .play_time_given = true,
       .output = "o.wav"},
      {.arguments = {"t", "--fade=2.5"}, .fade_milliseconds = 2500},
      {.arguments = {"t", "--songlengths", "db.md5"}, .song_lengths = "db.md5"},
      {.arguments = {"t", "--songlengths=Songlengths.md5"}, .song_lengths = "Songlengths.md5"},
      // An optional value only after '=': "json" is the output name here.
      {.arguments = {"t", "--info"}, .info = InfoFormat::kText},
      {.arguments = {"t", "--info=json"}, .info = InfoFormat::kJson},
      {.arguments = {"t", "--info=text"}, .info = InfoFormat::kText},
      // With --info every name is a tune, any number of them.
      {.arguments = {"t", "--info", "json"}, .info = InfoFormat::kText, .tunes = {"t", "json"}},
      {.arguments = {"a.sid", "b.sid", "c.sid", "--info=json"},
       .info = InfoFormat::kJson,
       .input = "a.sid",
       .output = "a.wav",
       .tunes = {"a.sid", "b.sid", "c.sid"}},
      {.arguments = {"a", "b", "c", "--info=xml"},
       .result = kSyntax,
       .note = "invalid value 'xml' of option --info"},
      // -t and --time: the later one counts.
      {.arguments = {"t", "-t5", "--time=2"},
       .exact_milliseconds = 2000,
       .play_seconds = 5,
       .play_time_given = true},
      {.arguments = {"t", "--time=2", "-t5"}, .play_seconds = 5, .play_time_given = true},
      {.arguments = {"t", "-t0"}, .play_seconds = 0, .play_time_given = true},
      // Standard input and output.
      {.arguments = {"-", "o.wav"}, .input = "-", .output = "o.wav"},
      {.arguments = {"t", "-"}, .output = "-"},
      {.arguments = {"-", "--info=json"},
       .info = InfoFormat::kJson,
       .input = "-",
       .output = "-.wav"},
      // Help and version end the reading where they stand.
      {.arguments = {"t", "--help", "-x"}, .result = help},
      {.arguments = {"--version"}, .result = version},
      {.arguments = {"-x", "--version"}, .result = kSyntax, .note = "unknown option -x"},
      // Mistakes show the syntax, after a note saying what is wrong.
      {.arguments = {"t", "--time=1:5"},
       .result = kSyntax,
       .note = "invalid value '1:5' of option --time"},
      {.arguments = {"t", "--time=-3"},
       .result = kSyntax,
       .note = "invalid value '-3' of option --time"},
      {.arguments = {"t", "--time"}, .result = kSyntax, .note = "option --time needs a value"},
      {.arguments = {"t", "--fade=x"},
       .result = kSyntax,
       .note = "invalid value 'x' of option --fade"},
      {.arguments = {"t", "--info=xml"},
       .result = kSyntax,
       .note = "invalid value 'xml' of option --info"},
      {.arguments = {"t", "--songlengths="},
       .result = kSyntax,
       .note = "invalid value '' of option --songlengths"},
      {.arguments = {"t", "--quiet=yes"},
       .result = kSyntax,
       .note = "option --quiet takes no value"},
      // An unknown name, with the nearest option when it is at most two
      // edits away (the first of the table among equally near ones).
      {.arguments = {"t", "--Quiet"},
       .result = kSyntax,
       .note = "unknown option --Quiet (perhaps --quiet)"},
      {.arguments = {"t", "--presice"},
       .result = kSyntax,
       .note = "unknown option --presice (perhaps --precise)"},
      {.arguments = {"t", "--tiem=3"},
       .result = kSyntax,
       .note = "unknown option --tiem (perhaps --time)"},
      {.arguments = {"t", "--all-song"},
       .result = kSyntax,
       .note = "unknown option --all-song (perhaps --all-songs)"},
      {.arguments = {"t", "--song-lengths", "db"},
       .result = kSyntax,
       .note = "unknown option --song-lengths (perhaps --songlengths)"},
      {.arguments = {"t", "--mute=1"},
       .result = kSyntax,
       .note = "unknown option --mute (perhaps --rate)"},
      {.arguments = {"t", "--mode=8580"},
       .result = kSyntax,
       .note = "unknown option --mode (perhaps --model)"},
      {.arguments = {"t", "--xyzzy"}, .result = kSyntax, .note = "unknown option --xyzzy"},
      {.arguments = {"t", "--filter"}, .result = kSyntax, .note = "unknown option --filter"},
      {.arguments = {"t", "--all-songs", "-"},
       .result = kSyntax,
       .note = "standard output cannot take several files"},
      {.arguments = {"t", "-", "--stems"},
       .result = kSyntax,
       .note = "standard output cannot take several files"},
      {.arguments = {"-"},
       .result = kSyntax,
       .note = "a tune from standard input needs an output name"},
  };
  for (const LongCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    test_support::FaultInjectingFiles files;
    // No path counts as a regular file here, so the outcome does not depend on what the machine
    // running the test has on its disk.
    files.file_info_answer = test_support::FaultInjectingFiles::only_regular_files({});
    platform::StringOutput out;
    CommandLine line;
    ASSERT_EQ(parse_command_line(c.arguments, out, files, line), c.result);
    // Rows for --help and --version have no note, so they also require that parse_command_line
    // prints nothing for them and only reports the result.
    EXPECT_EQ(out.text(), c.note.empty() ? "" : "\xE2\x96\xA0 NOTE - " + c.note + " !\n");
    if (c.result != kConvert) continue;
    EXPECT_EQ(line.settings.exact_milliseconds, c.exact_milliseconds);
    EXPECT_EQ(line.settings.play_seconds, c.play_seconds);
    EXPECT_EQ(line.play_time_given, c.play_time_given);
    EXPECT_EQ(line.settings.fade_milliseconds, c.fade_milliseconds);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.settings.tags, c.tags);
    EXPECT_EQ(line.all_songs, c.all_songs);
    EXPECT_EQ(line.stems, c.stems);
    EXPECT_EQ(line.info, c.info);
    EXPECT_EQ(line.song_lengths_file, c.song_lengths);
    EXPECT_EQ(line.input_name, c.input);
    EXPECT_EQ(line.output_name, c.output);
    // Without --info the list still holds the input name as its single entry, and the output name
    // must not appear in it. With --info it holds all names in the order given.
    EXPECT_EQ(line.tune_names, c.tunes.empty() ? std::vector<std::string>{c.input} : c.tunes);
  }
}

// The pattern begins with a line feed and two spaces and ends with a space, so an option must
// start its own line, and a longer name that merely begins with the same letters does not match.
// The first option needs a line before it for the same reason.
TEST(LongOptionsText, EveryOptionOnceWithItsValue) {
  const std::string text = long_options_text();
  // Walks the option table itself, so an option added there is looked for in the text without a
  // change to this test.
  for (const LongOption& option : long_options()) {
    const std::string shown = "  --" + std::string(option.name) + std::string(option.value_help);
    EXPECT_NE(text.find("\n" + shown + " "), std::string::npos) << shown;
  }
  // The exact text with its line feed; a new version number has to be entered here too.
  EXPECT_EQ(version_text(), "korven 1.2.0\n");
}

// Uses the real file system in place of the scripted lookup. The second call relies on the machine
// having no regular file named /m13, since such a file would make the argument an output name and
// leave the mask at 0.
TEST(ParseCommandLine, ADirectoryAfterSlashIsStillAnOption) {
  // "/" names the root directory, not a regular file: a bare '/' shows the
  // syntax on the real file system too.
  platform::FileSystem files;
  platform::StringOutput out;
  CommandLine line;
  EXPECT_EQ(parse_command_line({"t.sid", "/"}, out, files, line), ParseResult::kShowSyntax);
  EXPECT_EQ(parse_command_line({"t.sid", "/m13"}, out, files, line), ParseResult::kConvert);
  EXPECT_EQ(line.settings.mute_mask, 5);
}

TEST(SettingsText, ThreeLinesWithLineFeeds) {
  CommandLine line;
  line.input_name = "tunes/Comic.sid";
  line.output_name = "tunes/Comic.wav";
  // 44100 is the upper limit and so is stored unchanged, which lets the expected text show the
  // same number.
  set_output_frequency(line.settings, 44100);
  // The space after \xA0 is needed for the string itself as well as the layout: a hex escape takes
  // in every hex digit that follows, so without it the F of "Frequency" would become part of the
  // escape.
  EXPECT_EQ(settings_text(line),
            "\xE2\x96\xA0 Input file   : tunes/Comic.sid\n"
            "\xE2\x96\xA0 Output file  : tunes/Comic.wav\n"
            "\xE2\x96\xA0 Frequency    : 44100 Hz\n");
}

}  // namespace

}  // namespace converter
