// Tests of the conversion driver run in-process: the console text of a
// whole run, the error endings of platform failures injected through the
// file services, and runs that the instruction bounds end. Tunes are small
// hand-assembled PSID files in a temporary directory.
#include "converter/conversion_driver.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "converter/run_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using test_support::Fault;
using test_support::FaultEffect;
using test_support::FaultInjectingFiles;
using test_support::FileOperation;
using test_support::kEveryCall;
using test_support::PsidImage;
using test_support::TemporaryFolder;

const std::string kMarker(platform::kStatusMarker);

/// A terminal that answers as told: cursor movement, key waits (counted).
class CountingTerminal : public platform::Terminal {
 public:
  bool in_place = false;
  bool can_wait = false;
  int key_waits = 0;
  bool rewrites_in_place() override { return in_place; }
  bool can_wait_for_key() override { return can_wait; }
  void wait_for_key() override { ++key_waits; }
};

CommandLine command_line(const std::string& input, const std::string& output, uint16_t frequency,
                         uint16_t seconds) {
  CommandLine line;
  line.input_name = input;
  line.output_name = output;
  set_output_frequency(line.settings, frequency);
  line.settings.play_seconds = seconds;
  return line;
}

const std::string kClosing = "\r\n" + kMarker +
                             " Please don't forget to give the credits whenever using a waveform "
                             "created\r\n  by this application !\r\n";
const std::string kPrompt = "\r\n<<< press any key >>>\r\n";

std::string progress_lines(const char* time, unsigned kilobytes) {
  return kMarker + " WAV playtime : " + time + " (h:m:s)\r\n" + kMarker +
         " WAV length   : " + std::to_string(kilobytes) + " KB\r\n";
}

TEST(ConvertTune, SuccessfulRunPrintsProgressOnceThenClosingNoteAndPromptsOnlyToWait) {
  for (const bool can_wait : {false, true}) {
    SCOPED_TRACE(can_wait);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    platform::StringOutput report;
    platform::StringOutput diagnostics;
    platform::FileSystem files;
    CountingTerminal terminal;
    terminal.can_wait = can_wait;
    const int status =
        convert_tune(command_line(dir.path("tune.sid"), dir.path("tune.wav"), 4000, 3),
                     ConsoleStreams{report, diagnostics}, files, terminal);
    EXPECT_EQ(status, 0);
    // 3 buffers of 4000 bytes: 12119 bytes, 11 KB.
    EXPECT_EQ(report.text(), progress_lines("00:00:03", 11) + kClosing + (can_wait ? kPrompt : ""));
    EXPECT_EQ(diagnostics.text(), "");
    EXPECT_EQ(terminal.key_waits, can_wait ? 1 : 0);
    const std::vector<uint8_t> wav = test_support::read_file(dir.path("tune.wav"));
    ASSERT_EQ(wav.size(), 12119u);
    EXPECT_GT(fixtures::peak(fixtures::wav_samples(wav)), 20);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"tune.sid", "tune.wav"}));
  }
}

TEST(ConvertTune, AStandardInputOnATerminalIsNotReadForATune) {
  // Reading it would wait for a tune to be typed: the note and the error
  // ending of a tune not found, or with --info its note or JSON error;
  // standard input is never read.
  class TerminalInput : public CountingTerminal {
   public:
    bool standard_input_is_terminal() override { return true; }
  };
  const std::string note = kMarker +
                           " NOTE - standard input is a terminal: pipe a tune into korven or "
                           "name its file !\r\n";
  TemporaryFolder dir;
  TerminalInput terminal;
  FaultInjectingFiles files;
  platform::StringOutput report;
  platform::StringOutput diagnostics;
  EXPECT_EQ(convert_tune(command_line("-", dir.path("out.wav"), 4000, 1),
                         ConsoleStreams{report, diagnostics}, files, terminal),
            1);
  EXPECT_EQ(diagnostics.text(),
            note + kMarker + " ERROR - file not found/invalid music file !\r\n");

  CommandLine info = command_line("-", "", 4000, 1);
  info.tune_names = {"-"};
  for (const InfoFormat format : {InfoFormat::kText, InfoFormat::kJson}) {
    info.info = format;
    platform::StringOutput out;
    platform::StringOutput err;
    EXPECT_EQ(print_tune_facts(info, out, err, files, terminal), 1);
    EXPECT_EQ(err.text(), format == InfoFormat::kText ? note : "");
    EXPECT_EQ(out.text(), format == InfoFormat::kText
                              ? ""
                              : "{\"file\":\"-\",\"error\":\"standard input is a terminal: "
                                "pipe a tune into korven or name its file\"}\n");
  }
  EXPECT_EQ(files.count(FileOperation::kRead), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(ConvertTune, PlatformFailuresEndWithTheirMessageAndKeepTheOldFile) {
  // The progress lines held back are the report's, the error ending is a
  // diagnostic.
  struct Case {
    const char* name;
    Fault fault;
    std::string report;
    std::string message;
  };
  const Case cases[] = {
      {"no memory for the division table",
       {.operation = FileOperation::kAllocate, .times = kEveryCall},
       "",
       "not enough conventional RAM !"},
      // Refused where the output is created, before any sound is made (no
      // progress lines), as root cannot meet them on the real system.
      {"an old file this user may not write",
       {.operation = FileOperation::kOpenWriteExisting, .path = "out.wav"},
       "",
       "unable to open output file !"},
      {"a sticky folder that would refuse the rename",
       {.operation = FileOperation::kMayReplace, .path = "out.wav"},
       "",
       "unable to open output file !"},
      {"the placeholder header",
       {.operation = FileOperation::kWrite, .nth = 1},
       "",
       "unable to write to output file !"},
      // Write 3 is the second buffer: the lines of the first come first.
      {"the second buffer",
       {.operation = FileOperation::kWrite, .nth = 3},
       progress_lines("00:00:01", 4),
       "unable to write to output file !"},
      {"the final header",
       {.operation = FileOperation::kWrite, .nth = 5},
       progress_lines("00:00:02", 7),
       "unable to write to output file !"},
      {"the rename over the old file",
       {.operation = FileOperation::kRename, .times = kEveryCall},
       progress_lines("00:00:02", 7),
       "unable to close output file !"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    const std::vector<uint8_t> old_contents = {'o', 'l', 'd'};
    test_support::write_file(dir.path("out.wav"), old_contents);
    platform::StringOutput report;
    platform::StringOutput diagnostics;
    FaultInjectingFiles files;
    files.add_fault(c.fault);
    CountingTerminal terminal;
    terminal.can_wait = true;
    const int status =
        convert_tune(command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 2),
                     ConsoleStreams{report, diagnostics}, files, terminal);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report.text(), c.report);
    EXPECT_EQ(diagnostics.text(), kMarker + " ERROR - " + c.message + "\r\n");
    EXPECT_EQ(terminal.key_waits, 0);
    EXPECT_EQ(test_support::read_file(dir.path("out.wav")), old_contents);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wav", "tune.sid"}));
    EXPECT_TRUE(platform::registered_temporary_files().empty());
  }
}

TEST(ConvertTune, AnAllocationThatFailsAnywhereEndsWithTheMemoryMessage) {
  // Every block the run asks the memory service for, refused in turn, and
  // an allocation failing inside the file services (std::bad_alloc, as
  // from a name or a listing that cannot grow): always the converter's
  // own memory ending, never an abort, no file left behind.
  const std::string no_memory = kMarker + " ERROR - not enough conventional RAM !\r\n";
  auto throws = [] { throw std::bad_alloc(); };
  struct Case {
    const char* name;
    Fault fault;
    std::string expected_text;
  };
  const Case cases[] = {
      {"loading the tune",
       {.operation = FileOperation::kOpenRead,
        .effect = FaultEffect::kPassThrough,
        .action = throws},
       no_memory},
      {"creating the output",
       {.operation = FileOperation::kCreateTemporary,
        .effect = FaultEffect::kPassThrough,
        .action = throws},
       no_memory},
      {"writing the second buffer",
       {.operation = FileOperation::kWrite,
        .nth = 3,
        .effect = FaultEffect::kPassThrough,
        .action = throws},
       progress_lines("00:00:01", 4) + no_memory},
      {"renaming the finished file",
       {.operation = FileOperation::kRename, .effect = FaultEffect::kPassThrough, .action = throws},
       progress_lines("00:00:02", 7) + no_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    test_support::write_file(dir.path("out.wav"), "old");
    platform::StringOutput out;
    FaultInjectingFiles files;
    files.add_fault(c.fault);
    CountingTerminal terminal;
    EXPECT_EQ(convert_tune(command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 2), out,
                           files, terminal),
              1);
    EXPECT_EQ(out.text(), c.expected_text);
    EXPECT_EQ(test_support::read_file(dir.path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wav", "tune.sid"}));
    EXPECT_TRUE(platform::registered_temporary_files().empty());
    EXPECT_EQ(files.open_handles(), 0u);
    EXPECT_EQ(files.blocks_held(), 0);
  }

  // The blocks: the loaded tune's memory, the synthesizer and its division
  // table, the song's copy of the memory and the output buffer; the run
  // after the last of them converts.
  int refused = 0;
  for (int nth = 1; nth < 20; ++nth) {
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    platform::StringOutput out;
    FaultInjectingFiles files;
    files.add_fault({.operation = FileOperation::kAllocate, .nth = nth});
    CountingTerminal terminal;
    const int status = convert_tune(
        command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 1), out, files, terminal);
    EXPECT_EQ(files.blocks_held(), 0) << nth;
    if (status == 0) break;
    ++refused;
    EXPECT_EQ(out.text(), no_memory) << nth;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"tune.sid"}) << nth;
  }
  EXPECT_EQ(refused, 5) << "each block of the run comes from the memory service";
}

TEST(ConvertTune, RoutinesThatNeverReturnEndWithTheInterpreterError) {
  const std::string message =
      kMarker + " ERROR - illegal instruction occured (6510-interpreter error) !\r\n";
  struct Case {
    const char* name;
    PsidImage tune = fixtures::psid_tune();
    ConversionBounds bounds;
    std::string progress;  ///< the progress lines before the note
    std::string note;      ///< after "NOTE - TUNE song 1: ", before " !"
    bool file_left;        ///< a file of that name existed before and stays
  };
  PsidImage endless_init = fixtures::sounding_tune();
  endless_init.put(0x1019, {0x4C, 0x19, 0x10});  // JMP to itself
  PsidImage endless_play = fixtures::sounding_tune();
  endless_play.put(0x1100, {0x4C, 0x00, 0x11});
  // Play: INC $02 / LDA $02 / CMP #51 / BNE +3 / JMP to itself / RTS: the
  // 51st call, the first of the second buffer, never returns.
  PsidImage late_endless_play = fixtures::sounding_tune();
  late_endless_play.put(0x1100,
                        {0xE6, 0x02, 0xA5, 0x02, 0xC9, 51, 0xD0, 0x03, 0x4C, 0x08, 0x11, 0x60});
  // Play: LDX #0 / DEX / BNE -3 / RTS, 514 instructions a call: 50 calls a
  // buffer need 25700, more than the bound of 20000 for a buffer.
  PsidImage slow_play = fixtures::sounding_tune();
  slow_play.put(0x1100, {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x60});

  // Where each stops: at the JMP to itself, or (the slow routine) after 38
  // whole calls of 514 instructions, 468 instructions into the 39th: LDX and
  // 233 pairs of DEX and BNE, then a DEX, before the BNE at $1103.
  const Case cases[] = {
      {"init",
       endless_init,
       {10000, 1000000},
       "",
       "the init routine did not return within 10000 instructions (stopped at $1019)",
       false},
      {"play, first call",
       endless_play,
       {10000, 1000000},
       "",
       "a play call did not return within 10000 instructions (stopped at $1100)",
       true},
      {"play, second buffer",
       late_endless_play,
       {10000, 1000000},
       progress_lines("00:00:01", 4),
       "a play call did not return within 10000 instructions (stopped at $1108)",
       true},
      {"slow play routine, budget per buffer",
       slow_play,
       {10000, 20000},
       "",
       "the play calls used up the 20000 instructions of one buffer (stopped at $1103)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), c.tune.bytes());
    if (c.file_left) test_support::write_file(dir.path("out.wav"), {'o', 'l', 'd'});
    platform::StringOutput out;
    platform::FileSystem files;
    CountingTerminal terminal;
    const int status =
        convert_tune(command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 5), out, files,
                     terminal, c.bounds);
    EXPECT_EQ(status, 1);
    std::string expected = c.progress;
    expected += kMarker + " NOTE - ";
    expected += dir.path("tune.sid");
    expected += " song 1: ";
    expected += c.note;
    expected += " !\r\n";
    expected += message;
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(terminal.key_waits, 0);
    if (c.file_left) {
      EXPECT_EQ(test_support::read_file(dir.path("out.wav")),
                (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    EXPECT_EQ(dir.names().size(), c.file_left ? 2u : 1u) << "no output file and no temporary file";
  }
  {
    SCOPED_TRACE("the same slow routine within a larger budget");
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), slow_play.bytes());
    platform::StringOutput out;
    platform::FileSystem files;
    CountingTerminal terminal;
    EXPECT_EQ(convert_tune(command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 1), out,
                           files, terminal, {10000, 30000}),
              0);
  }
}

TEST(ConvertTune, ThePlayRunsMayDoAsMuchWorkInEachSecondOfSoundInEveryMode) {
  // Play: LDX #0 / DEX / BNE -3 / RTS, 514 instructions a call, 50 calls a
  // second: 25700 a second, 12850 in each half-second buffer of stereo.
  // The bound counts per second of sound, so stereo allows what mono does.
  PsidImage slow_play = fixtures::sounding_tune();
  slow_play.put(0x1100, {0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x60});
  struct Case {
    sid::StereoMode mode;
    uint64_t per_second;
    int status;
  };
  const Case cases[] = {
      {sid::StereoMode::kMono, 20000, 1},          {sid::StereoMode::kQuality, 20000, 1},
      {sid::StereoMode::kSingleChannel, 20000, 1}, {sid::StereoMode::kMono, 30000, 0},
      {sid::StereoMode::kQuality, 30000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.per_second);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), slow_play.bytes());
    CommandLine line = command_line(dir.path("tune.sid"), dir.path("out.wav"), 4000, 2);
    line.settings.stereo_mode = c.mode;
    platform::StringOutput out;
    platform::FileSystem files;
    CountingTerminal terminal;
    EXPECT_EQ(convert_tune(line, out, files, terminal, {10000, c.per_second}), c.status)
        << out.text();
  }
}

TEST(ConvertTune, ProgressRewrittenInPlaceOnATerminal) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  platform::StringOutput out;
  platform::FileSystem files;
  CountingTerminal terminal;
  terminal.in_place = true;
  ASSERT_EQ(convert_tune(command_line(dir.path("tune.sid"), dir.path("tune.wav"), 4000, 2), out,
                         files, terminal),
            0);
  const std::string& text = out.text();
  // The first lines are written, the second time the cursor goes back up
  // over them first.
  const size_t first = text.find("00:00:01");
  const size_t up = text.find("\x1b[2A");
  const size_t second = text.find("00:00:02");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(first < up && up < second) << text;
  EXPECT_EQ(text.substr(text.size() - kClosing.size()), kClosing);
}

/// Lengths of the stretches of silent (128) and sounding samples, in order.
std::vector<uint32_t> stretches(const std::vector<uint8_t>& samples) {
  std::vector<uint32_t> lengths;
  for (size_t i = 0; i < samples.size(); ++i) {
    const bool silent = samples[i] == 128;
    if (i == 0 || silent != (samples[i - 1] == 128)) lengths.push_back(0);
    ++lengths.back();
  }
  return lengths;
}

// Two songs, the second paced by the timer (speed bit 1). Init sounds a
// pulse on voice 1, sets the master volume to 15 and the timer to $2000;
// every play call toggles the master volume between 0 and 15, so the
// output alternates silent and sounding stretches of one play period each,
// the first one silent.
PsidImage volume_toggling_tune(uint16_t start_song) {
  PsidImage tune = fixtures::psid_tune();
  tune.songs = 2;
  tune.start_song = start_song;
  tune.speed = 2;
  tune.put(0x1000, {0xA9, 0x00, 0x8D, 0x05, 0xD4,  // AD 0
                    0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // SR $F0
                    0xA9, 0x00, 0x8D, 0x00, 0xD4,  // frequency $2000
                    0xA9, 0x20, 0x8D, 0x01, 0xD4,  //
                    0xA9, 0x00, 0x8D, 0x02, 0xD4,  // pulse width $800
                    0xA9, 0x08, 0x8D, 0x03, 0xD4,  //
                    0xA9, 0x41, 0x8D, 0x04, 0xD4,  // pulse, gate on
                    0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // volume 15
                    0x85, 0x02,                    // and its copy
                    0xA9, 0x00, 0x8D, 0x04, 0xDC,  // timer $2000
                    0xA9, 0x20, 0x8D, 0x05, 0xDC, 0x60});
  // LDA $02 / EOR #$0F / STA $02 / STA $D418 / RTS
  tune.put(0x1100, {0xA5, 0x02, 0x49, 0x0F, 0x85, 0x02, 0x8D, 0x18, 0xD4, 0x60});
  return tune;
}

TEST(ConvertTune, PlayRateFollowsTheSpeedBitOfTheSelectedSong) {
  // Rates worked out by hand at 4000 Hz: 50 calls give 80 frames; the timer
  // $2000 gives 985248 / 8192 = 120 calls (PAL), 33 frames and
  // 40 × 65536 / 120 = 21845; NTSC 1022727 / 8192 = 124 calls, 32 frames
  // and 32 × 65536 / 124 = 16912.
  struct Case {
    const char* name;
    uint16_t start_song;
    uint16_t song_choice;
    bool ntsc;
    uint16_t whole;
    uint16_t fraction;
  };
  const Case cases[] = {
      {"song 1, frame paced", 1, 0, false, 80, 0},
      {"song 2 by -o2, timer paced", 1, 2, false, 33, 21845},
      {"song 2 as the start song", 2, 0, false, 33, 21845},
      {"-o1 on start song 2: the bit of song 1", 2, 1, false, 80, 0},
      {"NTSC takes the timer also for song 1", 1, 0, true, 32, 16912},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), volume_toggling_tune(c.start_song).bytes());
    CommandLine line = command_line(dir.path("tune.sid"), dir.path("tune.wav"), 4000, 2);
    line.settings.song_choice = c.song_choice;
    line.settings.video_standard = c.ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
    platform::StringOutput out;
    platform::FileSystem files;
    CountingTerminal terminal;
    ASSERT_EQ(convert_tune(line, out, files, terminal), 0) << out.text();
    const std::vector<uint32_t> seen =
        stretches(fixtures::wav_samples(test_support::read_file(dir.path("tune.wav"))));
    ASSERT_GT(seen.size(), 2u);
    // Periods from the accumulator rule, one per play call; the last
    // stretch may be cut by the end of the file.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      sum += c.fraction;
      const uint32_t period = c.whole + (sum >= 65536 ? 1u : 0u);
      sum &= 0xFFFF;
      ASSERT_EQ(seen[i], period) << "period " << i;
    }
  }
}

TEST(ConvertTune, InitAndPlayRunWithTheirPortValuesAndTheSongInAXAndY) {
  // Init at $C000 (port 6) sounds only when $01 = 6 and A = X = Y = 1 (the
  // second song); play at $E000 (port 4) silences the SID unless $01 = 4.
  PsidImage tune = fixtures::psid_tune();
  tune.load_address = 0xC000;
  tune.init_address = 0xC000;
  tune.play_address = 0xE000;
  tune.songs = 2;
  std::vector<uint8_t> init = {0xC9, 0x01, 0xD0, 0x27,  // CMP #1 / BNE end
                               0xE0, 0x01, 0xD0, 0x23,  // CPX #1 / BNE end
                               0xC0, 0x01, 0xD0, 0x1F,  // CPY #1 / BNE end
                               0xA5, 0x01, 0xC9, 0x06,  // LDA $01 / CMP #6
                               0xD0, 0x19};             // BNE end
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.push_back(fixtures::kRts);  // end
  tune.put(0xC000, init);
  // LDA $01 / CMP #4 / BEQ end / LDA #0 / STA $D418 / end: RTS
  tune.put(0xE000, {0xA5, 0x01, 0xC9, 0x04, 0xF0, 0x05, 0xA9, 0x00, 0x8D, 0x18, 0xD4, 0x60});
  struct Case {
    uint16_t song_choice;
    bool sounds;
  };
  const Case cases[] = {{2, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song_choice);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), tune.bytes());
    CommandLine line = command_line(dir.path("tune.sid"), dir.path("tune.wav"), 4000, 1);
    line.settings.song_choice = c.song_choice;
    platform::StringOutput out;
    platform::FileSystem files;
    CountingTerminal terminal;
    ASSERT_EQ(convert_tune(line, out, files, terminal), 0) << out.text();
    const int peak =
        fixtures::peak(fixtures::wav_samples(test_support::read_file(dir.path("tune.wav"))));
    if (c.sounds) {
      EXPECT_GT(peak, 20);
    } else {
      EXPECT_EQ(peak, 0);
    }
  }
}

}  // namespace

}  // namespace converter
