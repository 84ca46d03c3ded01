// The converter's start-up as a whole: what it prints, in which order, and
// the exit status; the display and processor checks; the play-time cap.
#include "converter/korven_entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tests/converter/status_marker.h"
#include "tests/support/fault_injecting_files.h"

namespace converter {

namespace {

using test_text::kMarker;
const std::string kNotFound = kMarker + " ERROR - file not found/invalid music file !\r\n";

/// The note and the error ending of a tune that no file has: `typed`, and
/// the derived names looked for after it.
std::string no_such_tune(const std::string& typed, const std::string& looked_for) {
  return kMarker + " NOTE - " + typed + ": no such file (also looked for " + looked_for +
         ") !\r\n" + kNotFound;
}

/// A terminal whose checks answer as told.
class FakeTerminal : public platform::Terminal {
 public:
  platform::DisplayCheck display = platform::DisplayCheck::kReady;
  bool processor = true;
  platform::DisplayCheck check_display() override { return display; }
  bool processor_supported() override { return processor; }
  bool rewrites_in_place() override { return false; }
  bool can_wait_for_key() override { return false; }
  void wait_for_key() override {}
};

std::string banner() {
  // The banner line and the empty line are fixed; the two credit lines in
  // between are the program's own.
  return "\nKORVEN   Synthetic waveform generator   Version 1.03\n";
}

const std::string kSyntax = kMarker +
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

struct KorvenRun {
  int status;
  std::string text;
};

KorvenRun run(const std::vector<std::string>& arguments, FakeTerminal terminal = {}) {
  // No file exists.
  test_support::FaultInjectingFiles files;
  files.file_info_answer = test_support::FaultInjectingFiles::only_regular_files({});
  platform::StringOutput out;
  const int status = run_korven(arguments, out, files, terminal);
  return {status, out.text()};
}

/// The text after the banner and its two credit lines and empty line.
std::string after_banner(const std::string& text) {
  EXPECT_EQ(text.rfind(banner(), 0), 0u) << text;
  size_t at = banner().size();
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  EXPECT_NE(at, std::string::npos);
  // The third of these lines is the empty line.
  EXPECT_EQ(text.substr(at - 2, 2), "\n\n");
  return at == std::string::npos ? "" : text.substr(at);
}

TEST(KorvenEntry, BannerHasTwoCreditLinesAndAnEmptyLine) {
  const KorvenRun r = run({});
  const std::string rest = after_banner(r.text);
  EXPECT_EQ(rest, kSyntax);
  EXPECT_EQ(r.status, 255);
}

struct EntryCase {
  std::vector<std::string> arguments;
  int status;
  std::string after_banner;
};

TEST(KorvenEntry, PrintsSettingsOrSyntax) {
  const std::string note = kMarker +
                           " C64 NTSC-mode enabled.\n"
                           "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";
  const EntryCase cases[] = {
      // The settings lines, then the conversion: no such tune here.
      {{"tunes/Comic.sid"},
       1,
       kMarker + " Input file   : tunes/Comic.sid\n" + kMarker +
           " Output file  : tunes/Comic.wav\n" + kMarker + " Frequency    : 22050 Hz\n" +
           no_such_tune("tunes/Comic.sid", "tunes/Comic.DAT, tunes/Comic.INF")},
      {{"-n", "x.dat", "-f-1", "-n", "o"},
       1,
       note + note + kMarker + " Input file   : x.dat\n" + kMarker + " Output file  : o\n" +
           kMarker + " Frequency    : 44100 Hz\n" + no_such_tune("x.dat", "x.SID, x.INF")},
      {{"-h"}, 255, kSyntax},
      {{"x", "-n", "-?"}, 255, note + kSyntax},
      {{"a", "b", "c"},
       255,
       kMarker + " NOTE - one tune and one output name at most: c is a third name !\n" + kSyntax},
      {{"a", "-q"}, 255, kMarker + " NOTE - unknown option -q !\n" + kSyntax},
  };
  for (const EntryCase& c : cases) {
    const KorvenRun r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments.size();
    EXPECT_EQ(after_banner(r.text), c.after_banner);
  }
}

/// A run with standard output and standard error apart.
struct SplitRun {
  int status;
  std::string out;
  std::string err;
};

SplitRun run_split(const std::vector<std::string>& arguments) {
  test_support::FaultInjectingFiles files;
  files.file_info_answer = test_support::FaultInjectingFiles::only_regular_files({});
  FakeTerminal terminal;
  platform::StringOutput out;
  platform::StringOutput err;
  const int status = run_korven(arguments, out, err, files, terminal);
  return {status, out.text(), err.text()};
}

TEST(KorvenEntry, HelpVersionQuietAndStandardOutputChooseWhereTheTextsGo) {
  const std::string settings = kMarker + " Input file   : t.sid\n" + kMarker +
                               " Output file  : -\n" + kMarker + " Frequency    : 22050 Hz\n";
  const std::string ntsc = kMarker +
                           " C64 NTSC-mode enabled.\n"
                           "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";
  // --version: one line and nothing else.
  SplitRun r = run_split({"--version", "t.sid"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "korven 1.2.0\n");
  EXPECT_EQ(r.err, "");

  // --help: banner, syntax and the long options, status 0.
  r = run_split({"t.sid", "--help"});
  EXPECT_EQ(r.status, 0);
  const std::string help = after_banner(r.out);
  EXPECT_EQ(help.substr(0, kSyntax.size()), kSyntax);
  for (const char* option :
       {"\n  --help ", "\n  --time=T ", "\n  --info[=json] ", "\n  --songlengths=FILE "}) {
    EXPECT_NE(help.find(option, kSyntax.size()), std::string::npos) << option;
  }
  EXPECT_EQ(r.err, "");

  // --quiet: no banner and no settings; the notes and the error ending stay.
  r = run_split({"t.sid", "--quiet", "-n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ntsc + no_such_tune("t.sid", "t.DAT, t.INF"));

  // A mistake still shows the syntax in a quiet run, after its note.
  r = run_split({"t.sid", "--quiet", "--time=x"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kSyntax);
  EXPECT_EQ(r.err, kMarker + " NOTE - invalid value 'x' of option --time !\n");

  // The WAV file on standard output: every text on standard error.
  r = run_split({"t.sid", "-", "-n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(after_banner(r.err), ntsc + settings + no_such_tune("t.sid", "t.DAT, t.INF"));
}

/// Standard output whose every write fails, as into a pipe whose reader
/// quit.
class FailingOutput final : public platform::TextOutput {
 public:
  void write(std::string_view) override { note_write_error(EPIPE); }
};

TEST(KorvenEntry, FactsThatCannotBeWrittenEndWithTheWriteError) {
  const std::string write_error =
      kMarker + " ERROR - unable to write to standard output (Broken pipe) !\r\n";
  const std::string no_such_file =
      kMarker + " NOTE - t.sid: no such file (also looked for t.DAT, t.INF) !\r\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--version"}, 1, write_error},
      {{"--help"}, 1, write_error},
      // The tune's error object goes to standard output.
      {{"--info=json", "t.sid"}, 1, write_error},
      // Nothing for standard output: the note alone, the status of a tune
      // not loaded.
      {{"--info", "t.sid"}, 1, no_such_file},
      // The syntax of a mistake is no such output: its status stays.
      {{"-h"}, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    test_support::FaultInjectingFiles files;
    files.file_info_answer = test_support::FaultInjectingFiles::only_regular_files({});
    FakeTerminal terminal;
    FailingOutput out;
    platform::StringOutput err;
    EXPECT_EQ(run_korven(c.arguments, out, err, files, terminal), c.status);
    EXPECT_EQ(err.text(), c.err);
  }
}

TEST(KorvenEntry, EchoedNamesAndValuesShowTheirControlsAndInvalidBytesEscaped) {
  // The settings lines and the notes echo what was typed with the
  // controls, the bytes that are not UTF-8 and the backslash escaped; a
  // name in valid UTF-8 is shown as it is.
  const std::string odd = "a\x1B[2Jb\\c\xFF";
  const std::string shown = "a\\x1B[2Jb\\\\c\\xFF";
  const auto settings = [](const std::string& input) {
    return kMarker + " Input file   : " + input + "\n" + kMarker + " Output file  : " + input +
           ".wav\n" + kMarker + " Frequency    : 22050 Hz\n";
  };
  const auto refusal = [](const std::string& text) { return kMarker + " NOTE - " + text + " !\n"; };
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string out_after_banner;
    std::string err;
  };
  const Case cases[] = {
      {"a tune's name",
       {odd},
       settings(shown),
       kMarker + " NOTE - " + shown + ": no such file (also looked for " + shown + ".DAT, " +
           shown + ".SID, " + shown + ".INF) !\r\n" + kNotFound},
      {"a name in UTF-8",
       {"H\xC3\xBClsbeck"},
       settings("H\xC3\xBClsbeck"),
       no_such_tune("H\xC3\xBClsbeck",
                    "H\xC3\xBClsbeck.DAT, H\xC3\xBClsbeck.SID, H\xC3\xBClsbeck.INF")},
      {"a long option's value",
       {"t.sid", "--time=\x1B[2J"},
       kSyntax,
       refusal("invalid value '\\x1B[2J' of option --time")},
      {"a long option's name", {"t.sid", "--\x07"}, kSyntax, refusal("unknown option --\\x07")},
      {"an option letter", {"t.sid", "-\x1B"}, kSyntax, refusal("unknown option -\\x1B")},
      {"a third name",
       {"a", "b", odd},
       kSyntax,
       refusal("one tune and one output name at most: " + shown + " is a third name")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SplitRun r = run_split(c.arguments);
    EXPECT_EQ(after_banner(r.out), c.out_after_banner);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(KorvenEntry, AnAllocationThatFailsInTheStartUpEndsWithTheMemoryMessage) {
  // The command line asks the file services whether /m13 is a file; an
  // allocation failing there (std::bad_alloc) ends the run like any lack
  // of memory, with status 1.
  test_support::FaultInjectingFiles files;
  files.add_fault({.operation = test_support::FileOperation::kFileInfo,
                   .effect = test_support::FaultEffect::kPassThrough,
                   .action = [] { throw std::bad_alloc(); }});
  platform::StringOutput out;
  FakeTerminal terminal;
  EXPECT_EQ(run_korven({"t.sid", "/m13"}, out, files, terminal), 1);
  // The command line is read before the banner, so the message stands alone.
  EXPECT_EQ(out.text(), kMarker + " ERROR - not enough conventional RAM !\r\n");
}

TEST(KorvenEntry, ConsoleChecksThatCannotFailOnPosixKeepTheirMessages) {
  FakeTerminal no_screen;
  no_screen.display = platform::DisplayCheck::kNoScreen;
  KorvenRun r = run({"t.sid"}, no_screen);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.text, "Unable to initialize screen !\n");

  FakeTerminal old_adapter;
  old_adapter.display = platform::DisplayCheck::kUnsupportedAdapter;
  r = run({"t.sid"}, old_adapter);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.text, "Unsupported graphics adapter !\n");

  FakeTerminal old_processor;
  old_processor.processor = false;
  r = run({"t.sid"}, old_processor);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(after_banner(r.text),
            kMarker + " ERROR - at least an 80386 compatible CPU required !\n");

  // The real checks pass.
  platform::Terminal real;
  EXPECT_EQ(real.check_display(), platform::DisplayCheck::kReady);
  EXPECT_TRUE(real.processor_supported());
}

/// Largest play time whose file fits in 4 GiB - 1: runs the clock buffer
/// by buffer, the way the driver's loop does, for t = 0, 1, 2, ...
unsigned largest_fitting_seconds(unsigned f, bool stereo) {
  const uint64_t frames = stereo ? f / 2 : f;
  const uint64_t bytes = stereo ? 2 * frames : f;
  uint64_t buffers = 0;
  uint64_t accumulator = 0;
  uint64_t elapsed = 0;
  unsigned best = 0;
  for (unsigned t = 0; t <= 65535; ++t) {
    while (buffers == 0 || elapsed < t) {
      ++buffers;
      accumulator += frames;
      while (accumulator >= f) {
        accumulator -= f;
        ++elapsed;
      }
    }
    if (119 + buffers * bytes > 0xFFFFFFFFull) break;
    best = t;
  }
  return best;
}

struct CapCase {
  std::vector<std::string> arguments;
  int reduced_to;  // -1: no note
};

TEST(KorvenEntry, PlayTimeIsCappedAtTheWavSizeLimit) {
  // 44100 Hz stereo: 88200 bytes a second; (2^32 - 1 - 119) / 88200 = 48695.
  const CapCase cases[] = {
      {{"t", "-f44100", "-s", "-t65535"}, 48695},
      {{"t", "-f44100", "-s", "-t48696"}, 48695},
      {{"t", "-f44100", "-st", "-t48695"}, -1},
      {{"t", "-f44100", "-t65535"}, -1},  // mono: 2,890,093,619 bytes fit
      {{"t", "-f44099", "-s", "-t65535"}, static_cast<int>(largest_fitting_seconds(44099, true))},
      {{"t", "-f32769", "-s", "-t-1"}, static_cast<int>(largest_fitting_seconds(32769, true))},
      {{"t", "-f32768", "-s", "-t-1"}, -1},  // 65536 bytes a second: 4,294,901,879 bytes
  };
  for (const CapCase& c : cases) {
    const KorvenRun r = run(c.arguments);
    EXPECT_EQ(r.status, 1);  // the conversion finds no tune "t"
    const std::string settings_end = " Hz\n";
    const size_t end = r.text.find(settings_end);
    ASSERT_NE(end, std::string::npos);
    const std::string rest = r.text.substr(end + settings_end.size());
    const std::string not_found = no_such_tune("t", "t.DAT, t.SID, t.INF");
    if (c.reduced_to < 0) {
      EXPECT_EQ(rest, not_found) << c.arguments[1] << c.arguments.back();
    } else {
      std::string expected = kMarker + " NOTE - play time reduced to ";
      expected += std::to_string(c.reduced_to);
      expected += " seconds (WAV size limit) !\r\n";
      expected += not_found;
      EXPECT_EQ(rest, expected) << c.arguments[1] << c.arguments.back();
    }
  }
}

TEST(KorvenProgram, NoArgumentsShowsBannerAndSyntaxAndExits255) {
  FILE* pipe = ::popen(KORVEN_PATH " 2>&1 </dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char chunk[512];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(after_banner(text), kSyntax);
}

}  // namespace

}  // namespace converter
