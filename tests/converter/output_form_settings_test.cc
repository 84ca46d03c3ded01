// The form of the output files and the loudness on the command line: what
// the output name's extension and --format choose, the names derived with
// the form's extension (one file and several), a --format that disagrees
// with the name, and --loudness's range and its need of --precise; and the
// tune's name in notes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter/output_names.h"
#include "converter/run_settings.h"
#include "tests/converter/status_marker.h"
#include "tests/support/fault_injecting_files.h"

namespace converter {

namespace {

using test_text::kMarker;

std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& a : arguments) text += "[" + a + "]";
  return text;
}

ParseResult parse(const std::vector<std::string>& arguments, std::string& printed,
                  CommandLine& line) {
  test_support::FaultInjectingFiles files;
  files.file_info_answer = test_support::FaultInjectingFiles::only_regular_files({});
  platform::StringOutput out;
  const ParseResult result = parse_command_line(arguments, out, files, line);
  printed = out.text();
  return result;
}

std::string note(const std::string& text) {
  return kMarker + " NOTE - " + text + " !\n";
}

TEST(OutputForm, TheNameOrFormatChoosesAndDisagreementIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<OutputFormat> format;  ///< none: the syntax is shown
    std::string output;                  ///< or the note before the syntax
  };
  const Case cases[] = {
      {{"t.sid"}, OutputFormat::kWav, "t.wav"},
      {{"t.sid", "o.wav"}, OutputFormat::kWav, "o.wav"},
      // The extension in any case chooses FLAC.
      {{"t.sid", "o.flac"}, OutputFormat::kFlac, "o.flac"},
      {{"t.sid", "music/O.FLAC"}, OutputFormat::kFlac, "music/O.FLAC"},
      {{"t.sid", "o.Flac", "-s"}, OutputFormat::kFlac, "o.Flac"},
      // A name that is no extension, or another one, leaves it to --format.
      {{"t.sid", "flac"}, OutputFormat::kWav, "flac"},
      {{"t.sid", ".flac"}, OutputFormat::kWav, ".flac"},
      {{"t.sid", "o.flac.raw"}, OutputFormat::kWav, "o.flac.raw"},
      {{"t.sid", "--format=flac", "o.raw"}, OutputFormat::kFlac, "o.raw"},
      {{"t.sid", "--format=flac", "o"}, OutputFormat::kFlac, "o"},
      // Without an output name the tune's name with the form's extension.
      {{"music/t.sid", "--format=flac"}, OutputFormat::kFlac, "music/t.flac"},
      {{"music/t.sid", "--format", "wav"}, OutputFormat::kWav, "music/t.wav"},
      {{"t", "--format=flac", "--format=wav"}, OutputFormat::kWav, "t.wav"},
      // Standard output takes the form only from --format.
      {{"t.sid", "-"}, OutputFormat::kWav, "-"},
      {{"t.sid", "--format=flac", "-"}, OutputFormat::kFlac, "-"},
      {{"-", "--format=flac", "-"}, OutputFormat::kFlac, "-"},
      // Agreeing is fine, in any case.
      {{"t.sid", "--format=flac", "o.FLAC"}, OutputFormat::kFlac, "o.FLAC"},
      {{"t.sid", "o.WAV", "--format=wav"}, OutputFormat::kWav, "o.WAV"},
      // Disagreeing is refused, the name as typed.
      {{"t.sid", "--format=flac", "x.wav"},
       std::nullopt,
       note("--format=flac disagrees with the output name x.wav")},
      {{"t.sid", "dir/X.Wav", "--format=flac"},
       std::nullopt,
       note("--format=flac disagrees with the output name dir/X.Wav")},
      {{"t.sid", "--format=wav", "x.flac"},
       std::nullopt,
       note("--format=wav disagrees with the output name x.flac")},
      // Values other than the two forms.
      {{"t.sid", "--format=FLAC"},
       std::nullopt,
       note("invalid value 'FLAC' of option --format (wav or flac)")},
      {{"t.sid", "--format=ogg"},
       std::nullopt,
       note("invalid value 'ogg' of option --format (wav or flac)")},
      {{"t.sid", "--format="},
       std::nullopt,
       note("invalid value '' of option --format (wav or flac)")},
      {{"t.sid", "--format"}, std::nullopt, note("option --format needs a value")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    const ParseResult result = parse(c.arguments, printed, line);
    if (!c.format) {
      EXPECT_EQ(result, ParseResult::kShowSyntax);
      EXPECT_EQ(printed, c.output);
      continue;
    }
    ASSERT_EQ(result, ParseResult::kConvert) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(line.settings.output_format, *c.format);
    EXPECT_EQ(line.output_name, c.output);
  }
}

TEST(OutputForm, SeveralFilesTakeTheFormsExtension) {
  struct Case {
    std::vector<std::string> arguments;
    bool directory;
    std::vector<std::string> expected;  ///< song 1, song 12 (voice 1 and 2 with stems)
  };
  const Case cases[] = {
      {{"music/Jammin.sid", "--all-songs", "--format=flac"},
       false,
       {"music/Jammin-01.flac", "music/Jammin-12.flac"}},
      {{"Jammin.sid", "--all-songs", "--format=flac", "flac"},
       true,
       {"flac/Jammin-01.flac", "flac/Jammin-12.flac"}},
      {{"Jammin.sid", "--all-songs", "songs.FLAC"}, false, {"songs-01.FLAC", "songs-12.FLAC"}},
      {{"Jammin.sid", "--all-songs", "--format=flac", "songs"},
       false,
       {"songs-01.flac", "songs-12.flac"}},
      {{"Delta.sid", "--stems", "--all-songs", "d.flac"},
       false,
       {"d-01-voice1.flac", "d-01-voice2.flac", "d-12-voice1.flac"}},
      {{"Jammin.sid", "--all-songs", "songs"}, false, {"songs-01.wav", "songs-12.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    ASSERT_EQ(parse(c.arguments, printed, line), ParseResult::kConvert) << printed;
    const std::optional<OutputNaming> naming = output_naming(line, c.directory, 42);
    ASSERT_TRUE(naming);
    std::vector<std::string> names = {output_file_name(*naming, 1, 0)};
    if (line.stems) names.push_back(output_file_name(*naming, 1, 1));
    names.push_back(output_file_name(*naming, 12, 0));
    EXPECT_EQ(names, c.expected);
  }
}

TEST(OutputForm, LoudnessNeedsPreciseAndATargetInRange) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<double> lufs;  ///< none: refused with `printed`
    std::string printed;
  };
  const std::string range = " of option --loudness (-60 to -5)";
  const Case cases[] = {
      {{"t", "--precise", "--loudness=-23"}, -23.0, ""},
      {{"t", "--precise", "--loudness=-16.5"}, -16.5, ""},
      {{"t", "--precise", "--loudness", "-14"}, -14.0, ""},
      {{"--loudness=-60", "t", "--precise"}, -60.0, ""},
      {{"t", "--precise", "--loudness=-5"}, -5.0, ""},
      {{"t", "--precise", "--loudness=-5.0", "--loudness=-20"}, -20.0, ""},
      {{"t", "--precise"}, std::nullopt, ""},  // none asked for: the mix as it is
      {{"t", "--precise", "--loudness=-4.9"}, std::nullopt, note("invalid value '-4.9'" + range)},
      {{"t", "--precise", "--loudness=-60.1"}, std::nullopt, note("invalid value '-60.1'" + range)},
      {{"t", "--precise", "--loudness=23"}, std::nullopt, note("invalid value '23'" + range)},
      {{"t", "--precise", "--loudness=-23LUFS"},
       std::nullopt,
       note("invalid value '-23LUFS'" + range)},
      {{"t", "--precise", "--loudness=-2e1"}, std::nullopt, note("invalid value '-2e1'" + range)},
      {{"t", "--precise", "--loudness=-inf"}, std::nullopt, note("invalid value '-inf'" + range)},
      {{"t", "--precise", "--loudness="}, std::nullopt, note("invalid value ''" + range)},
      {{"t", "--loudness=-23"}, std::nullopt, note("option --loudness needs --precise")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    const ParseResult result = parse(c.arguments, printed, line);
    EXPECT_EQ(printed, c.printed);
    if (!c.printed.empty()) {
      EXPECT_EQ(result, ParseResult::kShowSyntax);
      continue;
    }
    ASSERT_EQ(result, ParseResult::kConvert);
    EXPECT_EQ(line.settings.loudness_lufs, c.lufs);
  }
}

}  // namespace

}  // namespace converter
