// The several-output and per-file options of the built korven program:
// --all-songs (the names, each file as its own -oN run, a failing song, more
// than 99 songs), --stems (each stem as the run with the other three voices
// muted), --fade (the frames of the fade against the unfaded file),
// --tags (before the samples, each song named, read back by ffprobe from
// files and a pipe, an odd data size included) and
// --songlengths (a database written here, keyed by md5sum's digest).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

process::Captured korven(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path());
}

/// A tune of `songs` songs: init takes the song index in A, sets the master
/// volume from a table (song n: (n mod 15) + 1) and sounds a sawtooth whose
/// frequency also comes from the index; a `stuck_song` (from 1) loops for
/// ever in its init routine instead.
PsidImage song_tune(uint16_t songs, uint8_t stuck_song = 0) {
  PsidImage tune = fixtures::psid_tune();
  tune.songs = songs;
  // CMP #stuck-1 / BEQ *-0 ... / TAX / LDA $1200,X / STA $D418 / TXA / STA $D401 / sound / RTS
  std::vector<uint8_t> init;
  if (stuck_song != 0) {
    init = {0xC9, static_cast<uint8_t>(stuck_song - 1), 0xD0, 0x02, 0xF0, 0xFE};
  }
  const std::vector<uint8_t> body = {0xAA, 0xBD, 0x00, 0x12, 0x8D, 0x18, 0xD4};
  init.insert(init.end(), body.begin(), body.end());
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.insert(init.end(), {0x8A, 0x09, 0x10, 0x8D, 0x01, 0xD4, fixtures::kRts});
  tune.put(0x1000, init);
  tune.put(0x1100, {fixtures::kRts});
  std::vector<uint8_t> volumes(256);
  for (size_t i = 0; i < volumes.size(); ++i) volumes[i] = static_cast<uint8_t>(i % 15 + 1);
  tune.put(0x1200, volumes);
  return tune;
}

TEST(KorvenAllSongs, FileNamesAndEachFileAsItsOwnRun) {
  struct Case {
    const char* name;
    std::vector<std::string> output;  ///< the output argument, relative to the folder
    std::vector<std::string> files;   ///< the files made, relative to the folder
  };
  const std::string summary =
      kMarker + " Songs        : 3 written, 0 failed\n\r\n" + kMarker + " Please don't forget";
  const Case cases[] = {
      {"no output name", {}, {"tune-01.wav", "tune-02.wav", "tune-03.wav"}},
      {"a directory", {"wav"}, {"wav/tune-01.wav", "wav/tune-02.wav", "wav/tune-03.wav"}},
      {"OUT.wav", {"songs.wav"}, {"songs-01.wav", "songs-02.wav", "songs-03.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    folder.write("tune.sid", song_tune(3).bytes());
    std::filesystem::create_directory(folder.path("wav"));
    std::vector<std::string> arguments = {folder.path("tune.sid"), "--all-songs", "-t1", "-f8000"};
    for (const std::string& output : c.output) arguments.push_back(folder.path(output));
    const process::Captured run = korven(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (size_t song = 0; song < c.files.size(); ++song) {
      SCOPED_TRACE(c.files[song]);
      // The file is named in the report as it is written.
      // Each song's lines begin with its place among the songs.
      std::string lines = kMarker + " Song         : ";
      lines += std::to_string(song + 1);
      lines += " of 3\n";
      lines += kMarker;
      lines += " Output file  : ";
      lines += folder.path(c.files[song]);
      lines += "\n";
      EXPECT_NE(run.out.find(lines), std::string::npos) << run.out;
      const process::Captured single =
          korven(folder, {folder.path("tune.sid"), "-o" + std::to_string(song + 1), "-t1", "-f8000",
                          folder.path("single.wav")});
      ASSERT_EQ(single.status, 0);
      EXPECT_EQ(folder.read(c.files[song]), folder.read("single.wav"));
    }
    // The songs differ (their volumes and pitches do).
    EXPECT_NE(folder.read(c.files[0]), folder.read(c.files[1]));
    // The count at the end, before the closing note.
    EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
  }
  // A quiet run has none of these lines.
  TemporaryFolder folder;
  folder.write("tune.sid", song_tune(2).bytes());
  const process::Captured quiet =
      korven(folder, {folder.path("tune.sid"), "--all-songs", "-t1", "-f4000", "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  // Nor a run of one song.
  const process::Captured single = korven(folder, {folder.path("tune.sid"), "-t1", "-f4000"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out.find(" Song"), std::string::npos) << single.out;
}

TEST(KorvenAllSongs, AFailingSongIsReportedAndTheOthersGoOn) {
  TemporaryFolder folder;
  folder.write("tune.sid", song_tune(3, 2).bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--all-songs", "-t1", "-f4000"});
  EXPECT_EQ(run.status, 1);
  // Song 2's init routine loops on its BEQ at $1004 (CMP #1 / BNE +2 / BEQ
  // to itself).
  EXPECT_EQ(run.err, kMarker + " NOTE - " + folder.path("tune.sid") + ": song 2 not written (" +
                         folder.path("tune-02.wav") + ") !\r\n" + kMarker + " NOTE - " +
                         folder.path("tune.sid") +
                         " song 2: the init routine did not return within 50000000 instructions "
                         "(stopped at $1004) !\r\n" +
                         kMarker +
                         " ERROR - illegal instruction occured (6510-interpreter error) !\r\n");
  EXPECT_NE(run.out.find(kMarker + " Song         : 3 of 3\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(kMarker + " Songs        : 2 written, 1 failed\n")) << run.out;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"tune-01.wav", "tune-03.wav", "tune.sid"}));
  EXPECT_EQ(run.out.find("Please don't forget"), std::string::npos) << "no closing note";
}

TEST(KorvenAllSongs, ThreeDigitsBeyond99SongsAndNoStandardOutput) {
  TemporaryFolder folder;
  folder.write("many.sid", song_tune(101).bytes());
  const process::Captured run =
      korven(folder, {folder.path("many.sid"), "--all-songs", "--time=0.01", "-f4000"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> names = folder.names();
  ASSERT_EQ(names.size(), 102u);
  EXPECT_EQ(names.front(), "many-001.wav");
  EXPECT_EQ(names[99], "many-100.wav");
  EXPECT_EQ(names[100], "many-101.wav");
  // Several files cannot go to standard output: the syntax.
  const process::Captured refused = korven(folder, {folder.path("many.sid"), "--all-songs", "-"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.out.find("Syntax: korven"), std::string::npos);
  EXPECT_EQ(folder.names().size(), 102u);
}

TEST(KorvenAllSongs, SongCountsAreWordsFromOneTo256) {
  // A PSID header's count of songs is a word, 1 to 256 by the format: a
  // larger count plays as 256 and 0 as 1, each with a note that names the
  // tune; no note blames an -o that was not given.
  const auto note = [](const std::string& tune, const std::string& text) {
    return kMarker + " NOTE - " + tune + ": the header gives " + text + " !\r\n";
  };
  struct Case {
    uint16_t stated;
    uint16_t played;
    std::string note_text;  ///< after "the header gives "; empty: no note
  };
  const Case cases[] = {
      {255, 255, ""},
      {256, 256, ""},
      {257, 256, "257 songs; the format allows 256"},
      {300, 256, "300 songs; the format allows 256"},
      {0, 1, "0 songs; playing it as 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stated);
    TemporaryFolder folder;
    folder.write("tune.sid", song_tune(c.stated).bytes());
    std::filesystem::create_directory(folder.path("all"));
    const std::string tune = folder.path("tune.sid");
    const std::string expected_note = c.note_text.empty() ? "" : note(tune, c.note_text);

    const process::Captured info = korven(folder, {"--info=json", tune});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["songs"], c.played);
    EXPECT_EQ(info.err, expected_note);

    const process::Captured all = korven(
        folder, {tune, "--all-songs", "--time=0.01", "-f4000", "--quiet", folder.path("all")});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, expected_note);
    const std::vector<std::string> names = test_support::folder_names(folder.path("all"));
    ASSERT_EQ(names.size(), c.played);
    // The last song's name, with three digits beyond 99 songs.
    char last[16];
    std::snprintf(last, sizeof last, c.played > 99 ? "tune-%03u.wav" : "tune-%02u.wav",
                  unsigned{c.played});
    EXPECT_EQ(names.back(), last);

    // -oN of the last song played gives that file.
    const process::Captured single =
        korven(folder, {tune, "-o" + std::to_string(c.played), "--time=0.01", "-f4000", "--quiet",
                        folder.path("single.wav")});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.err, expected_note);
    EXPECT_EQ(folder.read("single.wav"), folder.read(std::string("all/") + last));
  }
}

TEST(KorvenAllSongs, TheStartSongIsAWordAndAnInfoFileWithoutSongsBlamesNoOption) {
  // Song 256 as the start song of 256 songs: the run without -o plays it.
  TemporaryFolder folder;
  PsidImage tune = song_tune(256);
  tune.start_song = 256;
  folder.write("tune.sid", tune.bytes());
  const std::vector<std::string> common = {folder.path("tune.sid"), "--time=0.01", "-f4000",
                                           "--quiet"};
  std::vector<std::string> start = common;
  start.push_back(folder.path("start.wav"));
  std::vector<std::string> last = common;
  last.insert(last.end(), {"-o256", folder.path("last.wav")});
  std::vector<std::string> first = common;
  first.insert(first.end(), {"-o1", folder.path("first.wav")});
  for (const auto& arguments : {start, last, first}) ASSERT_EQ(korven(folder, arguments).status, 0);
  EXPECT_EQ(folder.read("start.wav"), folder.read("last.wav"));
  EXPECT_NE(folder.read("start.wav"), folder.read("first.wav"));
  const process::Captured info = korven(folder, {"--info=json", folder.path("tune.sid")});
  EXPECT_EQ(nlohmann::json::parse(info.out)["start_song"], 256);

  // A text info file states its count as it is, 0 included; --all-songs
  // plays its one song without the note of a song number too large.
  test_support::InfoText text;
  text.songs = "0";
  folder.write("INFO.SID", text.bytes());
  folder.write("INFO.DAT", fixtures::sounding_tune().data);
  const process::Captured all =
      korven(folder, {folder.path("INFO.SID"), "--all-songs", "--time=0.01", "-f4000", "--quiet"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_TRUE(std::filesystem::exists(folder.path("INFO-01.wav")));
}

TEST(KorvenSeveralFiles, OutputNamesThatCannotNameTheFilesAreRefusedBeforeAnySound) {
  // Each refusal of the command line: its note, the syntax, status 255 and
  // no file; the song-length database as the output is refused as the
  // tune's own file is. Beside them, names that do name the files.
  TemporaryFolder folder;
  folder.write("tune.sid", song_tune(2).bytes());
  folder.write("Songlengths.md5", "[Database]\n");
  std::filesystem::create_directory(folder.path("out"));
  ASSERT_EQ(::mkfifo(folder.path("fifo").c_str(), 0600), 0);
  const std::string tune = folder.path("tune.sid");
  const std::vector<std::string> before = {"Songlengths.md5", "fifo", "out", "tune.sid"};
  const auto with = [&before](std::vector<std::string> more) {
    more.insert(more.end(), before.begin(), before.end());
    std::sort(more.begin(), more.end());
    return more;
  };
  const auto refusal = [](const std::string& text) { return kMarker + " NOTE - " + text + " !\n"; };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool tune_on_standard_input;
    int status;
    std::vector<std::string> names;  ///< of the folder and of out/ after the run
    std::string err;
  };
  const Case cases[] = {
      {"--all-songs with an empty output name",
       {tune, "--all-songs", ""},
       false,
       255,
       before,
       refusal("an empty output name cannot name several files")},
      {"--stems with an empty output name",
       {tune, "--stems", ""},
       false,
       255,
       before,
       refusal("an empty output name cannot name several files")},
      {"a tune from standard input, a folder, --all-songs",
       {"-", "--all-songs", folder.path("out")},
       true,
       255,
       before,
       refusal("a tune from standard input needs an output file name, not a folder")},
      {"a tune from standard input, a folder, one file",
       {"-", folder.path("out")},
       true,
       255,
       before,
       refusal("a tune from standard input needs an output file name, not a folder")},
      {"--stems with every voice muted",
       {tune, "--stems", "-m1234"},
       false,
       255,
       before,
       refusal("every voice is muted: no stem to write")},
      {"--all-songs to a device",
       {tune, "--all-songs", "/dev/null"},
       false,
       255,
       before,
       refusal("several files cannot go to /dev/null")},
      {"--stems to a FIFO",
       {tune, "--stems", folder.path("fifo")},
       false,
       255,
       before,
       refusal("several files cannot go to " + folder.path("fifo"))},
      {"the song-length database as the output",
       {tune, "--songlengths=" + folder.path("Songlengths.md5"), folder.path("Songlengths.md5")},
       false,
       1,
       before,
       kMarker + " ERROR - unable to open output file !\r\n"},
      {"--all-songs into a folder",
       {tune, "--all-songs", folder.path("out")},
       false,
       0,
       with({"out/tune-01.wav", "out/tune-02.wav"}),
       ""},
      {"--stems of three voices as OUT.wav",
       {tune, "--stems", "-m4", folder.path("x.wav")},
       false,
       0,
       with({"x-voice1.wav", "x-voice2.wav", "x-voice3.wav"}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-t1", "-f4000"});
    const process::Captured run = process::run_captured(KORVEN_BINARY, arguments, folder.path(),
                                                        c.tune_on_standard_input ? tune : "");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    if (c.status == 255) {
      EXPECT_TRUE(run.out.ends_with("example: /m13 (voice 1 and 3 off)\n")) << "the syntax";
    }
    std::vector<std::string> names = folder.names();
    for (const std::string& name : test_support::folder_names(folder.path("out"))) {
      names.push_back("out/" + name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(folder.read("Songlengths.md5"),
              (Bytes{'[', 'D', 'a', 't', 'a', 'b', 'a', 's', 'e', ']', '\n'}));
    for (const std::string& name : names) {
      if (name.ends_with(".wav")) std::filesystem::remove(folder.path(name));
    }
  }
}

TEST(KorvenSeveralFiles, AFileThatCannotBeWrittenIsTheOneNamed) {
  // A file whose name is the tune's own cannot be written: the note names
  // that file, not the song's first one; with --all-songs the song too, and
  // the other songs go on.
  struct Case {
    const char* tune;  ///< the tune's file name, which one output also gets
    std::vector<std::string> options;
    std::string output;
    std::string note_start;          ///< before the file's name in parentheses
    std::vector<std::string> names;  ///< the folder's after the run
  };
  const Case cases[] = {
      {"x-voice2.wav", {"--stems"}, "x.wav", "stem not written", {"x-voice2.wav"}},
      {"y-02-voice3.wav",
       {"--stems", "--all-songs", "-m4"},
       "y.wav",
       "song 2 not written",
       {"y-01-voice1.wav", "y-01-voice2.wav", "y-01-voice3.wav", "y-02-voice3.wav"}},
      {"z-02.wav", {"--all-songs"}, "z.wav", "song 2 not written", {"z-01.wav", "z-02.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tune);
    TemporaryFolder folder;
    folder.write(c.tune, song_tune(2).bytes());
    std::vector<std::string> arguments = {folder.path(c.tune), folder.path(c.output), "-t1",
                                          "-f4000", "--quiet"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const process::Captured run = korven(folder, arguments);
    EXPECT_EQ(run.status, 1);
    std::string expected = kMarker + " NOTE - ";
    expected += folder.path(c.tune);
    expected += ": ";
    expected += c.note_start;
    expected += " (";
    expected += folder.path(c.tune);
    expected += ") !\r\n";
    expected += kMarker;
    expected += " ERROR - unable to open output file !\r\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(folder.names(), c.names);
    EXPECT_EQ(folder.read(c.tune), song_tune(2).bytes()) << "the tune stays";
  }
}

TEST(KorvenStems, EachStemIsTheRunWithTheOtherThreeVoicesMuted) {
  // The demo tune plays all four voices, the sample voice among them.
  struct Case {
    std::vector<std::string> options;
  };
  const Case cases[] = {{{"-t6", "-f8000"}}, {{"-t6", "-s", "-f11025"}}, {{"--time=6.3", "-st"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    TemporaryFolder folder;
    std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                               folder.path("demo.sid"));
    std::vector<std::string> arguments = {folder.path("demo.sid"), "--stems",
                                          folder.path("stem.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const process::Captured run = korven(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int voice = 1; voice <= 4; ++voice) {
      std::string others;
      for (int v = 1; v <= 4; ++v) {
        if (v != voice) others += std::to_string(v);
      }
      std::vector<std::string> muted = {folder.path("demo.sid"), "-m" + others,
                                        folder.path("muted.wav")};
      muted.insert(muted.end(), c.options.begin(), c.options.end());
      ASSERT_EQ(korven(folder, muted).status, 0);
      const Bytes stem = folder.read("stem-voice" + std::to_string(voice) + ".wav");
      EXPECT_EQ(stem, folder.read("muted.wav")) << "voice " << voice;
      EXPECT_GT(fixtures::peak(fixtures::wav_samples(stem)), 0) << "voice " << voice << " plays";
    }
  }
}

TEST(KorvenStems, MutedVoicesHaveNoStemAndSongsNumberTheirStems) {
  TemporaryFolder folder;
  folder.write("tune.sid", song_tune(2).bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--stems", "--all-songs", "-m24", "-t1", "-f4000"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"tune-01-voice1.wav", "tune-01-voice3.wav",
                                      "tune-02-voice1.wav", "tune-02-voice3.wav", "tune.sid"}));
  const process::Captured single = korven(
      folder, {folder.path("tune.sid"), "-o2", "-m234", "-t1", "-f4000", folder.path("s.wav")});
  ASSERT_EQ(single.status, 0);
  EXPECT_EQ(folder.read("tune-02-voice1.wav"), folder.read("s.wav"));
}

TEST(KorvenFade, TheLastFramesFallToSilence) {
  struct Case {
    std::vector<std::string> options;
    uint32_t frames;       ///< of the song
    uint32_t fade_frames;  ///< n
    uint32_t channels;
  };
  const Case cases[] = {
      {{"-t2", "-f8000", "--fade=0.5"}, 16000, 4000, 1},
      {{"--time=1.5", "-s", "-f8000", "--fade=1"}, 12000, 8000, 2},
      {{"-t1", "-f4000", "--fade=5"}, 4000, 4000, 1},  // longer than the song: all of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    TemporaryFolder folder;
    folder.write("tune.sid", fixtures::sounding_tune().bytes());
    std::vector<std::string> faded = {folder.path("tune.sid"), folder.path("faded.wav")};
    faded.insert(faded.end(), c.options.begin(), c.options.end());
    std::vector<std::string> plain = {folder.path("tune.sid"), folder.path("plain.wav")};
    plain.insert(plain.end(), c.options.begin(), c.options.end() - 1);
    ASSERT_EQ(korven(folder, faded).status, 0);
    ASSERT_EQ(korven(folder, plain).status, 0);
    const Bytes with_fade = fixtures::wav_samples(folder.read("faded.wav"));
    const Bytes without = fixtures::wav_samples(folder.read("plain.wav"));
    ASSERT_EQ(with_fade.size(), size_t{c.frames} * c.channels);
    ASSERT_EQ(without.size(), with_fade.size());
    // Frame T-1-r of the fade has the gain r/n: the distance from silence
    // times r/n, rounded towards silence; the frames before it are as they
    // were, and the last one is silent.
    for (uint32_t frame = 0; frame < c.frames; ++frame) {
      for (uint32_t channel = 0; channel < c.channels; ++channel) {
        const size_t i = size_t{frame} * c.channels + channel;
        int expected = without[i];
        if (frame >= c.frames - c.fade_frames) {
          const int64_t r = c.frames - 1 - frame;
          const int64_t distance = int64_t{without[i]} - 128;
          expected = static_cast<int>(128 + distance * r / c.fade_frames);  // / truncates
        }
        ASSERT_EQ(with_fade[i], expected) << "frame " << frame;
      }
    }
    const auto first_frames = static_cast<std::ptrdiff_t>(size_t{c.channels} * 200);
    EXPECT_GT(fixtures::peak(Bytes(with_fade.begin(), with_fade.begin() + first_frames)), 20);
    EXPECT_EQ(fixtures::peak(Bytes(with_fade.end() - c.channels, with_fade.end())), 0);
  }
}

/// The standard output of a shell command.
std::string shell_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[4096];
  size_t got;
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    text.append(chunk, got);
  if (pipe != nullptr) pclose(pipe);
  return text;
}

/// ffprobe's JSON of the format, its tags and the stream of the file
/// `path`, or ("-") of what `producer` (a shell command) pipes into it.
nlohmann::json probe(const std::string& path, const std::string& producer = "") {
  const std::string reader =
      std::string(FFPROBE_PROGRAM) + " -v error -show_format -show_streams -of json '" + path + "'";
  return nlohmann::json::parse(shell_output(producer.empty() ? reader : producer + " | " + reader),
                               nullptr, false);
}

TEST(KorvenTags, TagsPrecedeTheSamplesAndNameEachSong) {
  const std::string ffprobe = FFPROBE_PROGRAM;
  if (ffprobe.empty()) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) not found";
  TemporaryFolder folder;
  PsidImage one = fixtures::sounding_tune();
  one.name = "Three-Headed Boy";
  one.author =
      "Jan R\xF6"
      "dig";
  one.copyright = "2014 Mayday!";
  folder.write("one.sid", one.bytes());
  PsidImage three = song_tune(3);
  three.name = "Commando";
  three.author = "Rob Hubbard";
  three.copyright = "1985 Elite";
  folder.write("three.sid", three.bytes());
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  ///< after the tune, before the output
    const char* tune;
    const char* file;  ///< the file made, "" for standard output into ffprobe
    uint32_t data_size;
    const char* title;
    const char* artist;
    const char* date;
    const char* copyright;
    const char* track;  ///< "" for none
  };
  const Case cases[] = {
      {"one song, odd data: the pad byte ends the file",
       {"-t1", "-f4001"},
       "one.sid",
       "t.wav",
       4001,
       "Three-Headed Boy",
       "Jan R\u00f6dig",
       "2014",
       "2014 Mayday!",
       ""},
      {"stereo, even data",
       {"--time=0.5", "-s", "-f8000"},
       "one.sid",
       "t.wav",
       8000,
       "Three-Headed Boy",
       "Jan R\u00f6dig",
       "2014",
       "2014 Mayday!",
       ""},
      {"song 2 of 3",
       {"-o2", "-t1", "-f4001"},
       "three.sid",
       "t.wav",
       4001,
       "Commando (2/3)",
       "Rob Hubbard",
       "1985",
       "1985 Elite",
       "2/3"},
      {"the start song of 3: song 1",
       {"-t1", "-f4000"},
       "three.sid",
       "t.wav",
       4000,
       "Commando (1/3)",
       "Rob Hubbard",
       "1985",
       "1985 Elite",
       "1/3"},
      {"--all-songs: the third file",
       {"--all-songs", "-t1", "-f4000"},
       "three.sid",
       "all-03.wav",
       4000,
       "Commando (3/3)",
       "Rob Hubbard",
       "1985",
       "1985 Elite",
       "3/3"},
      {"standard output through a pipe",
       {"-o3", "-t1", "-f4001"},
       "three.sid",
       "",
       4001,
       "Commando (3/3)",
       "Rob Hubbard",
       "1985",
       "1985 Elite",
       "3/3"},
      {"standard output, one song",
       {"-t1", "-f4001"},
       "one.sid",
       "",
       4001,
       "Three-Headed Boy",
       "Jan R\u00f6dig",
       "2014",
       "2014 Mayday!",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {folder.path(c.tune), "--tags"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    nlohmann::json seen;
    const std::string file = c.file;
    if (!file.empty()) {
      const bool all = file.starts_with("all");
      arguments.push_back(folder.path(all ? "all.wav" : file));
      ASSERT_EQ(korven(folder, arguments).status, 0);
      const Bytes bytes = folder.read(file);
      // RIFF counts every byte after its first 8, every chunk starts at an
      // even offset, and the tags come before the samples, which end the
      // file.
      EXPECT_EQ(fixtures::le32(bytes, 4) + 8, bytes.size());
      EXPECT_EQ(bytes.size() % 2, 0u);
      const std::vector<fixtures::RiffChunk> chunks = fixtures::riff_chunks(bytes);
      ASSERT_EQ(chunks.size(), 3u);
      EXPECT_EQ(chunks[0].id, "fmt ");
      EXPECT_EQ(chunks[1].id, "LIST");
      EXPECT_EQ(chunks[2].id, "data");
      EXPECT_EQ(chunks[2].size, c.data_size);
      EXPECT_EQ(chunks[2].offset + 8 + c.data_size + c.data_size % 2, bytes.size());
      if (c.data_size % 2 != 0) {
        EXPECT_EQ(bytes.back(), 0) << "the pad byte";
      }
      seen = probe(folder.path(file));
    } else {
      // ffprobe reads the stream as it comes, never what follows the samples.
      std::string producer = "'" + std::string(KORVEN_BINARY) + "'";
      for (const std::string& argument : arguments) producer += " '" + argument + "'";
      producer += " - </dev/null 2>/dev/null";
      seen = probe("-", producer);
    }
    ASSERT_TRUE(seen.is_object()) << "ffprobe read no file";
    const nlohmann::json& tags = seen["format"]["tags"];
    EXPECT_EQ(tags.value("title", ""), c.title);
    EXPECT_EQ(tags.value("artist", ""), c.artist);
    EXPECT_EQ(tags.value("date", ""), c.date);
    EXPECT_EQ(tags.value("copyright", ""), c.copyright);
    EXPECT_EQ(tags.value("track", ""), c.track);
    EXPECT_EQ(tags.value("encoder", ""), "KORVEN 1.03 Synthetic waveform generator, free to use");
    ASSERT_EQ(seen["streams"].size(), 1u);
    EXPECT_EQ(seen["streams"][0]["codec_name"], "pcm_u8");
  }
}

/// md5sum's digest of a file.
std::string md5sum(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char digest[33] = {};
  if (pipe == nullptr) return "";
  const size_t got = fread(digest, 1, 32, pipe);
  pclose(pipe);
  return std::string(digest, got);
}

TEST(KorvenSongLengths, ListedTimesInExactFramesAndNotesForWhatIsNot) {
  TemporaryFolder folder;
  folder.write("tune.sid", song_tune(3).bytes());
  folder.write("other.sid", song_tune(2).bytes());
  const std::string digest = md5sum(folder.path("tune.sid"));
  ASSERT_EQ(digest.size(), 32u) << "md5sum gave no digest";
  // Song 1 for a second and a quarter, song 2 for one second with an attribute,
  // song 3 not listed; two malformed lines; the other tune not listed.
  folder.write("Songlengths.md5",
               "[Database]\r\n"
               "; /DEMOS/tune.sid\r\n" +
                   digest +
                   "=0:01.25 0:01(G)\r\n"
                   "this is no entry\r\n"
                   "0123=1:00\r\n");
  const std::string database = "--songlengths=" + folder.path("Songlengths.md5");
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--all-songs", database, "-f8000"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            kMarker + " NOTE - 2 malformed lines of the song-length database skipped !\r\n" +
                kMarker + " NOTE - " + folder.path("tune.sid") +
                ": song 3 not in the song-length database, playing the default time !\r\n");
  EXPECT_EQ(fixtures::le32(folder.read("tune-01.wav"), 40), 10000u);  // 1.25 s at 8000 Hz
  EXPECT_EQ(fixtures::le32(folder.read("tune-02.wav"), 40), 8000u);
  EXPECT_EQ(fixtures::le32(folder.read("tune-03.wav"), 40), 60u * 8000) << "the default 60 s";

  // A chosen song; a time typed on the command line wins.
  ASSERT_EQ(
      korven(folder, {folder.path("tune.sid"), "-o2", database, "-f8000", folder.path("two.wav")})
          .status,
      0);
  EXPECT_EQ(fixtures::le32(folder.read("two.wav"), 40), 8000u);
  ASSERT_EQ(
      korven(folder, {folder.path("tune.sid"), "-t2", database, "-f8000", folder.path("typed.wav")})
          .status,
      0);
  EXPECT_EQ(fixtures::le32(folder.read("typed.wav"), 40), 16000u);

  // A tune the database does not list.
  const process::Captured other =
      korven(folder, {folder.path("other.sid"), database, "-t1", "-f8000", folder.path("o.wav")});
  EXPECT_EQ(other.status, 0);
  const process::Captured unlisted =
      korven(folder, {folder.path("other.sid"), database, "-f4000", folder.path("o.wav")});
  EXPECT_EQ(unlisted.status, 0);
  EXPECT_NE(unlisted.err.find(kMarker + " NOTE - " + folder.path("other.sid") +
                              ": tune not in the song-length database, playing the default "
                              "time !\r\n"),
            std::string::npos)
      << unlisted.err;

  // A database that cannot be read is the error ending, before any file.
  const process::Captured missing =
      korven(folder, {folder.path("tune.sid"), "--songlengths=" + folder.path("none.md5"),
                      folder.path("none.wav")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, kMarker + " ERROR - unable to read song-length database !\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path("none.wav")));
}

}  // namespace

}  // namespace converter
