// The FLAC writer: its samples decoded by the flac tool, 16-bit and 8-bit,
// mono and stereo, from a file and a stream; the comments of --tags; what a
// failing write, seek, close or rename leaves (an existing file as it was,
// no temporary file); and the play time within a FLAC stream's 36 bits.
#include "converter/flac_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/temporary_folder.h"

namespace converter {

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::FaultInjectingFiles;
using test_support::FileOperation;
using test_support::kEveryCall;

/// The standard output of a shell command, and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
  // The mode "r" lets the caller read the command's standard output; standard error is left alone,
  // so a command that should be quiet redirects it itself.
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[4096];
  size_t got;
  // The loop ends when fread returns 0, at end of output or on an error. A pipe that could not be
  // opened skips it and yields an empty string.
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    // Appending by count keeps zero bytes, which decoded samples are full of.
    text.append(chunk, got);
  }
  // The value is the wait status from pclose, or -1 if the command never started, so a comparison
  // with 0 holds only for a normal exit with code 0.
  const int ended = pipe != nullptr ? pclose(pipe) : -1;
  if (status != nullptr) *status = ended;
  return text;
}

bool have_flac() {
  // FLAC_PROGRAM counts as found only if it holds a slash, that is, if it is a path. A bare word
  // makes the decoding test skip instead of running a shell command that cannot work.
  return std::string(FLAC_PROGRAM).find('/') != std::string::npos;
}

/// The samples of a FLAC file decoded by the flac tool, as raw bytes:
/// 16-bit signed little-endian, or 8-bit unsigned.
Bytes decoded(const std::string& path, uint16_t bits) {
  // FLAC samples are signed inside the stream. Asking for unsigned 8-bit output brings back the
  // form in which the test passed them in, with silence at 128.
  const std::string sign = bits == 8 ? "unsigned" : "signed";
  const std::string text =
      run("'" + std::string(FLAC_PROGRAM) +
          "' -d -s -c --force-raw-format --endian=little --sign=" + sign + " '" + path + "'");
  return Bytes(text.begin(), text.end());
}

// A buffer is as many frames as the rate, thus one second: at the default 8000, a song of 20000
// frames goes out as 8000, 8000 and 4000. A null tag pointer gives the comments of a run without
// --tags.
FlacPlan plan_of(uint16_t channels, uint16_t bits, uint64_t frames, uint32_t rate = 8000) {
  FlacPlan plan;
  plan.channels = channels;
  plan.bits_per_sample = bits;
  plan.frames_per_second = rate;
  plan.total_frames = frames;
  plan.frames_per_buffer = rate;
  plan.comments = flac_comments(nullptr);
  return plan;
}

/// A song's samples: a slow sawtooth with a little noise in each channel.
std::vector<int16_t> song16(uint64_t frames, uint16_t channels) {
  std::vector<int16_t> samples;
  // The fixed seed makes the song the same in each run, and the generator relies on unsigned
  // wrap-around.
  uint32_t noise = 1;
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint16_t c = 0; c < channels; ++c) {
      // The noise advances once per sample, not per frame, so two channels differ by more than
      // their offset of 5000.
      noise = noise * 1103515245u + 12345u;
      // The sawtooth spans -20000 to 19999 and the noise adds 0 to 63, so the sum peaks at 20062
      // and fits 16 bits. The very first sample is -20000 + 6 = -19994.
      samples.push_back(
          static_cast<int16_t>(static_cast<int32_t>((n * 37 + uint64_t{c} * 5000) % 40000) - 20000 +
                               static_cast<int32_t>((noise >> 16) & 63)));
    }
  }
  return samples;
}

/// Writes `samples` in buffers of a second; the result of the last step.
OutputResult write_flac(platform::FileSystem& files, const std::string& path, const FlacPlan& plan,
                        const std::vector<int16_t>& wide, const std::vector<uint8_t>& narrow) {
  // The plan's bits_per_sample picks which of the two vectors is written; the other is ignored, so
  // callers may pass it empty.
  FlacWriter writer;
  OutputResult result = flac_create(writer, files, path, {}, plan);
  if (result != OutputResult::kOk) return result;
  // The step counts samples, not frames, so a buffer always ends on a whole frame: 8000 frames of
  // stereo are 16000 samples.
  const size_t step = size_t{plan.frames_per_buffer} * plan.channels;
  const size_t total = plan.bits_per_sample == 16 ? wide.size() : narrow.size();
  // With no samples the loop body never runs, and the file is made by create and finish alone.
  for (size_t at = 0; at < total; at += step) {
    const size_t count = std::min(step, total - at);
    result = plan.bits_per_sample == 16
                 ? flac_append(writer, std::span<const int16_t>(wide).subspan(at, count))
                 : flac_append(writer, std::span<const uint8_t>(narrow).subspan(at, count));
    // A failed append returns without flac_finish or flac_abandon. The callers' checks for
    // leftover temporary files therefore also cover a writer that is simply dropped after an
    // error.
    if (result != OutputResult::kOk) return result;
  }
  return flac_finish(writer);
}

Bytes little_endian(const std::vector<int16_t>& samples) {
  Bytes bytes;
  for (const int16_t s : samples) {
    // Going through uint16_t takes the two's complement bits, low byte first: -2 is 0xFFFE and
    // gives FE, FF.
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

TEST(FlacWriter, TheFlacToolDecodesTheSamplesOfFilesAndStreams) {
  if (!have_flac()) GTEST_SKIP() << "flac (Debian package flac) not found";
  struct Case {
    const char* what;
    uint16_t channels;
    uint16_t bits;
    uint64_t frames;
    bool stream;
  };
  const Case cases[] = {
      {"16-bit mono, two and a half buffers", 1, 16, 20000, false},
      {"16-bit stereo", 2, 16, 16000, false},
      {"8-bit mono", 1, 8, 12001, false},
      {"8-bit stereo", 2, 8, 8000, false},
      {"16-bit stereo through a FIFO", 2, 16, 16000, true},
      {"8-bit mono through a FIFO", 1, 8, 9000, true},
      {"no samples at all", 1, 16, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TemporaryFolder folder;
    const std::vector<int16_t> wide = song16(c.frames, c.channels);
    std::vector<uint8_t> narrow;
    narrow.reserve(wide.size());
    // The high byte, moved from signed to unsigned: -20000 >> 8 is -79 and gives 49, 20062 >> 8 is
    // 78 and gives 206.
    for (const int16_t s : wide) narrow.push_back(static_cast<uint8_t>((s >> 8) + 128));
    const FlacPlan plan = plan_of(c.channels, c.bits, c.frames);
    platform::FileSystem files;
    const std::string path = folder.path("out.flac");
    if (!c.stream) {
      ASSERT_EQ(write_flac(files, path, plan, wide, narrow), OutputResult::kOk);
    } else {
      // The FIFO's reader keeps the stream; it is decoded afterwards.
      ASSERT_EQ(::mkfifo(folder.path("pipe.flac").c_str(), 0644), 0);
      Bytes received;
      // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs
      // its own thread, started before the writer.
      std::thread reader([&] {
        const int fd = ::open(folder.path("pipe.flac").c_str(), O_RDONLY);
        uint8_t part[4096];
        ssize_t got;
        // read returns 0 once the writing end is closed, so the thread ends only after the writer
        // has let go of the FIFO.
        while ((got = ::read(fd, part, sizeof part)) > 0) {
          received.insert(received.end(), part, part + got);
        }
        ::close(fd);
      });
      ASSERT_EQ(write_flac(files, folder.path("pipe.flac"), plan, wide, narrow), OutputResult::kOk);
      // The join must come before `received` is used, as the thread appends to it until then.
      reader.join();
      folder.write("out.flac", received);
    }
    EXPECT_EQ(decoded(path, c.bits), c.bits == 16 ? little_endian(wide) : narrow);
    // STREAMINFO follows "fLaC" and its 4-byte block header: its sample
    // count is the 36 bits from the low half of its byte 13, its MD5 digest
    // the 16 bytes after them. A stream states the count from the start
    // and leaves the digest unset; a file has it.
    const Bytes file = folder.read("out.flac");
    // The marker, the block header and the 34 bytes of STREAMINFO make 42, so the fixed offsets
    // below stay inside the file.
    ASSERT_GT(file.size(), 42u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "fLaC");
    // Byte 13 of STREAMINFO is byte 21 of the file; its high half belongs to the sample size. For
    // 20000 frames the five bytes end in 4E 20.
    uint64_t total = file[21] & 0x0Fu;
    for (size_t i = 22; i < 26; ++i) total = total << 8 | file[i];
    EXPECT_EQ(total, c.frames);
    const bool digest_set =
        std::any_of(file.begin() + 26, file.begin() + 42, [](uint8_t byte) { return byte != 0; });
    // The song without samples must have a digest too, since the MD5 of no data is not all zeros.
    EXPECT_EQ(digest_set, !c.stream);
    int status = 0;
    run("'" + std::string(FLAC_PROGRAM) + "' -t -s '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << "flac -t finds the file sound";
    // The exact list of names also shows that no temporary file stayed behind.
    EXPECT_EQ(folder.names(), (c.stream ? std::vector<std::string>{"out.flac", "pipe.flac"}
                                        : std::vector<std::string>{"out.flac"}));
  }
}

TEST(FlacWriter, CommentsOfTheTags) {
  struct Case {
    const char* what;
    std::optional<SongTags> tags;
    std::vector<std::string> comments;
  };
  const std::string encoder = "ENCODER=KORVEN 1.03 Synthetic waveform generator, free to use";
  const Case cases[] = {
      {"no --tags: the encoder alone", std::nullopt, {encoder}},
      {"one song",
       song_tags("Delta", "Rob Hubbard", "1987 Thalamus", 1, 1),
       {encoder, "TITLE=Delta", "ARTIST=Rob Hubbard", "DATE=1987", "COPYRIGHT=1987 Thalamus"}},
      {"song 3 of 11",
       song_tags("Commando", "Rob Hubbard", "1985 Elite", 3, 11),
       {encoder, "TITLE=Commando (3/11)", "ARTIST=Rob Hubbard", "DATE=1985", "COPYRIGHT=1985 Elite",
        "TRACKNUMBER=3", "TRACKTOTAL=11"}},
      {"empty texts and no year left out",
       song_tags("", "", "19?? Unknown", 1, 1),
       {encoder, "COPYRIGHT=19?? Unknown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer refers into `cases`, which outlives the call; null stands for a run without
    // --tags.
    EXPECT_EQ(flac_comments(c.tags ? &*c.tags : nullptr), c.comments);
  }
}

TEST(FlacWriter, AFailureLeavesAnExistingFileAndNoTemporary) {
  struct Case {
    const char* what;
    test_support::Fault fault;
    OutputResult result;
  };
  const Case cases[] = {
      {"the first write (the marker)",
       {.operation = FileOperation::kWrite, .nth = 1},
       OutputResult::kWriteFailed},
      {"a frame's write",
       {.operation = FileOperation::kWrite, .nth = 9},
       OutputResult::kWriteFailed},
      {"a short frame write",
       {.operation = FileOperation::kWrite, .nth = 9, .effect = test_support::FaultEffect::kShort},
       OutputResult::kWriteFailed},
      {"the seek back to the metadata",
       {.operation = FileOperation::kSeek, .times = kEveryCall},
       OutputResult::kWriteFailed},
      {"close",
       {.operation = FileOperation::kClose, .times = kEveryCall},
       OutputResult::kCloseFailed},
      {"rename",
       {.operation = FileOperation::kRename, .times = kEveryCall},
       OutputResult::kCloseFailed},
      {"the temporary file",
       {.operation = FileOperation::kCreateTemporary},
       OutputResult::kOpenFailed},
  };
  // 40000 frames are five buffers, enough for writes of frames to follow those of the metadata.
  const FlacPlan plan = plan_of(1, 16, 40000);
  const std::vector<int16_t> wide = song16(40000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TemporaryFolder folder;
    folder.write("out.flac", std::string("old contents"));
    // A new object for each case starts the count of calls afresh, which `nth` depends on.
    FaultInjectingFiles files;
    files.add_fault(c.fault);
    EXPECT_EQ(write_flac(files, folder.path("out.flac"), plan, wide, {}), c.result);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.flac"});
    const Bytes kept = folder.read("out.flac");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
    // The list of registered temporary files is shared by the process, so an entry left by one
    // case would show up in the next.
    EXPECT_TRUE(platform::registered_temporary_files().empty());
  }
}

TEST(FlacWriter, StreamsMustGetTheirFramesAndDevFullFails) {
  struct stat st {};
  if (::stat("/dev/null", &st) != 0 || ::stat("/dev/full", &st) != 0) {
    GTEST_SKIP() << "no /dev/null or /dev/full";
  }
  platform::FileSystem files;
  const FlacPlan plan = plan_of(1, 16, 8000);
  const std::vector<int16_t> wide = song16(8000, 1);
  EXPECT_EQ(write_flac(files, "/dev/null", plan, wide, {}), OutputResult::kOk);
  // Fewer frames than the stream stated, and more than it holds.
  const std::vector<int16_t> short_song(wide.begin(), wide.end() - 1);
  EXPECT_EQ(write_flac(files, "/dev/null", plan, short_song, {}), OutputResult::kWriteFailed);
  const std::vector<int16_t> long_song = song16(8001, 1);
  // 8001 frames arrive as appends of 8000 and 1, so the surplus comes in a call of its own.
  EXPECT_EQ(write_flac(files, "/dev/null", plan, long_song, {}), OutputResult::kWriteFailed);
  EXPECT_EQ(write_flac(files, "/dev/full", plan, wide, {}), OutputResult::kWriteFailed);
  // Samples after the end, and a writer never created.
  FlacWriter writer;
  // A default-constructed writer must report failure from append and finish.
  EXPECT_EQ(flac_append(writer, std::span<const int16_t>(wide)), OutputResult::kWriteFailed);
  EXPECT_EQ(flac_finish(writer), OutputResult::kWriteFailed);
  // Abandoning has no result to check: the test only needs both calls to return, on a writer never
  // created and then once more.
  flac_abandon(writer);
  flac_abandon(writer);
}

TEST(FlacWriter, PlayTimeWithinTheStreamsThirtySixBits) {
  struct Case {
    const char* what;
    uint32_t rate;
    std::optional<uint64_t> milliseconds;
    uint16_t seconds;
    // Empty if the play time fits; otherwise the whole seconds it is cut to. At 192000 Hz, 357913
    // seconds are 68719296000 frames and fit, one second more makes 68719488000 and does not.
    std::optional<uint32_t> reduced;
  };
  // 2^36 - 1 = 68719476735 frames: 357913 whole seconds at 192000 Hz,
  // 8589934 at 8000 Hz.
  const Case cases[] = {
      {"65535 seconds of -t fit at the highest rate", 192000, std::nullopt, 65535, std::nullopt},
      {"an hour fits", 48000, 3600000, 0, std::nullopt},
      {"357913 seconds fit at 192000 Hz", 192000, 357913000, 0, std::nullopt},
      {"357914 seconds do not", 192000, 357914000, 0, 357913},
      {"a thousand days at 8000 Hz", 8000, uint64_t{86400000} * 1000, 0, 8589934},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings settings;
    settings.precise = true;
    settings.precise_options.output_rate = c.rate;
    settings.sample_bits = 16;
    settings.exact_milliseconds = c.milliseconds;
    settings.play_seconds = c.seconds;
    // The call also changes `settings`, so the check of the milliseconds must follow it.
    EXPECT_EQ(fit_flac_play_time(settings), c.reduced);
    if (c.reduced) {
      // Widened before multiplying: 8589934 x 1000 does not fit in 32 bits.
      EXPECT_EQ(settings.exact_milliseconds, uint64_t{*c.reduced} * 1000);
    }
  }
}

}  // namespace

}  // namespace converter
