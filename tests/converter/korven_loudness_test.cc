// --loudness through the built korven program: real tunes brought to
// -23 LUFS as ffmpeg's ebur128 filter measures them (16-bit and 8-bit, mono
// and stereo, WAV and FLAC); a target the ceiling stops, with its note; the
// stems scaled by the mix's gain; 8-bit files dithered as the precise
// renderer dithers; what the run refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sid/precise/output.h"
#include "tests/converter/process_runner.h"
#include "tests/converter/reference_dither.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/temporary_folder.h"

namespace converter {

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::TemporaryFolder;
using test_text::kMarker;

process::Captured korven(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path());
}

bool found(const char* program) {
  return std::string(program).find('/') != std::string::npos;
}

/// The integrated loudness ffmpeg's ebur128 filter gives a file, in LUFS
/// (NAN when it gives none).
double ffmpeg_loudness(const std::string& path) {
  const std::string command = "'" + std::string(FFMPEG_PROGRAM) + "' -nostats -hide_banner -i '" +
                              path + "' -af ebur128 -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[4096];
  size_t got;
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    text.append(chunk, got);
  }
  if (pipe != nullptr) pclose(pipe);
  // The summary's "I:         -23.0 LUFS" is the last such line.
  const std::regex integrated(R"(I:\s+(-?[0-9.]+) LUFS)");
  double lufs = NAN;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), integrated);
       it != std::sregex_iterator(); ++it) {
    lufs = std::stod((*it)[1].str());
  }
  return lufs;
}

std::string sample_tune(const char* name) {
  return std::string(KORVEN_SAMPLE_DIR) + "/psid/" + name;
}

TEST(KorvenLoudness, SampleTunesReachTheTargetAsFfmpegMeasuresIt) {
  if (!found(FFMPEG_PROGRAM)) GTEST_SKIP() << "ffmpeg (Debian package ffmpeg) not found";
  if (!std::filesystem::exists(sample_tune("Commando.sid"))) {
    GTEST_SKIP() << "sample tunes not found at " << KORVEN_SAMPLE_DIR;
  }
  struct Case {
    const char* tune;
    std::vector<std::string> options;
    const char* file;
  };
  const Case cases[] = {
      {"Commando.sid", {"-t20"}, "c.wav"},
      {"Last_Ninja.sid", {"-t20"}, "n.wav"},
      {"Commando.sid", {"-t20", "-s", "--bits=8"}, "c8.wav"},
      {"Last_Ninja.sid", {"-t20", "-s", "--rate=44100"}, "n.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tune) + " " + c.file);
    TemporaryFolder folder;
    std::vector<std::string> arguments = {sample_tune(c.tune), "--precise", "--loudness=-23",
                                          folder.path(c.file)};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const process::Captured run = korven(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no note: -23 LUFS is within the ceiling";
    EXPECT_NEAR(ffmpeg_loudness(folder.path(c.file)), -23.0, 0.5);
  }
}

TEST(KorvenLoudness, TheCeilingStopsTheGainWithANote) {
  if (!found(FFMPEG_PROGRAM)) GTEST_SKIP() << "ffmpeg (Debian package ffmpeg) not found";
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                             folder.path("demo.sid"));
  const std::string demo = folder.path("demo.sid");
  const process::Captured run =
      korven(folder, {demo, "--precise", "--loudness=-5", "-t10", folder.path("loud.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The note names the tune as typed, and the loudness it reached.
  const std::string start = kMarker + " NOTE - " + demo + ": reached ";
  ASSERT_TRUE(run.err.starts_with(start)) << run.err;
  const std::regex rest(R"((-[0-9]+\.[0-9]) LUFS, not -5\.0: louder would pass the ceiling !\r\n)");
  std::smatch match;
  const std::string after = run.err.substr(start.size());
  ASSERT_TRUE(std::regex_match(after, match, rest)) << run.err;
  const double reached = std::stod(match[1].str());
  EXPECT_LT(reached, -5.0);
  EXPECT_NEAR(ffmpeg_loudness(folder.path("loud.wav")), reached, 0.5);
  // The peak stands at the ceiling, 32000: no sample passes it, and the
  // largest meets it within the rounding.
  const Bytes file = folder.read("loud.wav");
  int peak = 0;
  for (size_t at = 44; at + 1 < file.size() - 75; at += 2) {
    peak =
        std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(fixtures::le16(file, at)))));
  }
  EXPECT_LE(peak, 32000);
  EXPECT_GE(peak, 31990);

  // With --all-songs the note names the song.
  const process::Captured every =
      korven(folder, {demo, "--precise", "--loudness=-5", "-t2", "--all-songs", "--quiet"});
  ASSERT_EQ(every.status, 0) << every.err;
  EXPECT_TRUE(every.err.starts_with(kMarker + " NOTE - " + demo + " song 1: reached "))
      << every.err;
}

TEST(KorvenLoudness, StemsTakeTheMixesGain) {
  // The gain is found from the mix with and without --loudness (least
  // squares); each stem is then its unscaled stem times that gain, within
  // the rounding.
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                             folder.path("demo.sid"));
  const std::vector<std::string> common = {folder.path("demo.sid"), "--precise", "-t4",
                                           "--rate=22050"};
  const auto convert = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.back() = folder.path(arguments.back());
    const process::Captured run = korven(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
  };
  convert({"mix.wav"});
  convert({"--loudness=-30", "loud.wav"});
  convert({"--stems", "stem.wav"});
  convert({"--stems", "--loudness=-30", "loudstem.wav"});
  const std::vector<int16_t> mix = fixtures::wav_samples16(folder.read("mix.wav"));
  const std::vector<int16_t> loud = fixtures::wav_samples16(folder.read("loud.wav"));
  ASSERT_EQ(mix.size(), loud.size());
  double product = 0.0;
  double square = 0.0;
  for (size_t i = 0; i < mix.size(); ++i) {
    product += static_cast<double>(mix[i]) * loud[i];
    square += static_cast<double>(mix[i]) * mix[i];
  }
  ASSERT_GT(square, 0.0);
  const double gain = product / square;
  EXPECT_LT(gain, 1.0) << "-30 LUFS is quieter than the demo";
  for (int voice = 1; voice <= 4; ++voice) {
    SCOPED_TRACE(voice);
    const std::vector<int16_t> stem =
        fixtures::wav_samples16(folder.read("stem-voice" + std::to_string(voice) + ".wav"));
    const std::vector<int16_t> scaled =
        fixtures::wav_samples16(folder.read("loudstem-voice" + std::to_string(voice) + ".wav"));
    ASSERT_EQ(stem.size(), scaled.size());
    int worst = 0;
    for (size_t i = 0; i < stem.size(); ++i) {
      worst = std::max(worst, static_cast<int>(std::abs(std::lround(stem[i] * gain) - scaled[i])));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(KorvenLoudness, EightBitFilesAreDitheredAsThePreciseRendererDithers) {
  // At -5 LUFS the ceiling stops the demo's gain, which is then exactly
  // ceiling / peak of the unscaled mix. Every 8-bit file of the run, the
  // mix and each stem, is its unscaled 16-bit samples (each stem's those
  // of its -m run) times that gain through the dither, from the renderer's
  // seed for each file.
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                             folder.path("demo.sid"));
  const std::vector<std::string> common = {folder.path("demo.sid"), "--precise", "-t4",
                                           "--rate=22050"};
  const auto convert = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.back() = folder.path(arguments.back());
    return korven(folder, arguments);
  };
  ASSERT_EQ(convert({"mix.wav"}).status, 0);
  ASSERT_EQ(convert({"--stems", "stem.wav"}).status, 0);
  const process::Captured loud = convert({"--loudness=-5", "--bits=8", "loud.wav"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  ASSERT_NE(loud.err.find("louder would pass the ceiling"), std::string::npos) << loud.err;
  const process::Captured stems = convert({"--stems", "--loudness=-5", "--bits=8", "loudstem.wav"});
  ASSERT_EQ(stems.status, 0) << stems.err;

  const std::vector<int16_t> mix = fixtures::wav_samples16(folder.read("mix.wav"));
  int peak = 0;
  for (const int16_t s : mix) peak = std::max(peak, std::abs(int{s}));
  ASSERT_GT(peak, 0);
  const double gain = 32000.0 / peak;
  const auto dithered = [gain](const std::vector<int16_t>& samples) {
    fixtures::ReferenceDither dither{sid::precise::kDitherSeed};
    Bytes bytes;
    bytes.reserve(samples.size());
    for (const int16_t s : samples) bytes.push_back(dither.next(static_cast<float>(s * gain)));
    return bytes;
  };
  EXPECT_EQ(fixtures::wav_samples(folder.read("loud.wav")), dithered(mix));
  for (int voice = 1; voice <= 4; ++voice) {
    SCOPED_TRACE(voice);
    const std::string number = std::to_string(voice);
    EXPECT_EQ(fixtures::wav_samples(folder.read("loudstem-voice" + number + ".wav")),
              dithered(fixtures::wav_samples16(folder.read("stem-voice" + number + ".wav"))));
  }
}

TEST(KorvenLoudness, SilenceIsWrittenAsItIsAndTheDesignedRendererRefuses) {
  TemporaryFolder folder;
  test_support::PsidImage silent = fixtures::psid_tune();
  silent.put(0x1000, {fixtures::kRts}).put(0x1100, {fixtures::kRts});
  folder.write("silent.sid", silent.bytes());
  const std::string tune = folder.path("silent.sid");
  const process::Captured run =
      korven(folder, {tune, "--precise", "--loudness=-23", "-t2", folder.path("s.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            kMarker + " NOTE - " + tune + ": no loudness to measure, written as it is !\r\n");
  const std::vector<int16_t> samples = fixtures::wav_samples16(folder.read("s.wav"));
  EXPECT_EQ(samples.size(), 96000u);
  // In 8 bits too: an all-zero song stays exactly 128, undithered.
  const process::Captured eight = korven(
      folder, {tune, "--precise", "--loudness=-23", "--bits=8", "-t2", folder.path("s8.wav")});
  ASSERT_EQ(eight.status, 0) << eight.err;
  const Bytes bytes = fixtures::wav_samples(folder.read("s8.wav"));
  EXPECT_EQ(bytes, Bytes(96000, 128));

  const process::Captured refused = korven(folder, {tune, "--loudness=-23", folder.path("d.wav")});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err, kMarker + " NOTE - option --loudness needs --precise !\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path("d.wav")));
}

}  // namespace

}  // namespace converter
