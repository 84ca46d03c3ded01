// The built korven program on the complete C64 (--precise) with tiny tunes
// of our own: an RSID tune refused without --precise and played with it
// (by name and from standard input, every song of --all-songs with its
// index in A, --stems, the song-length database), the BASIC refusal in
// both modes, the stops of the processor (a JAM in init and in play, a BRK
// through the default vector, a PSID init that never returns) with their
// notes, error ending and no file left, a tune that leaves no room for our
// driver, a BRK in a PSID's play that returns to our driver, the Machine
// line naming the video standard the header or -n/--pal choose, and the
// .MUS and text-info forms playing there too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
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

constexpr uint32_t kRate = 48000;
const std::string kNotFound = " ERROR - file not found/invalid music file !\r\n";
const std::string kInterpreterError =
    " ERROR - illegal instruction occured (6510-interpreter error) !\r\n";

/// The standard error of a run that ends after one note: "NOTE - SUBJECT:
/// CAUSE !", then the error line `ending`, each after the marker.
std::string note_and_ending(const std::string& subject, std::string_view cause,
                            std::string_view ending) {
  std::string text = kMarker;
  text += " NOTE - ";
  text += subject;
  text += ": ";
  text += cause;
  text += " !\r\n";
  text += kMarker;
  text += ending;
  return text;
}

process::Captured korven(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  return process::run_captured(KORVEN_BINARY, arguments, folder.path());
}

/// An RSID tune of `songs` songs at $1000 whose init plays a sawtooth on
/// voice 1 at frequency $xx00 with xx = $10 + A (the song's index), sets
/// the volume (the power-on SID is all zeros) and returns:
///   PHA / sound / PLA / CLC / ADC #$10 / STA $D401 / LDA #$0F / STA $D418 / RTS
PsidImage rsid_tune(uint16_t songs = 1) {
  PsidImage tune = fixtures::psid_tune();
  tune.magic = "RSID";
  tune.play_address = 0;
  tune.songs = songs;
  std::vector<uint8_t> init = {0x48};
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.insert(init.end(), {0x68, 0x18, 0x69, 0x10, 0x8D, 0x01, 0xD4, 0xA9, 0x0F, 0x8D, 0x18, 0xD4,
                           fixtures::kRts});
  tune.put(0x1000, init);
  return tune;
}

/// Rising zero crossings a second of a mono signal, from `from` on.
double crossings_a_second(const std::vector<int16_t>& samples, size_t from) {
  size_t count = 0;
  for (size_t i = from + 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) ++count;
  }
  return static_cast<double>(count) * kRate / static_cast<double>(samples.size() - from);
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

/// The sawtooth's pitch for frequency register value `value` on PAL:
/// value x clock / 2^24.
double pal_pitch(uint32_t value) {
  return value * 985248.0 / 16777216.0;
}

TEST(KorvenComplete, AnRsidTuneNeedsPreciseAndPlaysWithIt) {
  TemporaryFolder folder;
  folder.write("tune.sid", rsid_tune().bytes());
  const process::Captured refused = korven(folder, {folder.path("tune.sid"), "-t1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(
      refused.err,
      note_and_ending(folder.path("tune.sid"),
                      "an RSID tune needs the complete C64: convert it with --precise", kNotFound));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});

  const process::Captured played =
      korven(folder, {folder.path("tune.sid"), "--precise", "-t2", folder.path("o.wav")});
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err, "");
  const std::vector<int16_t> samples = fixtures::wav_samples16(folder.read("o.wav"));
  ASSERT_EQ(samples.size(), 2u * kRate);
  EXPECT_GT(fixtures::rms_dbfs(samples), -30.0);
  // Song 1: index 0 in A, frequency $1000.
  EXPECT_NEAR(crossings_a_second(samples, kRate / 2), pal_pitch(0x1000), 0.02 * pal_pitch(0x1000));

  // From standard input, the same file.
  const process::Captured streamed =
      process::run_captured("/bin/sh",
                            {"-c", "exec \"$0\" - \"$1\" --precise -t2 < \"$2\"", KORVEN_BINARY,
                             folder.path("s.wav"), folder.path("tune.sid")},
                            folder.path());
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_TRUE(folder.read("s.wav") == folder.read("o.wav"));
}

TEST(KorvenComplete, AllSongsStemsAndSongLengthsOfAnRsidTune) {
  TemporaryFolder folder;
  folder.write("tune.sid", rsid_tune(2).bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--precise", "--all-songs", "-t2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"tune-01.wav", "tune-02.wav", "tune.sid"}));
  for (uint32_t song = 1; song <= 2; ++song) {
    SCOPED_TRACE(song);
    const std::vector<int16_t> samples =
        fixtures::wav_samples16(folder.read("tune-0" + std::to_string(song) + ".wav"));
    ASSERT_EQ(samples.size(), 2u * kRate);
    // Song n gets index n - 1 in A: frequency $1000, $1100.
    const double pitch = pal_pitch(0x1000 + 0x100 * (song - 1));
    EXPECT_NEAR(crossings_a_second(samples, kRate / 2), pitch, 0.02 * pitch);
  }

  const process::Captured stems =
      korven(folder, {folder.path("tune.sid"), "--precise", "--stems", "-t1", folder.path("x")});
  ASSERT_EQ(stems.status, 0) << stems.err;
  // Voice 1 plays; the others are silent once the step of the 6581's DC
  // offset, when init turns the volume on, has died away in the output
  // stage's 16 Hz high-pass (every stem hears the chip's offset).
  EXPECT_GT(fixtures::rms_dbfs(fixtures::wav_samples16(folder.read("x-voice1.wav"))), -30.0);
  for (const char* silent : {"x-voice2.wav", "x-voice3.wav", "x-voice4.wav"}) {
    SCOPED_TRACE(silent);
    const std::vector<int16_t> stem = fixtures::wav_samples16(folder.read(silent));
    ASSERT_EQ(stem.size(), size_t{kRate});
    EXPECT_LT(fixtures::rms_dbfs(std::vector<int16_t>(stem.begin() + kRate / 2, stem.end())),
              -80.0);
  }

  // The song-length database lists RSID files by their digest as well.
  const std::string digest = md5sum(folder.path("tune.sid"));
  ASSERT_EQ(digest.size(), 32u) << "md5sum gave no digest";
  folder.write("Songlengths.md5", "[Database]\r\n" + digest + "=0:01.5 0:00.25\r\n");
  const process::Captured listed =
      korven(folder, {folder.path("tune.sid"), "--precise", "--all-songs",
                      "--songlengths=" + folder.path("Songlengths.md5"), folder.path("l")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(fixtures::le32(folder.read("l-01.wav"), 40), 72000u * 2);  // 1.5 s, 16-bit mono
  EXPECT_EQ(fixtures::le32(folder.read("l-02.wav"), 40), 12000u * 2);
}

TEST(KorvenComplete, AnRsidTuneWithABasicPartIsRefusedInBothModes) {
  TemporaryFolder folder;
  PsidImage tune = rsid_tune();
  tune.flags = 0x02;  // the C64 BASIC flag
  folder.write("tune.sid", tune.bytes());
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    std::vector<std::string> arguments = {folder.path("tune.sid"), "-t1"};
    if (precise) arguments.push_back("--precise");
    const process::Captured run = korven(folder, arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, note_and_ending(folder.path("tune.sid"),
                                       "this RSID tune has a C64 BASIC part, and korven has no "
                                       "BASIC interpreter",
                                       kNotFound));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});
  }
}

TEST(KorvenComplete, AStoppedProcessorEndsTheSongWithItsNote) {
  PsidImage jam_in_init = fixtures::sounding_tune();
  jam_in_init.put(0x1019, {0x02});
  PsidImage jam_in_play = fixtures::sounding_tune();
  jam_in_play.put(0x1100, {0xF2});
  PsidImage endless_init = fixtures::sounding_tune();
  endless_init.put(0x1019, {0x4C, 0x19, 0x10});
  // An RSID's BRK goes through the vector the reset left at $0316.
  PsidImage rsid_brk = rsid_tune();
  rsid_brk.put(0x1000, {0x00});
  struct Case {
    const char* name;
    Bytes tune;
    std::string note;  ///< after "NOTE - NAME song 1: ", before " !"
  };
  const Case cases[] = {
      {"a JAM in init", jam_in_init.bytes(), "the processor stopped at $1019 (opcode $02)"},
      {"a JAM in play", jam_in_play.bytes(), "the processor stopped at $1100 (opcode $F2)"},
      {"an init that never returns", endless_init.bytes(),
       "the init routine did not return within 5 s of emulated time (stopped at $1019)"},
      {"an RSID's BRK without a handler", rsid_brk.bytes(),
       "BRK at $1000 with no handler of the tune's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    folder.write("tune.sid", c.tune);
    const process::Captured run =
        korven(folder, {folder.path("tune.sid"), "--precise", "-t2", folder.path("o.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              note_and_ending(folder.path("tune.sid") + " song 1", c.note, kInterpreterError));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"}) << "no file left";
  }
}

// Data from $0400 to $FFFF covers the screen and every free page where the
// driver could go, and the header names no free pages.
TEST(KorvenComplete, ATuneThatLeavesNoRoomForOurDriverIsRefused) {
  TemporaryFolder folder;
  PsidImage tune = fixtures::psid_tune();
  tune.load_address = 0x0400;
  tune.init_address = 0x1000;
  tune.put(0x1000, fixtures::sound_on()).put(0x1019, {fixtures::kRts});
  tune.put(0x1100, {fixtures::kRts}).put(0xFFFF, {0x00});
  folder.write("tune.sid", tune.bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--precise", "-t1", folder.path("o.wav")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            note_and_ending(folder.path("tune.sid"),
                            "the tune leaves no free memory for korven's own code on the C64",
                            kNotFound));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"tune.sid"});
  // The designed interpreter needs no room of its own.
  EXPECT_EQ(korven(folder, {folder.path("tune.sid"), "-t1", folder.path("o.wav")}).status, 0);
}

TEST(KorvenComplete, ABrkInAPsidsPlayReturnsToOurDriver) {
  TemporaryFolder folder;
  PsidImage tune = fixtures::sounding_tune();
  tune.put(0x1100, {0x00});
  folder.write("tune.sid", tune.bytes());
  const process::Captured run =
      korven(folder, {folder.path("tune.sid"), "--precise", "-t2", folder.path("o.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(fixtures::rms_dbfs(fixtures::wav_samples16(folder.read("o.wav"))), -30.0);
}

TEST(KorvenComplete, TheMachineLineFollowsTheChipsLine) {
  const std::string pal = kMarker + " Machine      : complete C64, PAL (6569 video, 6526 CIAs)\n";
  const std::string ntsc =
      kMarker + " Machine      : complete C64, NTSC (6567R8 video, 6526 CIAs)\n";
  struct Case {
    uint16_t flags;  ///< bits 2-3: the clock (1 PAL, 2 NTSC)
    std::vector<std::string> options;
    std::string chips_clock;
    std::string machine;
  };
  const Case cases[] = {
      {0x00, {}, "PAL clock", pal},       {0x04, {}, "PAL clock", pal},
      {0x08, {}, "NTSC clock", ntsc},     {0x0C, {}, "PAL clock", pal},
      {0x00, {"-n"}, "NTSC clock", ntsc}, {0x08, {"--pal"}, "PAL clock", pal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << (c.options.empty() ? "" : " -n/--pal"));
    TemporaryFolder folder;
    PsidImage tune = fixtures::sounding_tune();
    tune.flags = c.flags;
    folder.write("tune.sid", tune.bytes());
    std::vector<std::string> arguments = {folder.path("tune.sid"), "--precise", "-t1",
                                          folder.path("o.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const process::Captured run = korven(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string chips = kMarker + " SID chips    : 6581 at $D400, " + c.chips_clock + "\n";
    EXPECT_NE(run.out.find(chips + c.machine), std::string::npos) << run.out;
  }
}

TEST(KorvenComplete, MusAndTextInfoTunesPlayThere) {
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.mus",
                             folder.path("DEMO.MUS"));
  const process::Captured mus =
      korven(folder, {folder.path("DEMO.MUS"), "--precise", "-t3", folder.path("m.wav")});
  ASSERT_EQ(mus.status, 0) << mus.err;
  EXPECT_GT(fixtures::rms_dbfs(fixtures::wav_samples16(folder.read("m.wav"))), -50.0);

  // NAME.SID (the description) with NAME.DAT (the data from the load
  // address it names): the sounding tune's code.
  test_support::InfoText info;
  info.address = "1000,1000,1100";
  folder.write("INFO.SID", info.bytes());
  folder.write("INFO.DAT", fixtures::sounding_tune().data);
  const process::Captured text =
      korven(folder, {folder.path("INFO.SID"), "--precise", "-t2", folder.path("i.wav")});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_GT(fixtures::rms_dbfs(fixtures::wav_samples16(folder.read("i.wav"))), -30.0);
}

}  // namespace

}  // namespace converter
