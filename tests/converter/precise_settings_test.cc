// The precise renderer's side of the command line and of the WAV sizes:
// what --precise and its options leave in the run settings (rate, sample
// bits, clock, model, filter curve, filter, stereo, mute mask), how -f and
// -n meet them, what is refused and with which note; the frames, bytes and
// 4 GiB limit of one-second buffers of 16-bit and 8-bit frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/run_settings.h"
#include "converter/wav_writer.h"
#include "tests/converter/status_marker.h"
#include "tests/support/fault_injecting_files.h"

namespace converter {

namespace {

using test_text::kMarker;
const std::string kNtscNote = kMarker +
                              " C64 NTSC-mode enabled.\n"
                              "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";

std::string note(const std::string& text) {
  return kMarker + " NOTE - " + text + " !\n";
}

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

/// What a command line that converts leaves in the settings; the fields
/// not named keep the precise run's defaults.
struct AcceptedCase {
  std::vector<std::string> arguments;
  bool precise = true;
  uint32_t rate = 48000;
  uint8_t bits = 16;
  player::ClockChoice clock = player::ClockChoice::kFromTune;
  player::ModelChoice model = player::ModelChoice::kFromTune;
  double filter_curve = 0.5;
  bool filter = true;
  bool stereo = false;
  uint8_t mute = 0;
  int ntsc_notes = 0;
  std::string input = "t";
  std::string output = "t.wav";
};

TEST(ParsePreciseOptions, AcceptedOptionsLandInTheSettings) {
  using player::ClockChoice;
  using player::ModelChoice;
  const AcceptedCase cases[] = {
      {.arguments = {"t", "--precise"}},
      {.arguments = {"--precise", "t", "o.wav"}, .output = "o.wav"},
      // The rate: both ends of its range, its value as the next argument,
      // the last one given.
      {.arguments = {"t", "--precise", "--rate=8000"}, .rate = 8000},
      {.arguments = {"t", "--rate=192000", "--precise"}, .rate = 192000},
      {.arguments = {"t", "--precise", "--rate", "96000"}, .rate = 96000},
      {.arguments = {"t", "--precise", "--rate=44100", "--rate=22050"}, .rate = 22050},
      // Without --rate, -f gives the rate after its own clamp to 4000..44100
      // (and its 16-bit reading: 100000 is 34464); --rate wins wherever it is.
      {.arguments = {"t", "--precise", "-f32000"}, .rate = 32000},
      {.arguments = {"t", "--precise", "-f8000"}, .rate = 8000},
      {.arguments = {"t", "--precise", "-f50000"}, .rate = 44100},
      {.arguments = {"t", "--precise", "-f100000"}, .rate = 34464},
      {.arguments = {"t", "--precise", "-f22050", "--rate=96000"}, .rate = 96000},
      {.arguments = {"t", "--precise", "--rate=96000", "-f22050"}, .rate = 96000},
      // Sample bits.
      {.arguments = {"t", "--precise", "--bits=8"}, .bits = 8},
      {.arguments = {"t", "--precise", "--bits", "16"}},
      {.arguments = {"t", "--precise", "--bits=16", "--bits=8"}, .bits = 8},
      // The clock: -n gives NTSC without the designed mode's note, also
      // when --precise comes after it; the last of -n and --pal wins.
      {.arguments = {"t", "--precise", "-n"}, .clock = ClockChoice::kNtsc},
      {.arguments = {"-n", "t", "--precise"}, .clock = ClockChoice::kNtsc},
      {.arguments = {"t", "-ntsc", "--precise", "-n"}, .clock = ClockChoice::kNtsc},
      {.arguments = {"t", "--precise", "--pal"}, .clock = ClockChoice::kPal},
      {.arguments = {"t", "--precise", "-n", "--pal"}, .clock = ClockChoice::kPal},
      {.arguments = {"t", "--pal", "--precise", "-n"}, .clock = ClockChoice::kNtsc},
      // Chip model, 6581 curve and filter.
      {.arguments = {"t", "--precise", "--model=6581"}, .model = ModelChoice::kMos6581},
      {.arguments = {"t", "--precise", "--model", "8580"}, .model = ModelChoice::kMos8580},
      {.arguments = {"t", "--precise", "--model=8580", "--model=6581"},
       .model = ModelChoice::kMos6581},
      {.arguments = {"t", "--precise", "--filter-curve=0"}, .filter_curve = 0.0},
      {.arguments = {"t", "--precise", "--filter-curve=1"}, .filter_curve = 1.0},
      {.arguments = {"t", "--precise", "--filter-curve=1.0"}, .filter_curve = 1.0},
      {.arguments = {"t", "--precise", "--filter-curve=.25"}, .filter_curve = 0.25},
      {.arguments = {"t", "--precise", "--filter-curve", "0.35"}, .filter_curve = 0.35},
      {.arguments = {"t", "--precise", "--no-filter"}, .filter = false},
      // Stereo from -s and -st alike, the mute mask from -m.
      {.arguments = {"t", "--precise", "-s"}, .stereo = true},
      {.arguments = {"t", "-st", "--precise"}, .stereo = true},
      {.arguments = {"t", "--precise", "/m13"}, .mute = 5},
      {.arguments = {"t", "--precise", "-m4", "-m2"}, .mute = 10},
      {.arguments = {"t", "--precise", "-m4321", "-s"}, .stereo = true, .mute = 15},
      // Everything at once.
      {.arguments = {"t", "--precise", "--rate=11025", "--bits=8", "-n", "--model=8580",
                     "--filter-curve=0.75", "--no-filter", "-s", "-m3", "o.wav"},
       .rate = 11025,
       .bits = 8,
       .clock = ClockChoice::kNtsc,
       .model = ModelChoice::kMos8580,
       .filter_curve = 0.75,
       .filter = false,
       .stereo = true,
       .mute = 4,
       .output = "o.wav"},
      // "--" ends the options: a "--precise" after it is a name, so -n is
      // the designed NTSC mode with its note and the samples stay 8-bit.
      {.arguments = {"t", "--precise", "--", "--rate=8000"}, .output = "--rate=8000"},
      {.arguments = {"t", "-n", "--", "--precise"},
       .precise = false,
       .bits = 8,
       .ntsc_notes = 1,
       .output = "--precise"},
      {.arguments = {"-n", "--", "--precise"},
       .precise = false,
       .bits = 8,
       .ntsc_notes = 1,
       .input = "--precise",
       .output = "--precise.wav"},
      // Without --precise: the designed run, 8-bit, one note per -n.
      {.arguments = {"t", "-n", "-f32000", "-n"}, .precise = false, .bits = 8, .ntsc_notes = 2},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    ASSERT_EQ(parse(c.arguments, printed, line), ParseResult::kConvert) << printed;
    std::string notes;
    for (int i = 0; i < c.ntsc_notes; ++i) notes += kNtscNote;
    EXPECT_EQ(printed, notes);
    const RunSettings& s = line.settings;
    EXPECT_EQ(s.precise, c.precise);
    EXPECT_EQ(s.sample_bits, c.bits);
    EXPECT_EQ(line.input_name, c.input);
    EXPECT_EQ(line.output_name, c.output);
    if (!c.precise) continue;
    const player::PreciseOptions& p = s.precise_options;
    EXPECT_EQ(p.output_rate, c.rate);
    EXPECT_EQ(output_rate(s), c.rate);
    EXPECT_EQ(p.clock, c.clock);
    EXPECT_EQ(p.model, c.model);
    EXPECT_DOUBLE_EQ(p.filter_curve, c.filter_curve);
    EXPECT_EQ(p.filter, c.filter);
    EXPECT_EQ(p.stereo, c.stereo);
    EXPECT_EQ(p.mute_mask, c.mute);
    EXPECT_EQ(s.mute_mask, c.mute);
    EXPECT_EQ(output_channels(s), c.stereo ? 2 : 1);
  }
}

struct RefusedCase {
  std::vector<std::string> arguments;
  std::string printed;  ///< everything reading the line wrote
};

TEST(ParsePreciseOptions, RefusalsShowTheSyntaxAfterTheirNote) {
  const std::string rate_range = " of option --rate (8000 to 192000)";
  const std::string curve_range = " of option --filter-curve (0.0 to 1.0)";
  const RefusedCase cases[] = {
      // Rates outside 8000..192000 and what is no whole number.
      {{"t", "--precise", "--rate=7999"}, note("invalid value '7999'" + rate_range)},
      {{"t", "--precise", "--rate=192001"}, note("invalid value '192001'" + rate_range)},
      {{"t", "--precise", "--rate=0"}, note("invalid value '0'" + rate_range)},
      {{"t", "--precise", "--rate=4294967296"}, note("invalid value '4294967296'" + rate_range)},
      {{"t", "--precise", "--rate=-48000"}, note("invalid value '-48000'" + rate_range)},
      {{"t", "--precise", "--rate=+48000"}, note("invalid value '+48000'" + rate_range)},
      {{"t", "--precise", "--rate=48k"}, note("invalid value '48k'" + rate_range)},
      {{"t", "--precise", "--rate=48000.0"}, note("invalid value '48000.0'" + rate_range)},
      {{"t", "--precise", "--rate= 48000"}, note("invalid value ' 48000'" + rate_range)},
      {{"t", "--precise", "--rate="}, note("invalid value ''" + rate_range)},
      {{"t", "--precise", "--rate"}, note("option --rate needs a value")},
      // Sample bits other than 16 and 8.
      {{"t", "--precise", "--bits=24"}, note("invalid value '24' of option --bits (16 or 8)")},
      {{"t", "--precise", "--bits=0"}, note("invalid value '0' of option --bits (16 or 8)")},
      {{"t", "--precise", "--bits=16bit"},
       note("invalid value '16bit' of option --bits (16 or 8)")},
      // Models, curves, and values where an option takes none.
      {{"t", "--precise", "--model=6582"},
       note("invalid value '6582' of option --model (6581 or 8580)")},
      {{"t", "--precise", "--model=MOS8580"},
       note("invalid value 'MOS8580' of option --model (6581 or 8580)")},
      {{"t", "--precise", "--filter-curve=1.01"}, note("invalid value '1.01'" + curve_range)},
      {{"t", "--precise", "--filter-curve=-0.1"}, note("invalid value '-0.1'" + curve_range)},
      {{"t", "--precise", "--filter-curve=0,5"}, note("invalid value '0,5'" + curve_range)},
      {{"t", "--precise", "--filter-curve=5e-1"}, note("invalid value '5e-1'" + curve_range)},
      {{"t", "--precise", "--filter-curve=nan"}, note("invalid value 'nan'" + curve_range)},
      {{"t", "--precise", "--filter-curve=0.5x"}, note("invalid value '0.5x'" + curve_range)},
      {{"t", "--precise", "--filter-curve="}, note("invalid value ''" + curve_range)},
      {{"t", "--precise", "--pal=1"}, note("option --pal takes no value")},
      {{"t", "--precise", "--no-filter=yes"}, note("option --no-filter takes no value")},
      {{"t", "--precise=yes"}, note("option --precise takes no value")},
      // Each option of the precise renderer without --precise, named by
      // the first one given.
      {{"t", "--rate=48000"}, note("option --rate needs --precise")},
      {{"t", "--bits=16"}, note("option --bits needs --precise")},
      {{"t", "--bits=8"}, note("option --bits needs --precise")},
      {{"--pal", "t"}, note("option --pal needs --precise")},
      {{"t", "--model=8580"}, note("option --model needs --precise")},
      {{"t", "--filter-curve=0.5"}, note("option --filter-curve needs --precise")},
      {{"t", "--no-filter"}, note("option --no-filter needs --precise")},
      {{"t", "--no-filter", "--rate=8000"}, note("option --no-filter needs --precise")},
      // The designed -n's note comes at once, the refusal at the end.
      {{"t", "-n", "--model=6581"}, kNtscNote + note("option --model needs --precise")},
      // A "--precise" after "--" is the output name, not the option.
      {{"t", "--rate=8000", "--", "--precise"}, note("option --rate needs --precise")},
      // An invalid value is refused as such, --precise or not.
      {{"t", "--rate=1"}, note("invalid value '1'" + rate_range)},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    EXPECT_EQ(parse(c.arguments, printed, line), ParseResult::kShowSyntax);
    EXPECT_EQ(printed, c.printed);
  }
}

// The rates -f can give lie partly below the precise renderer's lowest
// (4000..7999 Hz); such a rate is outside 8000..192000 as much as one of
// --rate, and the command line refuses it as it refuses --rate=7999.
TEST(ParsePreciseOptions, RatesBelow8000FromMinusFAreRefused) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"t", "--precise", "-f4000"},
        std::vector<std::string>{"t", "--precise", "-f7999"},
        std::vector<std::string>{"t", "-f0", "--precise"}}) {
    SCOPED_TRACE(shown(arguments));
    std::string printed;
    CommandLine line;
    EXPECT_EQ(parse(arguments, printed, line), ParseResult::kShowSyntax);
    EXPECT_NE(printed.find("NOTE - "), std::string::npos) << printed;
  }
}

// "--precise" as the value of --songlengths names the database; it is no
// option, so the run stays the designed one (8-bit, 22050 Hz) and -n prints
// its note.
TEST(ParsePreciseOptions, AValueSpelledLikeThePreciseOptionIsOnlyAValue) {
  std::string printed;
  CommandLine line;
  ASSERT_EQ(parse({"t", "--songlengths", "--precise", "-n"}, printed, line), ParseResult::kConvert);
  EXPECT_EQ(line.song_lengths_file, "--precise");
  EXPECT_FALSE(line.settings.precise);
  EXPECT_EQ(line.settings.sample_bits, 8);
  EXPECT_EQ(output_rate(line.settings), 22050u);
  EXPECT_EQ(printed, kNtscNote);
}

TEST(PreciseSettingsText, FourLinesWithTheRendererAndItsSampleBits) {
  struct Case {
    std::vector<std::string> arguments;
    std::string text;
  };
  const Case cases[] = {
      {{"tunes/Comic.sid", "--precise"},
       kMarker + " Input file   : tunes/Comic.sid\n" + kMarker +
           " Output file  : tunes/Comic.wav\n" + kMarker + " Frequency    : 48000 Hz\n" + kMarker +
           " Renderer     : precise, 16-bit\n"},
      {{"c.sid", "--precise", "--bits=8", "-f11025", "o.wav"},
       kMarker + " Input file   : c.sid\n" + kMarker + " Output file  : o.wav\n" + kMarker +
           " Frequency    : 11025 Hz\n" + kMarker + " Renderer     : precise, 8-bit\n"},
      // Several files are named as they are written.
      {{"c.sid", "--precise", "--stems", "--rate=192000"},
       kMarker + " Input file   : c.sid\n" + kMarker + " Frequency    : 192000 Hz\n" + kMarker +
           " Renderer     : precise, 16-bit\n"},
      // The designed run has no renderer line.
      {{"c.sid", "-f11025"},
       kMarker + " Input file   : c.sid\n" + kMarker + " Output file  : c.wav\n" + kMarker +
           " Frequency    : 11025 Hz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    std::string printed;
    CommandLine line;
    ASSERT_EQ(parse(c.arguments, printed, line), ParseResult::kConvert);
    EXPECT_EQ(settings_text(line), c.text);
  }
}

/// The settings of a precise run of `seconds` (or of exactly
/// `milliseconds`); the designed frequency is left at a value of its own
/// so that a size taken from it shows.
RunSettings precise_settings(uint32_t rate, bool stereo, uint8_t bits, uint16_t seconds,
                             std::optional<uint64_t> milliseconds = std::nullopt) {
  RunSettings s;
  s.precise = true;
  s.output_frequency = 4000;
  s.precise_options.output_rate = rate;
  s.precise_options.stereo = stereo;
  s.stereo_mode = stereo ? sid::StereoMode::kQuality : sid::StereoMode::kMono;
  s.sample_bits = bits;
  s.play_seconds = seconds;
  s.exact_milliseconds = milliseconds;
  return s;
}

TEST(PreciseWavSizes, OneSecondBuffersOfWholeFrames) {
  struct Case {
    RunSettings settings;
    uint32_t frames_per_buffer;
    uint32_t bytes_per_frame;
    uint64_t buffers;
    uint64_t frames;
    uint64_t file_size;
  };
  const Case cases[] = {
      // 48000 Hz stereo 16-bit, 60 s: 48000 x 4 x 60 = 11,520,000 bytes.
      {precise_settings(48000, true, 16, 60), 48000, 4, 60, 2'880'000, 11'520'119},
      {precise_settings(48000, false, 16, 1), 48000, 2, 1, 48000, 96'119},
      {precise_settings(44100, false, 8, 3), 44100, 1, 3, 132'300, 132'419},
      // A stereo buffer is one second too, odd rates included.
      {precise_settings(22051, true, 16, 2), 22051, 4, 2, 44102, 176'527},
      {precise_settings(8001, true, 8, 2), 8001, 2, 2, 16002, 32'123},
      // -t0: one buffer, one second.
      {precise_settings(192000, true, 16, 0), 192000, 4, 1, 192000, 768'119},
      {precise_settings(8000, false, 8, 0), 8000, 1, 1, 8000, 8119},
  };
  for (const Case& c : cases) {
    const RunSettings& s = c.settings;
    SCOPED_TRACE(testing::Message()
                 << s.precise_options.output_rate << " Hz, " << output_channels(s) << " channels, "
                 << int{s.sample_bits} << " bits, " << s.play_seconds << " s");
    EXPECT_EQ(output_rate(s), s.precise_options.output_rate);
    EXPECT_EQ(frames_per_buffer(s), c.frames_per_buffer);
    EXPECT_EQ(bytes_per_frame(s), c.bytes_per_frame);
    EXPECT_EQ(bytes_per_buffer(s), c.frames_per_buffer * c.bytes_per_frame);
    EXPECT_EQ(buffers_for_run(s), c.buffers);
    EXPECT_EQ(song_frames(s), c.frames);
    EXPECT_EQ(wav_file_size(s), c.file_size);

    const WavPlan plan = designed_wav_plan(s);
    EXPECT_EQ(plan.channels, output_channels(s));
    EXPECT_EQ(plan.frames_per_second, s.precise_options.output_rate);
    EXPECT_EQ(plan.bits_per_sample, s.sample_bits);
    EXPECT_EQ(plan.data_size, c.frames * c.bytes_per_frame);
    EXPECT_EQ(plan.info_chunk.size(), 75u);
  }
  // Without --precise the precise rate is not looked at.
  RunSettings designed = precise_settings(96000, true, 8, 1);
  designed.precise = false;
  designed.output_frequency = 22050;
  EXPECT_EQ(output_rate(designed), 22050u);
  EXPECT_EQ(frames_per_buffer(designed), 11025u);
}

TEST(PreciseWavSizes, AnExactTimeIsItsFramesAtThePreciseRate) {
  struct Case {
    uint32_t rate;
    uint64_t milliseconds;
    uint64_t frames;
  };
  const Case cases[] = {
      {48000, 1500, 72000},
      {44100, 1, 44},     // 44.1
      {8500, 1, 9},       // 8.5: a half rounds up
      {11025, 2, 22},     // 22.05
      {8001, 999, 7993},  // 7992.999
      {192000, 20'000, 3'840'000},
      {96000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.milliseconds << " ms");
    for (const bool stereo : {false, true}) {
      const RunSettings s = precise_settings(c.rate, stereo, 16, 60, c.milliseconds);
      EXPECT_EQ(song_frames(s), c.frames);
      EXPECT_EQ(designed_wav_plan(s).data_size, c.frames * (stereo ? 4 : 2));
    }
  }
}

TEST(PreciseWavSizes, PlayTimeCappedToWholeSecondsWithin4GiB) {
  // 4 GiB - 1 = 4,294,967,295 bytes less 119 of header and information
  // chunk leave 4,294,967,176 sample bytes:
  //   192000 Hz stereo 16-bit, 768,000 bytes a second: 5592 s (5593 s need
  //   4,295,424,000);
  //   48000 Hz stereo 16-bit, 192,000 bytes a second: 22369 s (22370 s need
  //   4,295,040,000);
  //   8000 Hz mono 8-bit: every 16-bit number of seconds fits.
  struct Case {
    const char* name;
    RunSettings settings;
    std::optional<uint32_t> reduced;
  };
  const Case cases[] = {
      {"192000 stereo, 65535 s", precise_settings(192000, true, 16, 65535), 5592},
      {"192000 stereo, 5593 s", precise_settings(192000, true, 16, 5593), 5592},
      {"192000 stereo, 5592 s", precise_settings(192000, true, 16, 5592), std::nullopt},
      {"192000 stereo, exactly 2 h", precise_settings(192000, true, 16, 60, 7'200'000), 5592},
      {"192000 stereo, exactly 5592.4 s", precise_settings(192000, true, 16, 60, 5'592'400),
       std::nullopt},
      {"192000 stereo, exactly 5592.5 s", precise_settings(192000, true, 16, 60, 5'592'500), 5592},
      {"48000 stereo, 65535 s", precise_settings(48000, true, 16, 65535), 22369},
      {"192000 mono 8-bit, 65535 s", precise_settings(192000, false, 8, 65535), 22369},
      {"8000 mono 8-bit, 65535 s", precise_settings(8000, false, 8, 65535), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings = c.settings;
    EXPECT_EQ(fit_play_time(settings, kInfoChunkSize, OddDataPad::kOmitted), c.reduced);
    if (!c.reduced) continue;
    if (settings.exact_milliseconds) {
      EXPECT_EQ(*settings.exact_milliseconds, uint64_t{*c.reduced} * 1000);
    } else {
      EXPECT_EQ(settings.play_seconds, *c.reduced);
      EXPECT_EQ(play_seconds_within_size_limit(c.settings), *c.reduced);
    }
    EXPECT_LE(119 + song_frames(settings) * bytes_per_frame(settings), 0xFFFF'FFFFull);
  }
}

}  // namespace

}  // namespace converter
