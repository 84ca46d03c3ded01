// FLAC files from the built korven program: every output kind (one file,
// --all-songs, --stems, standard output; the designed renderer's 8-bit
// samples, the precise renderer's 16-bit and 8-bit ones) decoded by the
// flac tool and compared sample for sample with the WAV file of the same
// run; the tags read back by ffprobe from a file and from a pipe; the
// progress lines; a disagreeing --format; a full device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/converter/process_runner.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::PsidImage;
using test_support::TemporaryFolder;
using test_text::kMarker;

// KORVEN_BINARY is the program under test, and the folder's path goes along as the third argument.
// The caller gets the exit status and both output texts back and has to check the status itself.
process::Captured korven(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path());
}

// Collects what the command writes to its standard output. The command's exit status is dropped
// and a failed popen gives an empty text, so a caller notices a failure only by what the text
// holds.
std::string shell_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[4096];
  size_t got;
  // Each append takes the count fread returned rather than stopping at a zero byte, because
  // decoded samples may contain zeros. The loop ends when fread returns 0, at the end of the
  // output or on a read error.
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    text.append(chunk, got);
  }
  if (pipe != nullptr) pclose(pipe);
  return text;
}

// A program counts as found when its text contains a slash, as a path does. A bare word has none
// and makes the calling test skip.
bool found(const char* program) {
  return std::string(program).find('/') != std::string::npos;
}

/// The samples of a FLAC file as the flac tool decodes them, in the byte
/// form of a WAV file's data chunk (8-bit unsigned, 16-bit signed
/// little-endian).
Bytes flac_samples(const std::string& path, uint16_t bits) {
  // The flac tool decodes (-d) silently (-s) to standard output (-c) as raw samples without a
  // header. Raw output carries no sample format, so the sign and the byte order are stated to
  // match WAV. If decoding fails before any sample is written, the result is empty.
  const std::string text = shell_output(
      "'" + std::string(FLAC_PROGRAM) + "' -d -s -c --force-raw-format --endian=little --sign=" +
      (bits == 8 ? "unsigned" : "signed") + " '" + path + "' 2>/dev/null");
  return Bytes(text.begin(), text.end());
}

/// The data chunk's bytes of a WAV file.
Bytes wav_samples(const Bytes& wav) {
  for (const fixtures::RiffChunk& chunk : fixtures::riff_chunks(wav)) {
    if (chunk.id == "data") {
      // The chunk's offset points at its header, a four-byte id and a four-byte size, so the
      // samples start 8 bytes later: a data chunk at offset 36 has its first sample at 44. The
      // size does not count those 8 bytes.
      const auto start = wav.begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8);
      return Bytes(start, start + chunk.size);
    }
  }
  // A WAV file without a data chunk gives an empty result. The tests rule that out before
  // comparing, as two empty results would pass for equal.
  return {};
}

/// A tune of `songs` songs whose init plays voice 1 at a pitch from the song.
PsidImage songs_tune(uint16_t songs) {
  PsidImage tune = fixtures::psid_tune();
  tune.songs = songs;
  // TAX / sound / TXA / ORA #$10 / STA $D401 / RTS
  std::vector<uint8_t> init = {0xAA};
  // The song number arrives in A, counted from 0. TAX keeps it in X while the sound code runs, so
  // that code must leave X alone. TXA and ORA #$10 then make the high byte of voice 1's frequency:
  // song 1 gives $10, song 3 gives $12. Different pitches let a mix-up between songs show in the
  // samples.
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.insert(init.end(), {0x8A, 0x09, 0x10, 0x8D, 0x01, 0xD4, fixtures::kRts});
  tune.put(0x1000, init);
  tune.put(0x1100, {fixtures::kRts});
  return tune;
}

TEST(KorvenFlac, EveryOutputKindDecodesToTheSamplesOfItsWav) {
  if (!found(FLAC_PROGRAM)) GTEST_SKIP() << "flac (Debian package flac) not found";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> names;  ///< the files made, without the extension
    uint16_t bits;
  };
  // The names are the files expected for an output called "out": --all-songs and --stems put a
  // suffix before the extension, and -m34 leaves only voices 1 and 2. In the odd-time case 1.3
  // seconds at 4001 Hz is 5201.3 samples, so the length does not come out whole by itself.
  const Case cases[] = {
      {"designed, 8-bit mono", {"-t2", "-f8000"}, {"out"}, 8},
      {"designed, 8-bit stereo", {"-t1", "-s", "-f11025"}, {"out"}, 8},
      {"designed, an exact odd time", {"--time=1.3", "-f4001", "--fade=0.5"}, {"out"}, 8},
      {"precise, 16-bit stereo", {"--precise", "-s", "-t1", "--rate=8000"}, {"out"}, 16},
      {"precise, 8-bit", {"--precise", "--bits=8", "-t1", "--rate=11025"}, {"out"}, 8},
      {"precise, tagged", {"--precise", "-t1", "--rate=8000", "--tags"}, {"out"}, 16},
      {"--all-songs", {"--all-songs", "-t1", "-f8000"}, {"out-01", "out-02", "out-03"}, 8},
      {"--stems",
       {"--stems", "-t1", "-f8000"},
       {"out-voice1", "out-voice2", "out-voice3", "out-voice4"},
       8},
      {"precise --stems",
       {"--precise", "--stems", "-t1", "--rate=8000", "-m34"},
       {"out-voice1", "out-voice2"},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a folder of its own, because the files are counted at the end. With
    // --all-songs that count is 1 tune + 2 * 3 outputs = 7.
    TemporaryFolder folder;
    folder.write("tune.sid", songs_tune(3).bytes());
    for (const char* extension : {".flac", ".wav"}) {
      // Both runs get the same options and differ only in the extension of the output name, which
      // selects the format. The WAV file can therefore serve as the reference for the FLAC file.
      std::vector<std::string> arguments = {folder.path("tune.sid"),
                                            folder.path(std::string("out") + extension)};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      const process::Captured run = korven(folder, arguments);
      ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const std::string& name : c.names) {
      SCOPED_TRACE(name);
      const Bytes wav = wav_samples(folder.read(name + ".wav"));
      // Without this check a decoder that returned nothing would match an empty WAV file.
      ASSERT_FALSE(wav.empty());
      EXPECT_EQ(flac_samples(folder.path(name + ".flac"), c.bits), wav);
    }
    // Nothing but the tune, the WAV files and the FLAC files.
    EXPECT_EQ(folder.names().size(), 1 + 2 * c.names.size());
  }
}

TEST(KorvenFlac, StandardOutputIsAFlacStream) {
  if (!found(FLAC_PROGRAM)) GTEST_SKIP() << "flac (Debian package flac) not found";
  TemporaryFolder folder;
  folder.write("tune.sid", fixtures::sounding_tune().bytes());
  // The name "-" has no extension to tell the format, so --format=flac has to name it.
  const process::Captured stream =
      korven(folder, {folder.path("tune.sid"), "--format=flac", "-", "-t2", "-f8000", "-s"});
  ASSERT_EQ(stream.status, 0) << stream.err;
  ASSERT_GT(stream.out.size(), 4u);
  // A native FLAC stream begins with these four bytes. Any text printed to standard output ahead
  // of the audio would push them back and fail here.
  EXPECT_EQ(stream.out.substr(0, 4), "fLaC");
  // Every text goes to standard error, the FLAC progress lines among them.
  EXPECT_NE(stream.err.find(kMarker + " FLAC playtime: 00:00:02 (h:m:s)\r\n"), std::string::npos)
      << stream.err;
  EXPECT_NE(stream.err.find(kMarker + " FLAC length  : "), std::string::npos);
  // The captured stream is stored because flac_samples hands the flac tool a path.
  folder.write("stream.flac", stream.out);
  ASSERT_EQ(
      korven(folder, {folder.path("tune.sid"), folder.path("file.wav"), "-t2", "-f8000", "-s"})
          .status,
      0);
  const Bytes wav = wav_samples(folder.read("file.wav"));
  // 2 seconds * 8000 samples * 2 channels * 1 byte = 32000 bytes.
  ASSERT_EQ(wav.size(), 32000u);
  EXPECT_EQ(flac_samples(folder.path("stream.flac"), 8), wav);
}

TEST(KorvenFlac, TagsAreVorbisCommentsInFilesAndPipes) {
  if (!found(FFPROBE_PROGRAM)) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) not found";
  TemporaryFolder folder;
  PsidImage tune = songs_tune(11);
  tune.name = "Commando";
  tune.author = "Rob Hubbard";
  tune.copyright = "1985 Elite";
  folder.write("three.sid", tune.bytes());
  PsidImage single = fixtures::sounding_tune();
  single.name = "Shades";
  single.author =
      "Chris H\xFC"
      "lsbeck";
  single.copyright = "19?? Rainbow Arts";
  folder.write("one.sid", single.bytes());
  // The command ends with a space so that either a quoted file name or "-" for standard input can
  // be appended.
  const std::string probe = "'" + std::string(FFPROBE_PROGRAM) +
                            "' -v error -show_entries format_tags:stream=codec_name -of json ";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  ///< after the tune
    const char* tune;
    bool pipe;
    nlohmann::json tags;  ///< ffprobe's names
  };
  const std::string encoder = "KORVEN 1.03 Synthetic waveform generator, free to use";
  // The tags are compared as whole objects, so an extra tag fails as surely as a missing one. The
  // tune with one song expects no track, no TRACKTOTAL and no "(1/1)" in its title. ffprobe shows
  // the Vorbis field TRACKNUMBER as track, hence the lower case.
  const Case cases[] = {
      {"song 3 of 11",
       {"-o3", "--tags"},
       "three.sid",
       false,
       {{"ENCODER", encoder},
        {"TITLE", "Commando (3/11)"},
        {"ARTIST", "Rob Hubbard"},
        {"DATE", "1985"},
        {"COPYRIGHT", "1985 Elite"},
        {"track", "3"},
        {"TRACKTOTAL", "11"}}},
      {"through a pipe",
       {"-o11", "--tags"},
       "three.sid",
       true,
       {{"ENCODER", encoder},
        {"TITLE", "Commando (11/11)"},
        {"ARTIST", "Rob Hubbard"},
        {"DATE", "1985"},
        {"COPYRIGHT", "1985 Elite"},
        {"track", "11"},
        {"TRACKTOTAL", "11"}}},
      {"one song, no year, Latin-1 in UTF-8",
       {"--tags"},
       "one.sid",
       false,
       {{"ENCODER", encoder},
        {"TITLE", "Shades"},
        {"ARTIST", "Chris H\u00fclsbeck"},
        {"COPYRIGHT", "19?? Rainbow Arts"}}},
      {"without --tags: the encoder alone", {}, "three.sid", false, {{"ENCODER", encoder}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {folder.path(c.tune), "-t1", "-f8000"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string json;
    if (c.pipe) {
      std::string command = "'" + std::string(KORVEN_BINARY) + "'";
      // Every argument is put in single quotes for the shell, which works as long as none contains
      // a single quote.
      for (const std::string& argument : arguments) command += " '" + argument + "'";
      // korven's messages are discarded and its standard input is empty; only the FLAC stream
      // reaches ffprobe through the pipe.
      command += " --format=flac - </dev/null 2>/dev/null | ";
      command += probe;
      command += "-";
      json = shell_output(command);
    } else {
      arguments.push_back(folder.path("t.flac"));
      ASSERT_EQ(korven(folder, arguments).status, 0);
      json = shell_output(probe + "'" + folder.path("t.flac") + "'");
    }
    // With exceptions turned off, unreadable JSON gives a discarded value that is not an object.
    // The next check then fails and prints the text received.
    const nlohmann::json seen = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << json;
    EXPECT_EQ(seen["format"]["tags"], c.tags);
    EXPECT_EQ(seen["streams"][0]["codec_name"], "flac");
  }
}

TEST(KorvenFlac, ADisagreeingFormatAndAFullDevice) {
  TemporaryFolder folder;
  folder.write("tune.sid", fixtures::sounding_tune().bytes());
  // The extension .wav contradicts --format=flac. The run must stop before making any file: the
  // note goes to standard error, the syntax help to standard output, and the folder still holds
  // the tune alone.
  const process::Captured refused =
      korven(folder, {folder.path("tune.sid"), "--format=flac", "x.wav"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err,
            kMarker + " NOTE - --format=flac disagrees with the output name x.wav !\n");
  EXPECT_NE(refused.out.find("Syntax: korven"), std::string::npos);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});

  // Every write to /dev/full fails as if the disk were full. The skip stands here rather than at
  // the top so that the checks of the disagreeing format run on every system.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const process::Captured full =
      korven(folder, {folder.path("tune.sid"), "--format=flac", "/dev/full", "-t1", "-f8000"});
  EXPECT_EQ(full.status, 1);
  // The whole of standard error is compared, so progress lines printed before the failure would
  // break this check.
  EXPECT_EQ(full.err, kMarker + " ERROR - unable to write to output file !\r\n");
}

}  // namespace

}  // namespace converter
