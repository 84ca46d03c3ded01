// Tests of the built korven program run as a process: WAV files of small
// hand-assembled tunes, song selection, init and play entries, every error
// ending with its message and status, muting, the console output when
// standard output is not a terminal, the demo tunes, the sample tunes of the
// public collections (when present) and a real terminal under tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/platform/job_control.h"
#include "tests/platform/unprivileged.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using test_support::PsidImage;
using test_support::TemporaryFolder;

using test_text::kMarker;

struct ProcessResult {
  int status = -1;     ///< exit status, or 128 + signal
  int killed_by = 0;   ///< the signal that ended the process, 0 when it exited
  std::string output;  ///< standard output
  std::string errors;  ///< standard error
};

/// How run_korven runs the program, beyond its arguments.
struct RunOptions {
  /// A run that takes longer is killed (status -1), so a hang fails the
  /// test instead of blocking it.
  std::chrono::seconds timeout = std::chrono::seconds(60);
  /// With a signal number, the run gets that signal as soon as a second
  /// name appears in `signal_when_file_in`.
  int signal_number = 0;
  std::string signal_when_file_in;
  /// Runs in the child before the program starts (limits, working folder).
  std::function<void()> child_setup;
};

/// Runs korven with `arguments`, standard input /dev/null, standard output
/// and standard error each into a file of its own, and no core files.
ProcessResult run_korven(const std::vector<std::string>& arguments,
                         const RunOptions& options = {}) {
  TemporaryFolder capture_dir;
  const std::string capture = capture_dir.path("output");
  const std::string capture_errors = capture_dir.path("errors");
  ProcessResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(capture_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.child_setup) options.child_setup();
    std::vector<char*> argv;
    std::string program = KORVEN_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int status = 0;
  bool signalled = false;
  while (waitpid(child, &status, WNOHANG) == 0) {
    // Signal the run once its temporary output file shows up.
    if (options.signal_number != 0 && !signalled &&
        test_support::folder_names(options.signal_when_file_in).size() > 1) {
      kill(child, options.signal_number);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.output = "(killed: no end within the timeout)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.killed_by = WTERMSIG(status);
    result.status = 128 + WTERMSIG(status);
  }
  const std::vector<uint8_t> bytes = test_support::read_file(capture);
  result.output.assign(bytes.begin(), bytes.end());
  const std::vector<uint8_t> error_bytes = test_support::read_file(capture_errors);
  result.errors.assign(error_bytes.begin(), error_bytes.end());
  return result;
}

/// Both streams of a run, for failure messages.
std::string both(const ProcessResult& run) {
  return run.output + "\n(standard error:)\n" + run.errors;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(KorvenProcess, WavFilesInMonoAndStereo) {
  struct Case {
    std::vector<std::string> options;
    uint16_t channels;
    uint32_t frequency;
    uint32_t data_size;
  };
  const Case cases[] = {
      {{"-t2"}, 1, 22050, 2 * 22050},
      {{"-f4000", "-t0"}, 1, 4000, 4000},  // one buffer at least
      {{"-s", "-f44100", "-t1"}, 2, 44100, 2 * 44100},
      {{"-st", "-f8000", "-t3"}, 2, 8000, 6 * 8000},
      // An odd frequency in stereo: buffers of 11025 frames, the first
      // second complete after three of them.
      {{"-s", "-f22051", "-t1"}, 2, 22051, 3 * 22050},
      // Whole buffers only, as the manual page works out: 3 of 2000 frames
      // for one second at 4001 Hz, 121 of 11025 frames (60.5 s) for 60.
      {{"-s", "-f4001", "-t1"}, 2, 4001, 12000},
      {{"-s", "-f22051", "-t60"}, 2, 22051, 121 * 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    std::vector<std::string> arguments = {dir.path("tune.sid")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = run_korven(arguments);
    ASSERT_EQ(run.status, 0) << both(run);
    const std::vector<uint8_t> wav = test_support::read_file(dir.path("tune.wav"));
    ASSERT_EQ(wav.size(), c.data_size + 119u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(fixtures::le32(wav, 4), c.data_size + 111);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(fixtures::le32(wav, 16), 16u);
    EXPECT_EQ(fixtures::le16(wav, 20), 1);  // PCM
    EXPECT_EQ(fixtures::le16(wav, 22), c.channels);
    EXPECT_EQ(fixtures::le32(wav, 24), c.frequency);
    EXPECT_EQ(fixtures::le32(wav, 28), c.frequency * c.channels);
    EXPECT_EQ(fixtures::le16(wav, 32), c.channels);
    EXPECT_EQ(fixtures::le16(wav, 34), 8);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(fixtures::le32(wav, 40), c.data_size);
    EXPECT_EQ(std::string(wav.end() - 75, wav.end() - 71), "LIST");
    EXPECT_GT(fixtures::peak(fixtures::wav_samples(wav)), 20);
  }
}

TEST(KorvenProcess, ExactPlayTimeHoldsThatManyFramesOfTheSameSound) {
  struct Case {
    std::vector<std::string> options;
    uint32_t data_size;
    std::vector<std::string> whole_buffers;  ///< a longer run of the same sound
  };
  const Case cases[] = {
      {{"--time=1.5"}, 33075, {"-t2"}},
      {{"--time=0:01.250", "-s", "-f44100"}, 2 * 55125, {"-t2", "-s", "-f44100"}},
      // 4001 frames, not the three whole buffers of 2000 frames of -t1.
      {{"--time", "1", "-s", "-f4001"}, 2 * 4001, {"-t2", "-s", "-f4001"}},
      {{"--time=0.125", "-f4004"}, 501, {"-t1", "-f4004"}},  // 500.5 frames: a half rounds up
      {{"--time=0", "-f8000"}, 0, {"-t1", "-f8000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    std::vector<std::string> arguments = {dir.path("tune.sid"), dir.path("exact.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = run_korven(arguments);
    ASSERT_EQ(run.status, 0) << both(run);
    std::vector<std::string> longer = {dir.path("tune.sid"), dir.path("longer.wav")};
    longer.insert(longer.end(), c.whole_buffers.begin(), c.whole_buffers.end());
    ASSERT_EQ(run_korven(longer).status, 0);

    const std::vector<uint8_t> wav = test_support::read_file(dir.path("exact.wav"));
    ASSERT_EQ(wav.size(), c.data_size + 119u);
    EXPECT_EQ(fixtures::le32(wav, 4), c.data_size + 111);
    EXPECT_EQ(fixtures::le32(wav, 40), c.data_size);
    const std::vector<uint8_t> samples = fixtures::wav_samples(wav);
    const std::vector<uint8_t> longer_samples =
        fixtures::wav_samples(test_support::read_file(dir.path("longer.wav")));
    ASSERT_GE(longer_samples.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), longer_samples.begin()))
        << "the first frames of a longer run";
  }
}

// Three songs; init sets the master volume from the song index in A
// (5, 10, 15 for songs 1, 2, 3) and starts a sawtooth. Start song 2.
PsidImage three_song_tune() {
  PsidImage tune = fixtures::psid_tune();
  tune.songs = 3;
  tune.start_song = 2;
  std::vector<uint8_t> init = {0xAA, 0xBD, 0x00, 0x12, 0x8D, 0x18, 0xD4};  // TAX/LDA $1200,X/STA
  const std::vector<uint8_t> sound = fixtures::sound_on();
  init.insert(init.end(), sound.begin(), sound.end());
  init.push_back(fixtures::kRts);
  tune.put(0x1000, init);
  tune.put(0x1100, {fixtures::kRts});
  tune.put(0x1200, {5, 10, 15});
  return tune;
}

TEST(KorvenProcess, SongSelection) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), three_song_tune().bytes());
  auto samples_for = [&dir](const std::string& option, std::string* output) {
    std::vector<std::string> arguments = {dir.path("tune.sid"), "-t1", dir.path("out.wav")};
    if (!option.empty()) arguments.push_back(option);
    const ProcessResult run = run_korven(arguments);
    EXPECT_EQ(run.status, 0) << both(run);
    if (output != nullptr) *output = run.errors;
    return fixtures::wav_samples(test_support::read_file(dir.path("out.wav")));
  };
  const std::vector<uint8_t> song1 = samples_for("-o1", nullptr);
  const std::vector<uint8_t> song2 = samples_for("-o2", nullptr);
  const std::vector<uint8_t> song3 = samples_for("-o3", nullptr);
  // Volumes 5, 10 and 15: the songs really differ, louder in this order.
  EXPECT_LT(fixtures::peak(song1), fixtures::peak(song2));
  EXPECT_LT(fixtures::peak(song2), fixtures::peak(song3));

  const std::string note = kMarker + " NOTE - " + dir.path("tune.sid") +
                           ": specified song number is to large, playing default song !\r\n";
  struct Case {
    const char* option;
    const std::vector<uint8_t>* expected;
    bool with_note;
  };
  const Case cases[] = {
      {"", &song2, false},                                // the tune's start song
      {"-o0", &song2, false},                             // likewise
      {"-o4", &song2, true},                              // too large: the note and the start song
      {"-o257", &song1, false},                           // (257 - 1) modulo 256 = 0
      {"-o259", &song3, false}, {"-o256", &song2, true},  // index 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string output;
    EXPECT_EQ(samples_for(c.option, &output), *c.expected);
    EXPECT_EQ(contains(output, note), c.with_note) << output;
  }
}

TEST(KorvenProcess, StartSongZeroPlaysTheFirstSong) {
  // The three-song tune with 0 as its start song: the same sound as -o1.
  TemporaryFolder dir;
  PsidImage tune = three_song_tune();
  tune.start_song = 0;
  test_support::write_file(dir.path("tune.sid"), tune.bytes());
  const ProcessResult first =
      run_korven({dir.path("tune.sid"), "-t1", "-o1", dir.path("first.wav")});
  const ProcessResult zero = run_korven({dir.path("tune.sid"), "-t1", dir.path("zero.wav")});
  ASSERT_EQ(first.status, 0) << both(first);
  ASSERT_EQ(zero.status, 0) << both(zero);
  EXPECT_EQ(dir.read("zero.wav"), dir.read("first.wav"));
  EXPECT_GT(fixtures::peak(fixtures::wav_samples(dir.read("zero.wav"))), 0);

  // The sample tunes whose header says 0 sound within their first seconds.
  const std::filesystem::path folder = std::filesystem::path(KORVEN_SAMPLE_DIR) / "psid";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no sample tunes at " << folder;
  for (const char* name : {"Laxity-endtune.sid", "c64demo_demo.sid", "retaliate64_music.sid"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = test_support::read_file((folder / name).string());
    ASSERT_GT(bytes.size(), 0x12u);
    EXPECT_EQ(bytes[0x10] << 8 | bytes[0x11], 0) << "the header's start song";
    dir.write(name, bytes);
    const ProcessResult run = run_korven({dir.path(name), "-t3", "-f8000", dir.path("sample.wav")});
    ASSERT_EQ(run.status, 0) << both(run);
    EXPECT_GT(fixtures::peak(fixtures::wav_samples(dir.read("sample.wav"))), 10);
  }
}

TEST(KorvenProcess, InitAndPlayEntries) {
  // Play routine used through the vectors: sounds only when it runs with
  // port value 7 (LDA $01 / CMP #7 / BNE end / sound / end:), then leaves
  // with the interrupt exit or RTI.
  auto vector_player = [](uint8_t ending) {
    std::vector<uint8_t> code = {0xA5, 0x01, 0xC9, 0x07, 0xD0, 25};
    const std::vector<uint8_t> sound = fixtures::sound_on();
    code.insert(code.end(), sound.begin(), sound.end());
    if (ending == 0x4C) {
      code.insert(code.end(), {0x4C, 0x31, 0xEA});  // JMP $EA31
    } else {
      code.push_back(ending);
    }
    return code;
  };
  struct Case {
    const char* name;
    PsidImage tune = fixtures::psid_tune();
    bool sounds;
  };
  PsidImage init_zero = fixtures::psid_tune();  // init address 0: init runs at the load address
  init_zero.init_address = 0;
  init_zero.put(0x1000, fixtures::sound_on()).put(0x1019, {fixtures::kRts});
  init_zero.put(0x1100, {fixtures::kRts});

  PsidImage init_elsewhere = init_zero;  // the same data, init at $1100
  init_elsewhere.init_address = 0x1100;

  PsidImage irq_vector = fixtures::psid_tune();  // play 0, init sets $0314 = $1200
  irq_vector.play_address = 0;
  irq_vector.put(0x1000, {0xA9, 0x00, 0x8D, 0x14, 0x03, 0xA9, 0x12, 0x8D, 0x15, 0x03, 0x60});
  irq_vector.put(0x1200, vector_player(0x4C));

  PsidImage hw_vector =
      fixtures::psid_tune();  // play 0, $0314 left at $EA31, init sets $FFFE = $1200
  hw_vector.play_address = 0;
  hw_vector.put(0x1000, {0xA9, 0x00, 0x8D, 0xFE, 0xFF, 0xA9, 0x12, 0x8D, 0xFF, 0xFF, 0x60});
  hw_vector.put(0x1200, vector_player(fixtures::kRti));

  const Case cases[] = {
      {"init address 0", init_zero, true},
      {"init address given", init_elsewhere, false},
      {"play through $0314", irq_vector, true},
      {"play through $FFFE", hw_vector, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), c.tune.bytes());
    const ProcessResult run = run_korven({dir.path("tune.sid"), "-t1", "-f8000"});
    ASSERT_EQ(run.status, 0) << both(run);
    const int peak =
        fixtures::peak(fixtures::wav_samples(test_support::read_file(dir.path("tune.wav"))));
    if (c.sounds) {
      EXPECT_GT(peak, 20);
    } else {
      EXPECT_EQ(peak, 0);
    }
  }
}

TEST(KorvenProcess, ErrorEndings) {
  const std::string not_found = "file not found/invalid music file !";
  const std::string cannot_open = "unable to open output file !";
  const std::string cannot_write = "unable to write to output file !";
  const std::string interpreter = "illegal instruction occured (6510-interpreter error) !";
  PsidImage endless_init = fixtures::sounding_tune();
  endless_init.put(0x1019, {0x4C, 0x19, 0x10});
  PsidImage endless_play = fixtures::sounding_tune();
  endless_play.put(0x1100, {0x4C, 0x00, 0x11});
  std::vector<uint8_t> rsid = fixtures::sounding_tune().bytes();
  rsid[0] = 'R';

  const std::string rsid_note = "an RSID tune needs the complete C64: convert it with --precise";
  std::vector<uint8_t> rsid_basic = rsid;
  rsid_basic[0x77] |= 0x02;  // flags bit 1: a C64 BASIC part
  const std::string basic_note =
      "this RSID tune has a C64 BASIC part, and korven has no BASIC interpreter";
  // The folder's own name goes where "DIR" stands.
  const std::string mus_note =
      "a .MUS file is taken only with its extension in upper case (.MUS): rename it to "
      "DIR/tune.MUS";
  struct Case {
    const char* name;
    std::vector<uint8_t> tune;  ///< written as tune.sid (tune.mus) unless empty
    std::string output;         ///< relative to the directory; "" for none
    std::string message;
    bool old_output;  ///< out.wav exists before and must stay
    /// The note before the error ending: what follows "NOTE - " and the
    /// tune's name (DIR/tune.sid, DIR/tune.mus), before " !"; empty: none.
    std::string note{};
    bool as_mus = false;  ///< the tune is tune.mus
  };
  const std::vector<uint8_t> good = fixtures::sounding_tune().bytes();
  const Case cases[] = {
      {"missing tune",
       {},
       "",
       not_found,
       false,
       ": no such file (also looked for DIR/tune.DAT, DIR/tune.INF)"},
      {"a directory named like the tune", {}, "", not_found, false, ": is a folder"},
      {"an RSID file", rsid, "", not_found, false, ": " + rsid_note},
      {"an RSID file with a BASIC part", rsid_basic, "", not_found, false, ": " + basic_note},
      {"a .MUS song named .mus", {0, 0, 0, 0, 0, 0}, "", not_found, false, ": " + mus_note, true},
      {"output in a missing directory", good, "missing/out.wav", cannot_open, false},
      {"output through a regular file", good, "file.txt/out.wav", cannot_open, false},
      {"output named as the tune", good, "tune.sid", cannot_open, false},
      {"output name over the name limit", good, std::string(252, 'x') + ".wav", cannot_open, false},
      {"output a link to itself", good, "self.wav", cannot_open, false},
      {"output in a loop of two links", good, "loop1.wav", cannot_open, false},
      {"output /dev/full", good, "/dev/full", cannot_write, false},
      {"init never returns", endless_init.bytes(), "out.wav", interpreter, false,
       " song 1: the init routine did not return within 50000000 instructions (stopped at $1019)"},
      // Mono at 22050 Hz: a buffer of one second, 100000000 instructions for
      // its play calls, more than the 50000000 of one call.
      {"play never returns", endless_play.bytes(), "out.wav", interpreter, true,
       " song 1: a play call did not return within 50000000 instructions (stopped at $1100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    const std::string tune = c.as_mus ? "tune.mus" : "tune.sid";
    if (!c.tune.empty()) test_support::write_file(dir.path(tune), c.tune);
    if (std::string(c.name) == "a directory named like the tune") {
      std::filesystem::create_directory(dir.path("tune.sid"));
    }
    test_support::write_file(dir.path("file.txt"), {'t', 'x', 't'});
    mkfifo((dir.path("fifo")).c_str(), 0644);
    symlink("self.wav", (dir.path("self.wav")).c_str());
    symlink("loop2.wav", (dir.path("loop1.wav")).c_str());
    symlink("loop1.wav", (dir.path("loop2.wav")).c_str());
    if (c.old_output) test_support::write_file(dir.path("out.wav"), {'o', 'l', 'd'});
    const std::vector<std::string> names_before = dir.names();

    std::vector<std::string> arguments = {dir.path(tune), "-t2"};
    if (!c.output.empty()) {
      arguments.push_back(c.output.front() == '/' ? c.output : dir.path(c.output));
    }
    const ProcessResult run = run_korven(arguments);
    EXPECT_EQ(run.status, 1) << both(run);
    std::string note;
    if (!c.note.empty()) {
      note = kMarker + " NOTE - " + dir.path(tune) + c.note + " !\r\n";
      for (size_t at = note.find("DIR/"); at != std::string::npos; at = note.find("DIR/")) {
        note.replace(at, 4, dir.path(""));
      }
    }
    EXPECT_EQ(run.errors, note + kMarker + " ERROR - " + c.message + "\r\n") << both(run);
    EXPECT_FALSE(contains(run.output + run.errors, "press any key")) << both(run);
    EXPECT_EQ(dir.names(), names_before) << "no file made or removed";
    for (const char* link : {"self.wav", "loop1.wav", "loop2.wav"}) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.path(link))) << link << " is still a link";
    }
    if (c.old_output) {
      EXPECT_EQ(test_support::read_file(dir.path("out.wav")),
                (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    if (c.tune == good) {
      EXPECT_EQ(test_support::read_file(dir.path("tune.sid")), good);
    }
  }
}

TEST(KorvenProcess, AsAnOrdinaryUserOutputsItMayNotReplaceAreRefusedBeforeAnySound) {
  // `chmod 444 ro.wav; korven tune.sid -t2 ro.wav`, a file of root's in a
  // folder of the user's, someone else's 0666 file in a sticky folder.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  TemporaryFolder dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  ASSERT_EQ(std::filesystem::create_directory(dir.path("mine")), true);
  ASSERT_EQ(chown((dir.path("mine")).c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  test_support::write_file(dir.path("mine/ro.wav"), {'r', 'o'});
  ASSERT_EQ(chown((dir.path("mine/ro.wav")).c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  ASSERT_EQ(chmod((dir.path("mine/ro.wav")).c_str(), 0444), 0);
  test_support::write_file(dir.path("mine/roots.wav"), {'r', 't'});
  ASSERT_EQ(std::filesystem::create_directory(dir.path("sticky")), true);
  ASSERT_EQ(chmod((dir.path("sticky")).c_str(), 01777), 0);
  test_support::write_file(dir.path("sticky/theirs.wav"), {'t', 'h'});
  ASSERT_EQ(chown((dir.path("sticky/theirs.wav")).c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod((dir.path("sticky/theirs.wav")).c_str(), 0666), 0);
  RunOptions options;
  options.child_setup = [] {
    if (!unprivileged::drop_privileges()) _exit(unprivileged::kNoDrop);
  };
  for (const char* name : {"mine/ro.wav", "mine/roots.wav", "sticky/theirs.wav"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> before = test_support::read_file(dir.path(name));
    const ProcessResult run = run_korven({dir.path("tune.sid"), "-t2", dir.path(name)}, options);
    if (run.status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(run.status, 1) << both(run);
    // Refused before any sound: no progress lines after the settings.
    EXPECT_TRUE(run.output.ends_with(" Hz\n")) << both(run);
    EXPECT_EQ(run.errors, kMarker + " ERROR - unable to open output file !\r\n") << both(run);
    EXPECT_EQ(test_support::read_file(dir.path(name)), before);
  }
  EXPECT_EQ(test_support::folder_names(dir.path("mine")),
            (std::vector<std::string>{"ro.wav", "roots.wav"}));
  EXPECT_EQ(test_support::folder_names(dir.path("sticky")),
            (std::vector<std::string>{"theirs.wav"}));
}

TEST(KorvenProcess, OddNames) {
  TemporaryFolder dir;
  const std::vector<uint8_t> tune = fixtures::sounding_tune().bytes();
  test_support::write_file(dir.path(".dat"), tune);
  test_support::write_file(dir.path("-x.sid"), tune);
  RunOptions in_dir;
  in_dir.child_setup = [&dir] {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
  };
  // An empty argument names no tune, although "" with ".DAT" names ./.dat.
  const ProcessResult empty = run_korven({"", "-t1", "-f4000"}, in_dir);
  EXPECT_EQ(empty.status, 1) << both(empty);
  EXPECT_TRUE(empty.errors.ends_with(kMarker + " ERROR - file not found/invalid music file !\r\n"))
      << both(empty);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"-x.sid", ".dat"}));

  // "--" ends the options: -x.sid is the tune, -x.wav the file.
  const ProcessResult dashed = run_korven({"-t1", "-f4000", "--", "-x.sid"}, in_dir);
  EXPECT_EQ(dashed.status, 0) << both(dashed);
  EXPECT_EQ(test_support::read_file(dir.path("-x.wav")).size(), 4119u);
}

TEST(KorvenProcess, TunesThatWriteEverywhereNeverCrashTheConverter) {
  // Play: for X = 0..255 store X EOR (call count) into every SID repetition,
  // the CIAs (timer values below 16 among them), the system vectors at $03xx
  // and the processor vectors at $FFxx; then count the call.
  //   LDX #0 / loop: TXA / EOR $02 / STA $D400,X / STA $D500,X / STA $D600,X
  //   STA $D700,X / STA $DC00,X / STA $0300,X / STA $FF00,X / INX / BNE loop
  //   INC $02 / RTS
  const std::vector<uint8_t> scribbler = {0xA2, 0x00, 0x8A, 0x45, 0x02, 0x9D, 0x00, 0xD4,
                                          0x9D, 0x00, 0xD5, 0x9D, 0x00, 0xD6, 0x9D, 0x00,
                                          0xD7, 0x9D, 0x00, 0xDC, 0x9D, 0x00, 0x03, 0x9D,
                                          0x00, 0xFF, 0xE8, 0xD0, 0xE5, 0xE6, 0x02, 0x60};
  struct Case {
    const char* name;
    uint16_t play;
    uint32_t speed;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"play address given, frame paced", 0x1100, 0, {"-t4"}},
      {"play address given, timer paced, stereo", 0x1100, 1, {"-t4", "-s"}},
      {"through the vectors it overwrites", 0, 1, {"-t4", "-n", "-st"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    PsidImage tune = fixtures::sounding_tune();
    tune.play_address = c.play;
    tune.speed = c.speed;
    tune.put(0x1100, scribbler);
    // Init also points $0314 at the scribbler, for the vector case.
    tune.put(0x1019, {0xA9, 0x00, 0x8D, 0x14, 0x03, 0xA9, 0x11, 0x8D, 0x15, 0x03, 0x60});
    test_support::write_file(dir.path("tune.sid"), tune.bytes());
    std::vector<std::string> arguments = {dir.path("tune.sid")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = run_korven(arguments);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << both(run);
    if (run.status == 0) {
      const std::vector<uint8_t> wav = test_support::read_file(dir.path("tune.wav"));
      ASSERT_GE(wav.size(), 119u);
      EXPECT_EQ(fixtures::le32(wav, 4) + 8, wav.size());
    } else {
      EXPECT_TRUE(contains(run.errors, "illegal instruction occured")) << both(run);
    }
  }
}

TEST(KorvenProcess, SignalsDuringAConversionRemoveTheTemporaryFile) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    TemporaryFolder dir;
    TemporaryFolder output_dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    test_support::write_file(output_dir.path("out.wav"), {'o', 'l', 'd'});
    // Long enough to be caught while writing: 20 minutes of stereo sound.
    RunOptions options;
    options.signal_number = signal_number;
    options.signal_when_file_in = output_dir.path();
    const ProcessResult run = run_korven(
        {dir.path("tune.sid"), "-t1200", "-f44100", "-s", output_dir.path("out.wav")}, options);
    EXPECT_EQ(run.status, 128 + signal_number) << both(run);
    EXPECT_EQ(run.killed_by, 0) << "the program ends itself after cleaning up";
    EXPECT_EQ(output_dir.names(), (std::vector<std::string>{"out.wav"}));
    EXPECT_EQ(test_support::read_file(output_dir.path("out.wav")),
              (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

TEST(KorvenProcess, AFileSizeLimitIsAWriteError) {
  // `(ulimit -f 100; korven tune.sid -t100 out.wav)`: the write that
  // crosses the limit fails, and the run ends with its write error.
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  test_support::write_file(dir.path("out.wav"), {'o', 'l', 'd'});
  RunOptions options;
  options.child_setup = [] {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const ProcessResult run =
      run_korven({dir.path("tune.sid"), "-t100", dir.path("out.wav")}, options);
  EXPECT_EQ(run.status, 1) << both(run);
  EXPECT_EQ(run.killed_by, 0);
  EXPECT_TRUE(contains(run.errors, kMarker + " ERROR - unable to write to output file !\r\n"))
      << both(run);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wav", "tune.sid"}));
  EXPECT_EQ(test_support::read_file(dir.path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(KorvenProcess, ASignalDuringTheFinalRenameFindsTheFileFinished) {
  // strace holds the rename's return back for two seconds; a SIGTERM in
  // that time comes after the file is complete and in place, so the run
  // reports the finished file (status 0) instead of ending with 143.
  const std::string strace = STRACE_PROGRAM;
  if (strace.empty()) GTEST_SKIP() << "strace not found";
  if (std::system(("'" + strace + "' -o /dev/null true").c_str()) != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  test_support::write_file(dir.path("out.wav"), {'o', 'l', 'd'});
  const pid_t tracer = fork();
  if (tracer == 0) {
    // LeakSanitizer cannot run under ptrace; the sanitizer build's other
    // checks still do.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execl(strace.c_str(), strace.c_str(), "-o", "/dev/null", "-e",
          "inject=/^rename(at2?)?$:delay_exit=2000000", KORVEN_BINARY,
          (dir.path("tune.sid")).c_str(), "-t1", "-f4000", (dir.path("out.wav")).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The rename is done once the old contents are gone and no temporary
  // file is left; korven is the tracer's child.
  bool renamed = false;
  bool signalled = false;
  for (int i = 0; i < 5000 && !renamed; ++i) {
    renamed =
        test_support::read_file(dir.path("out.wav")).size() == 4119 && dir.names().size() == 2;
    if (renamed) {
      const std::string children =
          "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
      const std::vector<uint8_t> text = test_support::read_file(children);
      const pid_t converter =
          static_cast<pid_t>(std::atoi(std::string(text.begin(), text.end()).c_str()));
      if (converter > 0) signalled = kill(converter, SIGTERM) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  ASSERT_TRUE(renamed) << "the rename was not seen";
  if (!signalled) GTEST_SKIP() << "no /proc/PID/task/PID/children to find the traced process";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::read_file(dir.path("out.wav")).size(), 4119u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wav", "tune.sid"}));
}

TEST(KorvenProcess, LittleMemoryEndsWithTheMemoryMessageNeverWithAnAbort) {
  // `(ulimit -v N; korven tune.sid -t1 out.wav)` for N from the least
  // address space the whole run fits in down by a megabyte: every run
  // converts, or ends with "not enough conventional RAM !" and status 1,
  // or cannot even be loaded (the dynamic loader's status 127); none ends
  // with std::bad_alloc and an abort.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any such limit";
#endif
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-t1", "-f4000"},
        std::vector<std::string>{"-t1", "-s", "-f44100"}}) {
    std::vector<std::string> arguments = {dir.path("tune.sid")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir.path("out.wav"));
    auto run_within = [&arguments](uint64_t kilobytes) {
      RunOptions limited;
      limited.child_setup = [kilobytes] {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = kilobytes * 1024;
        setrlimit(RLIMIT_AS, &limit);
      };
      return run_korven(arguments, limited);
    };
    // The least limit (to 16 KB) at which the run converts.
    uint64_t fails = 1024;
    uint64_t converts = uint64_t{1024} * 1024;
    if (run_within(converts).status != 0) GTEST_SKIP() << "no run within 1 GB of address space";
    while (converts - fails > 16) {
      const uint64_t middle = (fails + converts) / 2;
      (run_within(middle).status == 0 ? converts : fails) = middle;
    }
    int memory_endings = 0;
    for (uint64_t kilobytes = converts; kilobytes + 1024 > converts; kilobytes -= 8) {
      SCOPED_TRACE(testing::Message() << options.back() << " within " << kilobytes << " KB");
      const ProcessResult run = run_within(kilobytes);
      EXPECT_EQ(run.killed_by, 0) << both(run);
      EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 127) << both(run);
      if (run.status == 1) {
        EXPECT_TRUE(run.errors.ends_with(kMarker + " ERROR - not enough conventional RAM !\r\n"))
            << both(run);
        ++memory_endings;
      }
      for (const std::string& name : dir.names()) {
        EXPECT_TRUE(name == "tune.sid" || name == "out.wav") << name << " left behind";
      }
    }
    EXPECT_GT(memory_endings, 0) << "the limits below " << converts << " KB";
  }
}

TEST(KorvenProcess, ConsoleOutputWhenNotATerminal) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  const std::string input = dir.path("tune.sid");
  const std::string output = dir.path("tune.wav");
  const ProcessResult run = run_korven({input, "-t3", "-f4000"});
  ASSERT_EQ(run.status, 0) << both(run);
  // No key is waited for (standard input is /dev/null), so no prompt.
  const std::string expected_end =
      kMarker + " Input file   : " + input + "\n" + kMarker + " Output file  : " + output + "\n" +
      kMarker + " Frequency    : 4000 Hz\n" + kMarker + " WAV playtime : 00:00:03 (h:m:s)\r\n" +
      kMarker + " WAV length   : 11 KB\r\n" + "\r\n" + kMarker +
      " Please don't forget to give the credits whenever using a waveform created\r\n"
      "  by this application !\r\n";
  EXPECT_TRUE(run.output.starts_with("\nKORVEN   Synthetic waveform generator   Version 1.03\n"))
      << both(run);
  ASSERT_GE(run.output.size(), expected_end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - expected_end.size()), expected_end);
  EXPECT_FALSE(contains(run.output, "\x1b")) << "no control sequence";
  EXPECT_EQ(run.errors, "");
}

TEST(KorvenProcess, NotesAndErrorEndingsGoToStandardError) {
  const std::string ntsc_note =
      kMarker +
      " C64 NTSC-mode enabled.\n"
      "  BEWARE, resulting in false replaying speed (read MORVALE.DOC) !\n";
  // "DIR" stands for the folder of the run.
  const std::string song_note =
      kMarker +
      " NOTE - DIR/tune.sid: specified song number is to large, playing default song !\r\n";
  const std::string reduced_note =
      kMarker + " NOTE - play time reduced to 48695 seconds (WAV size limit) !\r\n";
  const std::string not_found =
      kMarker +
      " NOTE - DIR/missing.sid: no such file (also looked for DIR/missing.DAT, DIR/missing.INF) "
      "!\r\n" +
      kMarker + " ERROR - file not found/invalid music file !\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* tune;  ///< the tune's name in the folder
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"no note", {"-t1"}, "tune.sid", 0, ""},
      {"NTSC twice and a song too large",
       {"-n", "-t1", "-o9", "-n"},
       "tune.sid",
       0,
       ntsc_note + ntsc_note + song_note},
      {"play time reduced, then no tune",
       {"-t65535", "-f44100", "-s"},
       "missing.sid",
       1,
       reduced_note + not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder dir;
    test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
    std::vector<std::string> arguments = {dir.path(c.tune), dir.path("out.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = run_korven(arguments);
    EXPECT_EQ(run.status, c.status) << both(run);
    std::string errors = c.errors;
    const std::string folder = dir.path("");
    for (size_t at = errors.find("DIR/"); at != std::string::npos; at = errors.find("DIR/")) {
      errors.replace(at, 4, folder);
    }
    EXPECT_EQ(run.errors, errors);
    // The report stays on standard output: the banner and the settings
    // always, progress and the closing note after a conversion.
    EXPECT_TRUE(run.output.starts_with("\nKORVEN   Synthetic waveform generator")) << both(run);
    EXPECT_TRUE(contains(run.output, kMarker + " Output file  : " + dir.path("out.wav") + "\n"));
    EXPECT_EQ(contains(run.output, kMarker + " WAV playtime : "), c.status == 0) << both(run);
    EXPECT_EQ(contains(run.output, "Please don't forget"), c.status == 0) << both(run);
    EXPECT_FALSE(contains(run.output, "NOTE") || contains(run.output, "ERROR")) << both(run);
  }
}

TEST(KorvenProcess, MutedVoicesGiveSilence) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  struct Case {
    const char* option;
    bool silent;
  };
  const Case cases[] = {{"-m1", true}, {"/m234", false}, {"-m1234", true}, {"-m5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ProcessResult run = run_korven({dir.path("tune.sid"), c.option, "-t1", "-s"});
    ASSERT_EQ(run.status, 0) << both(run);
    const std::vector<uint8_t> samples =
        fixtures::wav_samples(test_support::read_file(dir.path("tune.wav")));
    ASSERT_EQ(samples.size(), 44100u);
    EXPECT_EQ(fixtures::peak(samples) == 0, c.silent);
  }
}

TEST(KorvenProcess, DemoTuneConverts) {
  TemporaryFolder dir;
  std::filesystem::copy_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid",
                             dir.path("demo.sid"));
  const ProcessResult run = run_korven({dir.path("demo.sid")});
  ASSERT_EQ(run.status, 0) << both(run);
  EXPECT_TRUE(contains(run.output, kMarker + " Output file  : " + (dir.path("demo.wav")) + "\n"));
  const std::vector<uint8_t> wav = test_support::read_file(dir.path("demo.wav"));
  ASSERT_EQ(wav.size(), 60u * 22050 + 119);
  const std::vector<uint8_t> samples = fixtures::wav_samples(wav);
  // Music in every stretch of three seconds, all four voices of it.
  for (size_t second = 0; second + 3 <= 60; second += 3) {
    const std::vector<uint8_t> part(samples.begin() + second * 22050,
                                    samples.begin() + (second + 3) * 22050);
    EXPECT_GT(fixtures::peak(part), 30) << "second " << second;
  }
  for (const char* solo : {"-m234", "-m134", "-m124", "-m123"}) {
    const ProcessResult voice = run_korven({dir.path("demo.sid"), solo, "-t34", "-f8000"});
    ASSERT_EQ(voice.status, 0) << both(voice);
    EXPECT_GT(fixtures::peak(fixtures::wav_samples(test_support::read_file(dir.path("demo.wav")))),
              20)
        << solo << ": the voice left on plays";
  }
}

TEST(KorvenProcess, DemoTuneRebuildsFromItsSource) {
  const std::string assembler = TASS_PROGRAM;
  if (assembler.empty()) GTEST_SKIP() << "64tass not found: the demo tune is not rebuilt";
  TemporaryFolder dir;
  const std::string command = "'" + assembler + "' --nostart --quiet -o '" +
                              (dir.path("demo.sid")) + "' '" + KORVEN_SOURCE_DIR +
                              "/examples/demo_tune.asm'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(test_support::read_file(dir.path("demo.sid")),
            test_support::read_file(std::string(KORVEN_SOURCE_DIR) + "/examples/demo.sid"))
      << "examples/demo.sid is not the assembled examples/demo_tune.asm";
}

TEST(KorvenProcess, MusDemoSongConverts) {
  std::string song;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(KORVEN_SOURCE_DIR) + "/examples")) {
    // Named in either case; the loader takes a .MUS file by its upper-case
    // extension only, so the copy below gets that one.
    const std::string extension = entry.path().extension().string();
    if (extension == ".MUS" || extension == ".mus") song = entry.path().string();
  }
  if (song.empty()) GTEST_SKIP() << "no .MUS song in examples/";
  TemporaryFolder dir;
  std::filesystem::copy_file(song, dir.path("song.MUS"));
  const ProcessResult run = run_korven({dir.path("song.MUS"), "-t20"});
  ASSERT_EQ(run.status, 0) << both(run);
  const std::vector<uint8_t> wav = test_support::read_file(dir.path("song.wav"));
  ASSERT_EQ(wav.size(), 20u * 22050 + 119);
  EXPECT_GT(fixtures::peak(fixtures::wav_samples(wav)), 20);
}

TEST(KorvenProcess, SampleTunesOfThePublicCollections) {
  const std::filesystem::path folder = std::filesystem::path(KORVEN_SAMPLE_DIR) / "psid";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no sample tunes at " << folder;
  TemporaryFolder dir;
  int tried = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::vector<uint8_t> bytes = test_support::read_file(entry.path().string());
    const std::string magic(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size()));
    const std::string copy = dir.path(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), copy);
    const ProcessResult run = run_korven({copy, "-t3", "-f8000", dir.path("out.wav")});
    SCOPED_TRACE(entry.path().filename().string());
    if (magic == "PSID") {
      EXPECT_EQ(run.status, 0) << both(run);
    } else {
      // RSID tunes are refused with the note that says why: the complete
      // C64 of --precise plays them, unless they have a BASIC part.
      EXPECT_EQ(run.status, 1) << both(run);
      const bool basic = magic == "RSID" && (bytes[0x77] & 0x02) != 0;
      EXPECT_EQ(contains(run.errors, "NOTE - " + copy +
                                         ": an RSID tune needs the complete C64: convert it "
                                         "with --precise !"),
                magic == "RSID" && !basic)
          << both(run);
      EXPECT_EQ(contains(run.errors, "NOTE - " + copy +
                                         ": this RSID tune has a C64 BASIC part, and korven has "
                                         "no BASIC interpreter !"),
                basic)
          << both(run);
      if (magic != "RSID") {
        EXPECT_TRUE(contains(run.errors, "NOTE - " + copy + ": not a tune in a known form !"))
            << both(run);
      }
      EXPECT_TRUE(contains(run.errors, kMarker + " ERROR - file not found/invalid music file !"))
          << both(run);
    }
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

// Job control on a pseudo-terminal of the test's own: the test plays the
// interactive shell that starts korven as a job.
TEST(KorvenProcess, InTheBackgroundOfATerminalTheConversionEndsWithoutAKeyWait) {
  // `korven tune.sid -t1 &`: it finishes the file and ends, instead of
  // stopping for ever at the prompt ("Stopped (tty output)").
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  bool skipped = false;
  const std::string failure = job_control::run_in_session(
      [&dir](job_control::Session& shell) -> std::string {
        const pid_t job =
            shell.start_program(false, {KORVEN_BINARY, dir.path("tune.sid"), "-t1", "-f4000"});
        const job_control::JobState ended = shell.wait_job(job);
        if (!ended.exited_with(0)) return "in the background: " + ended.describe();
        if (!shell.in_line_mode()) return "the terminal was changed";
        // The prompt only where a key is waited for; the closing note all the same.
        if (contains(shell.output(), "<<< press any key >>>")) return "a prompt without a wait";
        if (!contains(shell.output(), "Please don't forget")) return "no closing note";
        return "";
      },
      skipped);
  if (skipped) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(test_support::read_file(dir.path("tune.wav")).size(), 4119u);
}

TEST(KorvenProcess, CtrlBackslashAtTheKeyPromptRestoresTheTerminal) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  bool skipped = false;
  const std::string failure = job_control::run_in_session(
      [&dir](job_control::Session& shell) -> std::string {
        const pid_t job =
            shell.start_program(true, {KORVEN_BINARY, dir.path("tune.sid"), "-t1", "-f4000"});
        if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) return "no key wait";
        shell.type("\x1c");  // Ctrl-\ : SIGQUIT
        const job_control::JobState ended = shell.wait_job(job);
        if (!ended.exited_with(128 + SIGQUIT)) return "Ctrl-\\ at the prompt: " + ended.describe();
        shell.take_terminal();
        if (!shell.in_line_mode()) return "the terminal is left without line mode and echo";
        return "";
      },
      skipped);
  if (skipped) GTEST_SKIP() << "no pseudo-terminals here";
  EXPECT_EQ(failure, "");
}

// A real terminal: tmux runs korven in a pane; the pane's output is logged
// byte for byte, so the cursor movement of the progress lines shows.
TEST(KorvenProcess, RealTerminalRewritesProgressAndWaitsForAKey) {
  const std::string tmux = TMUX_PROGRAM;
  if (tmux.empty()) GTEST_SKIP() << "tmux not found";
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  const std::string session = "korven-test-" + std::to_string(getpid());
  const std::string socket = dir.path("tmux.socket");
  const std::string base = tmux + " -S " + socket + " ";
  const std::string script = dir.path("run.sh");
  {
    std::ofstream run(script);
    // First with standard output redirected: standard input is the
    // terminal, yet there is no key wait and no control sequence.
    run << "#!/bin/sh\nTERM=xterm; export TERM\n"
        << KORVEN_BINARY << " " << (dir.path("tune.sid")) << " -t3 -f4000 "
        << (dir.path("other.wav")) << " > " << (dir.path("redirected")) << "\n"
        << "echo $? > " << (dir.path("redirected_status")) << "\n"
        << KORVEN_BINARY << " " << (dir.path("tune.sid")) << " -t3 -f4000\n"
        << "echo $? > " << (dir.path("status")) << "\n";
  }
  chmod(script.c_str(), 0755);
  ASSERT_EQ(std::system(
                (base + "new-session -d -x 100 -y 30 -s " + session + " 'sleep 1; " + script + "'")
                    .c_str()),
            0);
  std::system((base + "pipe-pane -t " + session + " 'cat > " + (dir.path("log")) + "'").c_str());
  auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  auto log_text = [&dir]() {
    const std::vector<uint8_t> bytes = test_support::read_file(dir.path("log"));
    return std::string(bytes.begin(), bytes.end());
  };
  const bool prompted = wait_for([&]() { return contains(log_text(), "press any key"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool still_waiting = !std::filesystem::exists(dir.path("status"));
  std::system((base + "send-keys -t " + session + " x").c_str());
  const bool ended = wait_for([&]() {
    return std::filesystem::exists(dir.path("status")) &&
           !test_support::read_file(dir.path("status")).empty();
  });
  std::system((base + "kill-server 2>/dev/null").c_str());
  EXPECT_EQ(test_support::read_file(dir.path("redirected_status")),
            (std::vector<uint8_t>{'0', '\n'}))
      << "no key wait when standard output is not a terminal";
  const std::vector<uint8_t> redirected = test_support::read_file(dir.path("redirected"));
  const std::string redirected_text(redirected.begin(), redirected.end());
  EXPECT_FALSE(contains(redirected_text, "<<< press any key >>>")) << "no prompt without a wait";
  EXPECT_TRUE(contains(redirected_text, "Please don't forget")) << redirected_text;
  EXPECT_FALSE(contains(redirected_text, "\x1b"));
  ASSERT_TRUE(prompted) << log_text();
  EXPECT_TRUE(still_waiting) << "the converter waits for a key on a terminal";
  ASSERT_TRUE(ended) << "a key press ends the wait";
  EXPECT_EQ(test_support::read_file(dir.path("status")), (std::vector<uint8_t>{'0', '\n'}));
  const std::string log = log_text();
  EXPECT_TRUE(contains(log, "\x1b[2A")) << "progress lines rewritten in place";
  EXPECT_TRUE(contains(log, "00:00:01") && contains(log, "00:00:03"));
}

}  // namespace

}  // namespace converter
