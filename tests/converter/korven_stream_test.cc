// Streaming with the built korven program: the WAV file through a pipe to a
// reader that parses the header while the frames are still to come, to
// Python's wave module, into a FIFO; an error that ends a stream short; "-"
// refused on a terminal (tmux); tunes read from standard input, plain and
// crunched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/process_runner.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"

namespace converter {

namespace {

using test_support::TemporaryFolder;
using Bytes = std::vector<uint8_t>;

using test_text::kMarker;

// The bytes come back unchanged, line ends included, so the messages compared below spell out
// their \r\n or \n exactly.
std::string text_of(const std::string& path) {
  const Bytes bytes = test_support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

/// The file a conversion into a regular file gives, for comparison.
Bytes converted_file(const TemporaryFolder& dir, const std::vector<std::string>& options) {
  // The options go after the two file names, and the result stays behind as regular.wav in the
  // folder, where a later look at the folder's names finds it. A failed conversion is recorded
  // with EXPECT because ASSERT can only be used in a function that returns void.
  std::vector<std::string> arguments = {dir.path("tune.sid"), dir.path("regular.wav")};
  arguments.insert(arguments.end(), options.begin(), options.end());
  EXPECT_EQ(process::wait(process::start(KORVEN_BINARY, arguments)), 0);
  return test_support::read_file(dir.path("regular.wav"));
}

TEST(KorvenStream, APipeReaderHasTheHeaderWithTheFinalSizesBeforeTheFrames) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  // 20 seconds at 22050 Hz mono: 441000 sample bytes, far more than a pipe
  // holds, so the converter waits for the reader as it writes.
  const std::vector<std::string> options = {"-t20"};
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int errors = open((dir.path("errors")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> arguments = {dir.path("tune.sid"), "-"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const pid_t child = process::start(KORVEN_BINARY, arguments, -1, pipe_ends[1], errors);
  // The child has its own copy of the write end. While the test kept this one open, the read to
  // the end of the pipe below would never see the end.
  close(pipe_ends[1]);
  close(errors);

  // Only the 44 header bytes are taken, so the child is still held up by a full pipe when it is
  // checked below.
  const Bytes header = process::read_all(pipe_ends[0], 44);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
  // The RIFF size counts what follows its own field: 36 more header bytes, the 441000 samples and
  // 75 bytes after them, 111 in all besides the samples.
  EXPECT_EQ(fixtures::le32(header, 4), 441000u + 111);
  EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(fixtures::le16(header, 22), 1);
  EXPECT_EQ(fixtures::le32(header, 24), 22050u);
  EXPECT_EQ(std::string(header.begin() + 36, header.begin() + 40), "data");
  EXPECT_EQ(fixtures::le32(header, 40), 441000u);
  // This has to come before the pipe is drained; afterwards the child is free to finish at any
  // moment.
  EXPECT_TRUE(process::running(child)) << "the frames are still to come";

  Bytes stream = header;
  // Without a count the read goes on until the child closes its end. It must precede the wait: a
  // child blocked on a full pipe would never exit, and both sides would hang.
  const Bytes rest = process::read_all(pipe_ends[0]);
  close(pipe_ends[0]);
  stream.insert(stream.end(), rest.begin(), rest.end());
  EXPECT_EQ(process::wait(child), 0) << text_of(dir.path("errors"));
  EXPECT_EQ(stream, converted_file(dir, options)) << "the same bytes as the file";
  // Every text goes to standard error, the report included.
  const std::string texts = text_of(dir.path("errors"));
  EXPECT_TRUE(texts.starts_with("\nKORVEN   Synthetic waveform generator")) << texts;
  EXPECT_NE(texts.find(kMarker + " Output file  : -\n"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("ERROR"), std::string::npos) << texts;
}

TEST(KorvenStream, PythonsWaveReadsTheStream) {
  const std::string python = PYTHON3_PROGRAM;
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  // 1.25 s of 8000 Hz stereo: 10000 frames; the reader gets no seekable file.
  const std::string command = "'" + std::string(KORVEN_BINARY) + "' '" + (dir.path("tune.sid")) +
                              "' - --time=1.25 -s -f8000 2>/dev/null | '" + python +
                              "' -c 'import sys, wave\n"
                              "w = wave.open(sys.stdin.buffer)\n"
                              "frames = w.readframes(w.getnframes())\n"
                              "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                              "w.getnframes(), len(frames))' > '" +
                              (dir.path("seen")) + "'";
  // The shell returns the status of the last command in the pipeline, here Python's. A converter
  // that failed would show in the printed numbers instead.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // In order: 2 channels, 1 byte per sample, the rate, the frames, and the bytes really read,
  // 10000 * 2 * 1 = 20000. The last number proves that the frames arrived and were not just
  // announced.
  EXPECT_EQ(text_of(dir.path("seen")), "2 1 8000 10000 20000\n");
}

TEST(KorvenStream, AFifoGetsTheWholeFileWithoutATemporaryFile) {
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  ASSERT_EQ(mkfifo((dir.path("fifo.wav")).c_str(), 0644), 0);
  // The converter opens the FIFO and waits there for its reader.
  const pid_t child =
      process::start(KORVEN_BINARY, {dir.path("tune.sid"), dir.path("fifo.wav"), "-t3"});
  Bytes received;
  // Opening a FIFO for reading blocks until a writer opens it, so this works whichever side comes
  // first.
  std::thread reader([&] {
    const int fd = open((dir.path("fifo.wav")).c_str(), O_RDONLY);
    received = process::read_all(fd);
    close(fd);
  });
  // The join comes before the wait because the child cannot finish until its sound has been read,
  // and before the comparison because the thread writes to received without a lock.
  reader.join();
  EXPECT_EQ(process::wait(child), 0);
  EXPECT_EQ(received, converted_file(dir, {"-t3"}));
  // regular.wav comes from the comparison conversion just above. A temporary file left beside the
  // FIFO would appear as a further name.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo.wav", "regular.wav", "tune.sid"}));
}

TEST(KorvenStream, AnErrorEndsTheStreamShort) {
  // The 51st play call, the first of the second buffer, never returns.
  test_support::PsidImage tune = fixtures::sounding_tune();
  // 6510 code at $1100: INC $02, LDA $02, CMP #51, BNE +3, JMP $1108, RTS. The branch skips the
  // three-byte JMP and lands on the RTS at $110B; when the count equals 51 it is not taken, and
  // the JMP at $1108 jumps to itself.
  tune.put(0x1100, {0xE6, 0x02, 0xA5, 0x02, 0xC9, 51, 0xD0, 0x03, 0x4C, 0x08, 0x11, 0x60});
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), tune.bytes());
  const int out = open((dir.path("stream")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errors = open((dir.path("errors")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t child =
      process::start(KORVEN_BINARY, {dir.path("tune.sid"), "-", "-t3", "-f4000"}, -1, out, errors);
  close(out);
  close(errors);
  EXPECT_EQ(process::wait(child), 1);
  const Bytes stream = test_support::read_file(dir.path("stream"));
  // At 4000 Hz, mono with one byte per sample, the first 50 calls fill 4000 bytes, one second. The
  // stated size stays at 3 * 4000 = 12000, since a header already sent down a stream cannot be
  // corrected.
  ASSERT_EQ(stream.size(), 44u + 4000) << "the header and the first buffer";
  EXPECT_EQ(fixtures::le32(stream, 40), 12000u) << "the header stated all three seconds";
  const std::string texts = text_of(dir.path("errors"));
  EXPECT_TRUE(texts.ends_with(
      kMarker + " ERROR - illegal instruction occured (6510-interpreter error) !\r\n"))
      << texts;
}

TEST(KorvenStream, TunesFromStandardInput) {
  TemporaryFolder dir;
  const Bytes tune = fixtures::sounding_tune().bytes();
  test_support::write_file(dir.path("tune.sid"), tune);
  const auto crunched = test_support::pp20_encode(tune);
  ASSERT_TRUE(crunched);
  test_support::write_file(dir.path("crunched.sid"), *crunched);
  Bytes rsid = tune;
  // Only the first letter of the PSID mark changes, so the refusal below rests on the kind of file
  // and not on its contents.
  rsid[0] = 'R';
  test_support::write_file(dir.path("rsid.sid"), rsid);
  const Bytes expected = converted_file(dir, {"-t2"});

  struct Case {
    const char* name;
    const char* input;
    int status;
    // Compared with the end of standard error only, so what the program prints earlier does not
    // matter.
    std::string errors_end;
  };
  // Broken crunched data: the trailer states one byte more than the stream
  // gives.
  Bytes broken = *crunched;
  // A PP20 file ends with the unpacked length in three bytes, high byte first, and then a bit
  // count. The second byte from the end is therefore the lowest byte of the length.
  ++broken[broken.size() - 2];
  test_support::write_file(dir.path("broken.sid"), broken);
  const std::string not_found = kMarker + " ERROR - file not found/invalid music file !\r\n";
  const std::string note = kMarker + " NOTE - standard input: ";
  const Case cases[] = {
      {"a PSID file", "tune.sid", 0, ""},
      {"a crunched PSID file", "crunched.sid", 0, ""},
      {"an RSID file", "rsid.sid", 1,
       note + "an RSID tune needs the complete C64: convert it with --precise !\r\n" + not_found},
      {"broken crunched data", "broken.sid", 1, note + "broken PowerPacker data !\r\n" + not_found},
      {"nothing", "/dev/null", 1, note + "not a tune in a known form !\r\n" + not_found},
      {"a folder", "/", 1, note + "cannot be read (Is a directory) !\r\n" + not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A leading slash marks a path used as it stands; other names lie in the test's folder.
    // Opening "/" for reading succeeds, and only the read fails, which gives the "Is a directory"
    // case.
    const int in = open(c.input[0] == '/' ? c.input : (dir.path(c.input)).c_str(), O_RDONLY);
    const int errors = open((dir.path("errors")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An earlier case may have left its output here, which would make a refused tune look
    // converted.
    std::filesystem::remove(dir.path("out.wav"));
    const pid_t child =
        process::start(KORVEN_BINARY, {"-", dir.path("out.wav"), "-t2"}, in, -1, errors);
    close(in);
    close(errors);
    EXPECT_EQ(process::wait(child), c.status);
    EXPECT_TRUE(text_of(dir.path("errors")).ends_with(c.errors_end)) << text_of(dir.path("errors"));
    if (c.status == 0) {
      EXPECT_EQ(test_support::read_file(dir.path("out.wav")), expected);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path("out.wav")));
    }
  }

  // Through pipes both ways: cat | korven - - | the test.
  const std::string command = "cat '" + (dir.path("crunched.sid")) + "' | '" + KORVEN_BINARY +
                              "' - - -t2 2>/dev/null > '" + (dir.path("piped.wav")) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test_support::read_file(dir.path("piped.wav")), expected);
}

// A terminal is no place for a WAV file, nor a place a tune comes from:
// under tmux, standard output and standard input are the pane. Each run
// ends at once with its note and status 1 (a read of the terminal would
// wait until the test gives up).
TEST(KorvenStream, StandardStreamsOnATerminalAreRefused) {
  const std::string tmux = TMUX_PROGRAM;
  if (tmux.empty()) GTEST_SKIP() << "tmux not found";
  TemporaryFolder dir;
  test_support::write_file(dir.path("tune.sid"), fixtures::sounding_tune().bytes());
  struct Case {
    const char* name;
    std::string arguments;
    std::string errors_end;
  };
  const Case cases[] = {
      {"the sound to standard output", dir.path("tune.sid") + " - -t1",
       kMarker + " NOTE - standard output is a terminal, the WAV file is not written to it !\r\n" +
           kMarker + " ERROR - unable to open output file !\r\n"},
      {"the tune from standard input", "- " + dir.path("out.wav") + " -t1",
       kMarker +
           " NOTE - standard input is a terminal: pipe a tune into korven or name its file !\r\n" +
           kMarker + " ERROR - file not found/invalid music file !\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop below takes this file as the sign that the run has ended, so one from the case
    // before must not remain.
    std::filesystem::remove(dir.path("status"));
    const std::string script = dir.path("run.sh");
    {
      // The inner block closes the script, and so writes it out in full, before tmux starts it.
      std::ofstream run(script);
      // Only standard error is redirected, which leaves the other two streams on the pane. The
      // status is written under another name and then moved, so the waiting loop never finds a
      // status file that is still empty.
      run << "#!/bin/sh\n"
          << KORVEN_BINARY << " " << c.arguments << " 2> " << (dir.path("errors")) << "\n"
          << "echo $? > " << (dir.path("status.tmp")) << "\n"
          << "mv " << (dir.path("status.tmp")) << " " << (dir.path("status")) << "\n";
    }
    chmod(script.c_str(), 0755);
    // A socket in the test's own folder gives a separate tmux server, so kill-server below cannot
    // end anybody's other sessions.
    const std::string base = tmux + " -S " + (dir.path("tmux.socket")) + " ";
    std::string start = base;
    start += "new-session -d -x 80 -y 24 -s korven-stream-";
    start += std::to_string(getpid());
    start += " '";
    start += script;
    start += "'";
    // A detached session returns at once, so this status says only that tmux started; korven's own
    // comes through the status file.
    ASSERT_EQ(std::system(start.c_str()), 0);
    // At most 1000 waits of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path("status")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The server is stopped before the assertion so that a run that hangs does not outlive the
    // test. The result is not checked, since tmux may have quit already when its only session
    // ended.
    std::system((base + "kill-server 2>/dev/null").c_str());
    ASSERT_TRUE(std::filesystem::exists(dir.path("status")));
    EXPECT_EQ(text_of(dir.path("status")), "1\n");
    EXPECT_TRUE(text_of(dir.path("errors")).ends_with(c.errors_end)) << text_of(dir.path("errors"));
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.wav")));
  }
}

}  // namespace

}  // namespace converter
