// The WAV file: headers byte for byte, the information chunk, the file
// replaced only when finished, failures through the file services, outputs
// that are not regular files, and a check with a real WAV reader.
#include "converter/wav_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal.h"
#include "tests/platform/unprivileged.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/temporary_folder.h"

namespace converter {

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::Fault;
using test_support::FaultEffect;
using test_support::FaultInjectingFiles;
using test_support::FileOperation;
using test_support::kEveryCall;

Bytes ascii(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes header_bytes(const WavHeader& h) {
  return Bytes(h.begin(), h.end());
}

const Bytes kPlaceholder =
    concat({ascii("RIFF"),
            {0, 0, 0, 0},
            ascii("WAVEfmt "),
            {0x10, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0},
            ascii("data"),
            {0, 0, 0, 0}});

TEST(WavHeaders, PlaceholderIsTheFixedTemplate) {
  EXPECT_EQ(header_bytes(placeholder_wav_header()), kPlaceholder);
}

struct HeaderCase {
  uint32_t running_size;
  uint8_t stereo_mode;
  uint16_t frequency;
  Bytes expected;
};

TEST(WavHeaders, FinalHeaderByteForByte) {
  const HeaderCase cases[] = {
      // 4000 Hz mono, D = 4000: RIFF size 4111, data 4000.
      {4119, 0, 4000,
       concat({ascii("RIFF"),
               {0x0F, 0x10, 0, 0},
               ascii("WAVEfmt "),
               {0x10, 0, 0, 0, 1, 0, 1, 0, 0xA0, 0x0F, 0, 0, 0xA0, 0x0F, 0, 0, 1, 0, 8, 0},
               ascii("data"),
               {0xA0, 0x0F, 0, 0}})},
      // 22050 Hz stereo (mode 3), D = 22050: RIFF 22161, 44100 bytes a second, alignment 2.
      {22169, 3, 22050,
       concat({ascii("RIFF"),
               {0x91, 0x56, 0, 0},
               ascii("WAVEfmt "),
               {0x10, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 8, 0},
               ascii("data"),
               {0x22, 0x56, 0, 0}})},
      // Stereo mode 1 is stereo too; an odd D = 4001 at 4001 Hz.
      {4120, 1, 4001,
       concat({ascii("RIFF"),
               {0x10, 0x10, 0, 0},
               ascii("WAVEfmt "),
               {0x10, 0, 0, 0, 1, 0, 2, 0, 0xA1, 0x0F, 0, 0, 0x42, 0x1F, 0, 0, 2, 0, 8, 0},
               ascii("data"),
               {0xA1, 0x0F, 0, 0}})},
      // The largest file: 4 GiB - 1.
      {0xFFFFFFFFu, 0, 44100,
       concat({ascii("RIFF"),
               {0xF7, 0xFF, 0xFF, 0xFF},
               ascii("WAVEfmt "),
               {0x10, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0},
               ascii("data"),
               {0x88, 0xFF, 0xFF, 0xFF}})},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(header_bytes(final_wav_header(
                  c.running_size, static_cast<sid::StereoMode>(c.stereo_mode), c.frequency)),
              c.expected)
        << c.running_size;
  }
}

void expect_info_chunk(const Bytes& chunk) {
  ASSERT_EQ(chunk.size(), 75u);
  EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 20),
            concat({ascii("LIST"), {67, 0, 0, 0}, ascii("INFOISFT"), {55, 0, 0, 0}}));
  for (int i = 20; i < 73; ++i) {
    EXPECT_GE(chunk[i], 0x20) << i;  // printable ASCII
    EXPECT_LE(chunk[i], 0x7E) << i;
  }
  EXPECT_EQ(chunk[73], 0);
  EXPECT_EQ(chunk[74], 0);
}

TEST(WavHeaders, InfoChunkHolds53CharactersAndTwoZeros) {
  const InfoChunk c = info_chunk();
  expect_info_chunk(Bytes(c.begin(), c.end()));
}

TEST(WavFailureMessages, TextsOfTheErrorEnding) {
  EXPECT_EQ(output_failure_message(OutputResult::kOpenFailed), "unable to open output file !\r\n");
  EXPECT_EQ(output_failure_message(OutputResult::kWriteFailed),
            "unable to write to output file !\r\n");
  EXPECT_EQ(output_failure_message(OutputResult::kCloseFailed),
            "unable to close output file !\r\n");
  EXPECT_EQ(output_failure_message(OutputResult::kOk), "");
}

RunSettings settings_for(uint16_t frequency, uint8_t stereo, uint16_t seconds) {
  RunSettings s;
  s.output_frequency = frequency;
  s.stereo_mode = static_cast<sid::StereoMode>(stereo);
  s.play_seconds = seconds;
  return s;
}

struct SizeCase {
  RunSettings settings;
  uint64_t buffers;
  uint64_t file_size;
};

TEST(WavSizes, ExactSizeOfARun) {
  const SizeCase cases[] = {
      {settings_for(22050, 0, 60), 60, 1323119},
      {settings_for(22050, 3, 60), 120, 2646119},
      {settings_for(44100, 0, 60), 60, 2646119},
      {settings_for(4000, 0, 1), 1, 4119},
      {settings_for(4000, 0, 0), 1, 4119},
      {settings_for(22050, 1, 0), 1, 22169},
      // 11025 frames a buffer: the first second is complete after 3 buffers.
      {settings_for(22051, 3, 1), 3, 119 + 3 * 22050},
      {settings_for(22051, 3, 2), 5, 119 + 5 * 22050},
      {settings_for(44100, 3, 65535), 131070, 119 + 131070ull * 44100},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(buffers_for_run(c.settings), c.buffers) << c.settings.output_frequency;
    EXPECT_EQ(wav_file_size(c.settings), c.file_size) << c.settings.output_frequency;
  }
  EXPECT_EQ(bytes_per_buffer(settings_for(22051, 3, 1)), 22050u);
  EXPECT_EQ(bytes_per_buffer(settings_for(22051, 0, 1)), 22051u);
}

TEST(WavSizes, PlayTimeWithinTheSizeLimit) {
  EXPECT_EQ(play_seconds_within_size_limit(settings_for(44100, 3, 65535)), 48695);
  EXPECT_EQ(play_seconds_within_size_limit(settings_for(44100, 3, 48695)), 48695);
  EXPECT_EQ(play_seconds_within_size_limit(settings_for(44100, 3, 100)), 100);
  EXPECT_EQ(play_seconds_within_size_limit(settings_for(44100, 0, 65535)), 65535);
  // The reduced time itself fits and one second more does not.
  const RunSettings odd = settings_for(44099, 1, 65535);
  const uint16_t fitting = play_seconds_within_size_limit(odd);
  EXPECT_LE(wav_file_size(settings_for(44099, 1, fitting)), 0xFFFFFFFFull);
  EXPECT_GT(wav_file_size(settings_for(44099, 1, fitting + 1)), 0xFFFFFFFFull);
}

/// The plan of one second of 4000 Hz mono: 4000 sample bytes.
const WavPlan kOneSecondPlan = designed_wav_plan(settings_for(4000, 0, 1));

/// settings_for with an exact play time.
RunSettings exact_settings(uint16_t frequency, uint8_t stereo, uint64_t milliseconds) {
  RunSettings settings = settings_for(frequency, stereo, 60);
  settings.exact_milliseconds = milliseconds;
  return settings;
}

TEST(WavSizes, AnExactPlayTimeIsItsFramesRoundedToTheNearest) {
  struct Case {
    RunSettings settings;
    uint64_t frames;
  };
  const Case cases[] = {
      {exact_settings(22050, 0, 1500), 33075},
      {exact_settings(44100, 3, 1250), 55125},  // frames, not bytes, in stereo too
      {exact_settings(4001, 3, 1000), 4001},    // whole buffers would be 3 x 2000
      {exact_settings(4001, 0, 999), 3997},     // 3996.999
      {exact_settings(44100, 0, 1), 44},        // 44.1
      {exact_settings(4050, 0, 10), 41},        // 40.5: a half rounds up
      {exact_settings(4050, 0, 9), 36},         // 36.45
      {exact_settings(22050, 0, 0), 0},
      {settings_for(22051, 3, 1), uint64_t{3} * 11025},  // without: whole buffers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.output_frequency);
    EXPECT_EQ(song_frames(c.settings), c.frames);
  }
}

/// The largest whole number of seconds whose file fits, counted second by
/// second: 44 header bytes, the samples, a pad byte after odd samples when
/// `pad`, and `trailing` bytes.
uint64_t largest_exact_seconds(uint64_t frequency, uint64_t frame_bytes, uint64_t trailing,
                               bool pad) {
  uint64_t seconds = 0;
  while (true) {
    const uint64_t data = (seconds + 1) * frequency * frame_bytes;
    if (44 + data + (pad ? data % 2 : 0) + trailing > 0xFFFFFFFFull) return seconds;
    ++seconds;
  }
}

TEST(WavSizes, FitPlayTimeReducesToWholeSecondsThatFit) {
  struct Case {
    const char* name;
    RunSettings settings;
    uint64_t trailing;
    OddDataPad pad;
    std::optional<uint32_t> reduced;
  };
  const Case cases[] = {
      {"designed, fits", settings_for(44100, 3, 48695), 75, OddDataPad::kOmitted, std::nullopt},
      {"designed, one second over", settings_for(44100, 3, 48696), 75, OddDataPad::kOmitted, 48695},
      // 24 hours of 44100 Hz stereo; 2^32 - 1 - 119 = 4294967176 bytes hold
      // 48695 seconds of 88200 bytes.
      {"exact, a day", exact_settings(44100, 3, 86'400'000), 75, OddDataPad::kOmitted, 48695},
      {"exact, the longest time there is", exact_settings(4000, 0, UINT64_MAX), 75,
       OddDataPad::kOmitted, static_cast<uint32_t>(largest_exact_seconds(4000, 1, 75, false))},
      {"exact, just fits", exact_settings(32768, 3, 65535'000), 75, OddDataPad::kOmitted,
       std::nullopt},
      // A larger trailing chunk costs the last second: 65536 bytes a second.
      {"exact, a long tag chunk", exact_settings(32768, 3, 65535'000), 70000, OddDataPad::kWritten,
       static_cast<uint32_t>(largest_exact_seconds(32768, 2, 70000, true))},
      {"exact, odd mono with pad", exact_settings(44099, 0, 200'000'000), 300, OddDataPad::kWritten,
       static_cast<uint32_t>(largest_exact_seconds(44099, 1, 300, true))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings = c.settings;
    EXPECT_EQ(fit_play_time(settings, c.trailing, c.pad), c.reduced);
    if (!c.reduced) continue;
    if (settings.exact_milliseconds) {
      EXPECT_EQ(*settings.exact_milliseconds, uint64_t{*c.reduced} * 1000);
    } else {
      EXPECT_EQ(settings.play_seconds, *c.reduced);
    }
  }
  EXPECT_EQ(largest_exact_seconds(32768, 2, 70000, true), 65534u);
}

/// A fresh directory for each test, removed afterwards; umask 022.
class WavFileTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override {
    ::umask(old_umask_);
    for (int slot = 0; slot < platform::kTemporaryFileSlots; ++slot) {
      platform::forget_temporary_file(slot);
    }
  }
  std::string path(const std::string& name) const { return folder_.path(name); }
  std::vector<std::string> entries() const { return folder_.names(); }
  static Bytes read_file(const std::string& p) { return test_support::read_file(p); }
  static void write_file(const std::string& p, const std::string& text, mode_t mode) {
    test_support::write_file(p, text);
    ::chmod(p.c_str(), mode);
  }
  static uint32_t mode_of(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  /// A whole run: create, `buffers` buffers of a counting pattern, finish.
  static OutputResult write_run(platform::FileSystem& files, const std::string& output,
                                const RunSettings& s, int buffers, Bytes* samples = nullptr) {
    WavWriter writer;
    WavPlan plan = designed_wav_plan(s);
    plan.data_size = uint64_t{bytes_per_buffer(s)} * static_cast<uint64_t>(buffers);
    OutputResult r = wav_create(writer, files, output, {}, plan);
    if (r != OutputResult::kOk) return r;
    const uint32_t count = bytes_per_buffer(s);
    Bytes buffer(count);
    for (int b = 0; b < buffers; ++b) {
      for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(b * 7 + i);
      if (samples) samples->insert(samples->end(), buffer.begin(), buffer.end());
      r = wav_append(writer, buffer.data(), count);
      if (r != OutputResult::kOk) return r;
    }
    return wav_finish(writer);
  }

  test_support::TemporaryFolder folder_;
  mode_t old_umask_ = 0;
};

struct FileCase {
  RunSettings settings;
  int buffers;
};

TEST_F(WavFileTest, WholeFileHeaderSamplesAndInfoChunk) {
  const FileCase cases[] = {
      {settings_for(4000, 0, 1), 1},   // D = 4000
      {settings_for(4001, 0, 1), 1},   // odd D
      {settings_for(8000, 3, 1), 2},   // stereo, two half-second buffers
      {settings_for(22051, 1, 1), 3},  // odd frequency in stereo: whole frames only
  };
  for (const FileCase& c : cases) {
    platform::FileSystem files;
    const std::string out = path("out.wav");
    Bytes samples;
    ASSERT_EQ(write_run(files, out, c.settings, c.buffers, &samples), OutputResult::kOk);
    const Bytes file = read_file(out);
    const uint32_t d = static_cast<uint32_t>(samples.size());
    ASSERT_EQ(file.size(), d + 119u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 44),
              header_bytes(
                  final_wav_header(d + 119, c.settings.stereo_mode, c.settings.output_frequency)));
    // Spot checks of the header independent of final_wav_header.
    EXPECT_EQ(file[22], c.settings.stereo_mode != sid::StereoMode::kMono ? 2 : 1);
    EXPECT_EQ(file[40] | file[41] << 8 | file[42] << 16 | uint32_t{file[43]} << 24, d);
    EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 44 + d), samples);
    expect_info_chunk(Bytes(file.end() - 75, file.end()));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});  // no temporary left
    EXPECT_EQ(mode_of(out), 0644u);                             // 0666 less umask 022
    ::unlink(out.c_str());
  }
}

TEST_F(WavFileTest, LongestFileNamesTakeTheirFile) {
  // Names up to the file system's limit of 255 bytes are valid outputs; the
  // temporary file beside them must not need a longer name than they do.
  for (const size_t length : {size_t{241}, size_t{242}, size_t{255}}) {
    const std::string name = std::string(length - 4, 'x') + ".wav";
    platform::FileSystem files;
    ASSERT_EQ(write_run(files, path(name), settings_for(4000, 0, 1), 1), OutputResult::kOk)
        << length;
    EXPECT_EQ(read_file(path(name)).size(), 4119u) << length;
    EXPECT_EQ(entries(), std::vector<std::string>{name}) << length;
    ::unlink(path(name).c_str());
  }
}

TEST_F(WavFileTest, NamesBeyondTheNameLimitAreRefusedAtTheStart) {
  // The temporary file's name is cut to fit, so only the rename at the end
  // would fail; the writer refuses at once instead.
  platform::FileSystem files;
  ASSERT_EQ(files.name_limit(folder_.path()), 255u) << "a file system with 255-byte names";
  const std::string too_long = std::string(252, 'x') + ".wav";  // 256 bytes
  WavWriter writer;
  EXPECT_EQ(wav_create(writer, files, path(too_long), {}, kOneSecondPlan),
            OutputResult::kOpenFailed);
  // Also as the target of a link to no file yet.
  ASSERT_EQ(::symlink(too_long.c_str(), path("link.wav").c_str()), 0);
  EXPECT_EQ(wav_create(writer, files, path("link.wav"), {}, kOneSecondPlan),
            OutputResult::kOpenFailed);
  EXPECT_EQ(entries(), std::vector<std::string>{"link.wav"});
  EXPECT_TRUE(platform::registered_temporary_files().empty());
}

TEST_F(WavFileTest, AStickyDirectoryThatWouldRefuseTheRenameIsRefusedAtTheStart) {
  // As in /tmp: an ordinary user may write someone else's 0666 file there,
  // but may not rename another file over it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 01777), 0);
  write_file(path("theirs.wav"), "theirs", 0666);
  ASSERT_EQ(::chown(path("theirs.wav").c_str(), 1234, 1234), 0);
  write_file(path("mine.wav"), "mine", 0644);
  ASSERT_EQ(::chown(path("mine.wav").c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  const RunSettings s = settings_for(4000, 0, 1);
  const int status = unprivileged::run([this, &s] {
    platform::FileSystem files;
    if (files.may_replace(path("theirs.wav"))) return 1;
    WavWriter writer;
    if (wav_create(writer, files, path("theirs.wav"), {}, kOneSecondPlan) !=
        OutputResult::kOpenFailed)
      return 2;
    if (write_run(files, path("mine.wav"), s, 1) != OutputResult::kOk) return 3;
    return 0;
  });
  if (status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(path("theirs.wav")), ascii("theirs"));
  EXPECT_EQ(read_file(path("mine.wav")).size(), 4119u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"mine.wav", "theirs.wav"}));
  // The privileged may replace any file there.
  platform::FileSystem files;
  EXPECT_EQ(write_run(files, path("theirs.wav"), s, 1), OutputResult::kOk);
}

TEST_F(WavFileTest, AFileThisUserMayNotWriteIsRefusedAtTheStart) {
  // As an ordinary user in a folder of one's own: a write-protected file
  // of one's own, and a file of root's that the user cannot write, stay
  // as they are instead of being replaced by a file of the user's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  ASSERT_EQ(::chown(folder_.path().c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  write_file(path("mine.wav"), "mine", 0444);
  ASSERT_EQ(::chown(path("mine.wav").c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  write_file(path("roots.wav"), "root's", 0644);
  const int status = unprivileged::run([this] {
    platform::FileSystem files;
    int wrong = 0;
    for (const char* name : {"mine.wav", "roots.wav"}) {
      WavWriter writer;
      if (wav_create(writer, files, path(name), {}, kOneSecondPlan) != OutputResult::kOpenFailed)
        wrong = 1;
      wav_abandon(writer);
    }
    return wrong;
  });
  if (status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(path("mine.wav")), ascii("mine"));
  EXPECT_EQ(read_file(path("roots.wav")), ascii("root's"));
  struct stat st {};
  ASSERT_EQ(::stat(path("roots.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"mine.wav", "roots.wav"}));
}

TEST_F(WavFileTest, AReplacedFileKeepsItsOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  const RunSettings s = settings_for(4000, 0, 1);
  // Root replaces another user's file: owner, group and bits stay, so its
  // owner can still read it.
  write_file(path("theirs.wav"), "theirs", 0640);
  ASSERT_EQ(::chown(path("theirs.wav").c_str(), 1234, 5678), 0);
  platform::FileSystem files;
  ASSERT_EQ(write_run(files, path("theirs.wav"), s, 1), OutputResult::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(path("theirs.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 4119);

  // An ordinary user may not give a file a group of which it is no member:
  // the refused change is ignored and the file replaced all the same.
  ASSERT_EQ(::chown(folder_.path().c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  write_file(path("shared.wav"), "shared", 0664);
  ASSERT_EQ(::chown(path("shared.wav").c_str(), unprivileged::kUser, 0), 0);
  const int status = unprivileged::run([this, &s] {
    platform::FileSystem own_files;
    return write_run(own_files, path("shared.wav"), s, 1) == OutputResult::kOk ? 0 : 1;
  });
  if (status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(status, 0);
  ASSERT_EQ(::stat(path("shared.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, unprivileged::kUser);
  EXPECT_EQ(st.st_gid, unprivileged::kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_size, 4119);
}

TEST_F(WavFileTest, PlaceholderStandsUntilFinishedAndTemporaryIsRegistered) {
  platform::FileSystem files;
  const std::string out = path("out.wav");
  write_file(out, "old contents", 0640);
  WavWriter writer;
  ASSERT_EQ(wav_create(writer, files, out, {}, kOneSecondPlan), OutputResult::kOk);
  EXPECT_EQ(writer.running_size, 119u);
  ASSERT_FALSE(writer.output.temporary_name.empty());
  EXPECT_EQ(platform::registered_temporary_files(),
            std::vector<std::string>{writer.output.temporary_name});
  EXPECT_EQ(read_file(writer.output.temporary_name), kPlaceholder);
  const Bytes buffer(4000, 0x80);
  ASSERT_EQ(wav_append(writer, buffer.data(), 4000), OutputResult::kOk);
  EXPECT_EQ(writer.running_size, 4119u);
  // Until finished, the old file is untouched.
  EXPECT_EQ(read_file(out), ascii("old contents"));
  ASSERT_EQ(wav_finish(writer), OutputResult::kOk);
  EXPECT_TRUE(platform::registered_temporary_files().empty());
  EXPECT_EQ(read_file(out).size(), 4119u);
  EXPECT_EQ(mode_of(out), 0640u);  // an existing file keeps its bits
  EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});
}

struct FailureCase {
  const char* what;
  Fault fault;  // writes: 1 placeholder, 2 and 3 buffers, 4 info chunk, 5 final header
  OutputResult result;
};

TEST_F(WavFileTest, FailureLeavesAnExistingFileAndNoTemporary) {
  const FailureCase cases[] = {
      {"placeholder write",
       {.operation = FileOperation::kWrite, .nth = 1},
       OutputResult::kWriteFailed},
      {"first buffer write",
       {.operation = FileOperation::kWrite, .nth = 2},
       OutputResult::kWriteFailed},
      {"short buffer write",
       {.operation = FileOperation::kWrite, .nth = 3, .effect = FaultEffect::kShort},
       OutputResult::kWriteFailed},
      {"info chunk write",
       {.operation = FileOperation::kWrite, .nth = 4},
       OutputResult::kWriteFailed},
      {"final header write",
       {.operation = FileOperation::kWrite, .nth = 5, .effect = FaultEffect::kShort},
       OutputResult::kWriteFailed},
      {"seek to the header",
       {.operation = FileOperation::kSeek, .times = kEveryCall},
       OutputResult::kWriteFailed},
      {"close",
       {.operation = FileOperation::kClose, .times = kEveryCall},
       OutputResult::kCloseFailed},
      {"rename",
       {.operation = FileOperation::kRename, .times = kEveryCall},
       OutputResult::kCloseFailed},
  };
  for (bool existing : {true, false}) {
    for (const FailureCase& c : cases) {
      const std::string out = path("out.wav");
      if (existing) write_file(out, "old contents", 0600);
      FaultInjectingFiles files;
      files.add_fault(c.fault);
      EXPECT_EQ(write_run(files, out, settings_for(4000, 3, 1), 2), c.result) << c.what;
      EXPECT_TRUE(platform::registered_temporary_files().empty()) << c.what;
      if (existing) {
        EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"}) << c.what;
        EXPECT_EQ(read_file(out), ascii("old contents")) << c.what;
        EXPECT_EQ(mode_of(out), 0600u) << c.what;
        ::unlink(out.c_str());
      } else {
        EXPECT_EQ(entries(), std::vector<std::string>{}) << c.what;
      }
    }
  }
}

/// The real file services, with a SIGTERM arriving during the rename (as
/// from `kill` while the system call runs); the rename itself succeeds or
/// fails as told.
class SignalDuringRename : public platform::FileSystem {
 public:
  bool rename_succeeds = true;
  bool rename(const std::string& from, const std::string& to) override {
    const bool renamed = rename_succeeds && platform::FileSystem::rename(from, to);
    ::raise(SIGTERM);
    return renamed;
  }
};

TEST_F(WavFileTest, ASignalDuringTheRenameFindsTheFileFinished) {
  // The file is complete and in place: the run goes on and reports it
  // (status 0 of the child here) instead of ending with 143.
  write_file(path("out.wav"), "old contents", 0644);
  const RunSettings s = settings_for(4000, 0, 1);
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        SignalDuringRename files;
        const OutputResult result = write_run(files, path("out.wav"), s, 1);
        std::_Exit(
            result == OutputResult::kOk && platform::registered_temporary_files().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path("out.wav")).size(), 4119u);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});

  // A rename that fails leaves the run working: the signal ends it once
  // the temporary file is removed, and the old file stays.
  write_file(path("out.wav"), "old contents", 0644);
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        SignalDuringRename files;
        files.rename_succeeds = false;
        write_run(files, path("out.wav"), s, 1);
        std::_Exit(0);  // not reached
      },
      ::testing::ExitedWithCode(143), "");
  EXPECT_EQ(read_file(path("out.wav")), ascii("old contents"));
  EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});
}

TEST_F(WavFileTest, AbandonRemovesTheTemporaryAndIsSafeTwice) {
  platform::FileSystem files;
  const std::string out = path("out.wav");
  WavWriter writer;
  wav_abandon(writer);  // nothing created yet
  ASSERT_EQ(wav_create(writer, files, out, {}, kOneSecondPlan), OutputResult::kOk);
  wav_abandon(writer);
  wav_abandon(writer);
  EXPECT_EQ(entries(), std::vector<std::string>{});
  EXPECT_TRUE(platform::registered_temporary_files().empty());
  const Bytes buffer(10, 0);
  EXPECT_EQ(wav_append(writer, buffer.data(), 10), OutputResult::kWriteFailed);
}

TEST_F(WavFileTest, AppendThatWouldPassFourGigabytesFails) {
  platform::FileSystem files;
  WavWriter writer;
  ASSERT_EQ(wav_create(writer, files, path("out.wav"), {}, kOneSecondPlan), OutputResult::kOk);
  writer.running_size = 0xFFFFFFFFu - 5;
  const Bytes buffer(6, 0);
  EXPECT_EQ(wav_append(writer, buffer.data(), 6), OutputResult::kWriteFailed);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(WavFileTest, OutputThatIsAnInputIsRefused) {
  platform::FileSystem files;
  const std::string tune = path("a.sid");
  write_file(tune, "tune data", 0644);
  ASSERT_EQ(::symlink(tune.c_str(), path("link.wav").c_str()), 0);
  platform::FileInfo info;
  ASSERT_TRUE(files.file_info(tune, info));
  for (const std::string& out : {tune, path("link.wav")}) {
    WavWriter writer;
    EXPECT_EQ(wav_create(writer, files, out, {platform::FileInfo{}, info}, kOneSecondPlan),
              OutputResult::kOpenFailed)
        << out;
  }
  EXPECT_EQ(read_file(tune), ascii("tune data"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.sid", "link.wav"}));
}

TEST(WavCreate, EmptyOutputNameIsRefusedAtOnce) {
  // `korven t.sid ""`: no file can ever get that name, so the run must not
  // convert the whole tune first and only fail when renaming at the end.
  platform::FileSystem files;
  WavWriter writer;
  EXPECT_EQ(wav_create(writer, files, "", {}, kOneSecondPlan), OutputResult::kOpenFailed);
  EXPECT_TRUE(writer.output.temporary_name.empty());
  wav_abandon(writer);  // removes whatever a faulty create left
}

TEST_F(WavFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  platform::FileSystem files;
  write_file(path("target.wav"), "old", 0604);
  ASSERT_EQ(::symlink("target.wav", path("link.wav").c_str()), 0);
  ASSERT_EQ(write_run(files, path("link.wav"), settings_for(4000, 0, 1), 1), OutputResult::kOk);
  struct stat st {};
  ASSERT_EQ(::lstat(path("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(path("target.wav")).size(), 4119u);
  EXPECT_EQ(mode_of(path("target.wav")), 0604u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.wav", "target.wav"}));
}

TEST_F(WavFileTest, SymbolicLinkToNoFileYetStaysAndGetsItsTarget) {
  // link.wav -> step.wav -> target.wav, which does not exist: the chain
  // stays and the file is made under the last name.
  platform::FileSystem files;
  ASSERT_EQ(::symlink("step.wav", path("link.wav").c_str()), 0);
  ASSERT_EQ(::symlink(path("target.wav").c_str(), path("step.wav").c_str()), 0);
  ASSERT_EQ(write_run(files, path("link.wav"), settings_for(4000, 0, 1), 1), OutputResult::kOk);
  struct stat st {};
  ASSERT_EQ(::lstat(path("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(path("step.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(path("target.wav")).size(), 4119u);
  EXPECT_EQ(mode_of(path("target.wav")), 0644u);  // a new file: 0666 less umask 022
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.wav", "step.wav", "target.wav"}));
}

TEST_F(WavFileTest, LinkChainsThatDoNotEndAreRefusedAndStay) {
  // self.wav -> self.wav; a.wav -> b.wav -> a.wav; via.wav -> a.wav.
  platform::FileSystem files;
  ASSERT_EQ(::symlink("self.wav", path("self.wav").c_str()), 0);
  ASSERT_EQ(::symlink("b.wav", path("a.wav").c_str()), 0);
  ASSERT_EQ(::symlink(path("a.wav").c_str(), path("b.wav").c_str()), 0);
  ASSERT_EQ(::symlink("a.wav", path("via.wav").c_str()), 0);
  for (const char* name : {"self.wav", "a.wav", "b.wav", "via.wav"}) {
    WavWriter writer;
    EXPECT_EQ(wav_create(writer, files, path(name), {}, kOneSecondPlan), OutputResult::kOpenFailed)
        << name;
    EXPECT_TRUE(writer.output.temporary_name.empty()) << name;
  }
  char target[64] = {};
  ASSERT_GT(::readlink(path("self.wav").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "self.wav");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.wav", "b.wav", "self.wav", "via.wav"}));
  for (const char* name : {"self.wav", "a.wav", "b.wav", "via.wav"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is still a link";
  }
  EXPECT_TRUE(platform::registered_temporary_files().empty());
}

TEST_F(WavFileTest, TaggedFilesAndStreamsHoldTheChunkBeforeTheSamples) {
  // 8-bit mono at 4001 Hz, 3 sample bytes: RIFF and fmt (36), the 12-byte
  // chunk, the data chunk (8 + 3) and the pad byte: 60 bytes, RIFF size 52.
  const Bytes chunk = concat({ascii("LIST"), {4, 0, 0, 0}, ascii("INFO")});
  const Bytes samples = {0x10, 0x20, 0x30};
  const Bytes expected =
      concat({ascii("RIFF"),
              {52, 0, 0, 0},
              ascii("WAVEfmt "),
              {0x10, 0, 0, 0, 1, 0, 1, 0, 0xA1, 0x0F, 0, 0, 0xA1, 0x0F, 0, 0, 1, 0, 8, 0},
              chunk,
              ascii("data"),
              {3, 0, 0, 0},
              samples,
              {0}});
  WavPlan plan = tagged_wav_plan(settings_for(4001, 0, 1), chunk);
  plan.data_size = samples.size();
  platform::FileSystem files;
  const auto write = [&](const std::string& name) {
    WavWriter writer;
    ASSERT_EQ(wav_create(writer, files, name, {}, plan), OutputResult::kOk);
    EXPECT_EQ(writer.running_size, 56u);  // the header and the chunk
    ASSERT_EQ(wav_append(writer, samples.data(), 3), OutputResult::kOk);
    ASSERT_EQ(wav_finish(writer), OutputResult::kOk);
  };
  write(path("tagged.wav"));
  EXPECT_EQ(read_file(path("tagged.wav")), expected);

  // A stream gets the same bytes front to back, the final sizes first.
  ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
  Bytes received;
  std::thread reader([&] {
    const int fd = ::open(path("pipe.wav").c_str(), O_RDONLY);
    uint8_t part[256];
    ssize_t got;
    while ((got = ::read(fd, part, sizeof part)) > 0)
      received.insert(received.end(), part, part + got);
    ::close(fd);
  });
  write(path("pipe.wav"));
  reader.join();
  EXPECT_EQ(received, expected);
}

TEST_F(WavFileTest, ADirectoryIsRefusedAndAFifoGetsAStreamWithTheFinalSizesFirst) {
  platform::FileSystem files;
  ASSERT_EQ(::mkdir(path("dir.wav").c_str(), 0755), 0);
  WavWriter writer;
  EXPECT_EQ(wav_create(writer, files, path("dir.wav"), {}, kOneSecondPlan),
            OutputResult::kOpenFailed);
  ::rmdir(path("dir.wav").c_str());

  // A reader takes the FIFO's bytes as they come; the writer's open waits
  // for it. The stream is the whole file: the final header at once, the
  // samples, the information chunk, and no temporary file anywhere.
  ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
  Bytes received;
  std::thread reader([&] {
    const int fd = ::open(path("pipe.wav").c_str(), O_RDONLY);
    uint8_t chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
      received.insert(received.end(), chunk, chunk + got);
    ::close(fd);
  });
  ASSERT_EQ(wav_create(writer, files, path("pipe.wav"), {}, kOneSecondPlan), OutputResult::kOk);
  EXPECT_TRUE(writer.output.streaming);
  EXPECT_TRUE(writer.output.temporary_name.empty());
  const Bytes samples(4000, 0x81);
  ASSERT_EQ(wav_append(writer, samples.data(), 4000), OutputResult::kOk);
  ASSERT_EQ(wav_finish(writer), OutputResult::kOk);
  reader.join();
  ASSERT_EQ(received.size(), 4119u);
  EXPECT_EQ(Bytes(received.begin(), received.begin() + 44),
            header_bytes(final_wav_header(4119, sid::StereoMode::kMono, 4000)));
  EXPECT_EQ(Bytes(received.begin() + 44, received.end() - 75), samples);
  expect_info_chunk(Bytes(received.end() - 75, received.end()));
  EXPECT_EQ(entries(), std::vector<std::string>{"pipe.wav"});
}

TEST(WavDevices, DevicesAreStreamsAndDevFullFailsTheWrite) {
  platform::FileSystem files;
  struct stat st {};
  if (::stat("/dev/null", &st) != 0 || ::stat("/dev/full", &st) != 0) {
    GTEST_SKIP() << "no /dev/null or /dev/full";
  }
  WavWriter writer;
  ASSERT_EQ(wav_create(writer, files, "/dev/null", {}, kOneSecondPlan), OutputResult::kOk);
  EXPECT_TRUE(writer.output.streaming);
  EXPECT_TRUE(writer.output.temporary_name.empty());
  const Bytes buffer(4000, 0x80);
  ASSERT_EQ(wav_append(writer, buffer.data(), 4000), OutputResult::kOk);
  EXPECT_EQ(wav_finish(writer), OutputResult::kOk);

  // A stream that got fewer samples than its header stated is not finished.
  ASSERT_EQ(wav_create(writer, files, "/dev/null", {}, kOneSecondPlan), OutputResult::kOk);
  ASSERT_EQ(wav_append(writer, buffer.data(), 3999), OutputResult::kOk);
  EXPECT_EQ(wav_finish(writer), OutputResult::kWriteFailed);

  EXPECT_EQ(wav_create(writer, files, "/dev/full", {}, kOneSecondPlan), OutputResult::kWriteFailed);
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(WavFileTest, RealReaderAcceptsTheFile) {
  const std::string python = PYTHON3_PATH;
  const std::string sox = SOX_PATH;
  const bool have_python = !python.empty() && python.find("NOTFOUND") == std::string::npos;
  const bool have_sox = !sox.empty() && sox.find("NOTFOUND") == std::string::npos;
  if (!have_python && !have_sox) GTEST_SKIP() << "neither python3 nor sox is installed";
  platform::FileSystem files;
  const std::string out = path("stereo.wav");
  // 8001 Hz stereo: 4000 frames (8000 bytes) a buffer, three buffers.
  ASSERT_EQ(write_run(files, out, settings_for(8001, 3, 1), 3), OutputResult::kOk);
  std::string command;
  if (have_python) {
    command = python +
              " -c \"import sys, wave; w = wave.open(sys.argv[1]); "
              "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" " +
              out;
  } else {
    command = sox + " --i -c -b -r -s " + out + " | tr '\\n' ' '";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char text[256] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, pipe);
  ASSERT_EQ(::pclose(pipe), 0) << command;
  const std::string answer(text, got);
  if (have_python) {
    EXPECT_EQ(answer, "2 1 8001 12000\n");
  } else {
    EXPECT_EQ(answer, "2 8 8001 12000 ");
  }
}

}  // namespace

}  // namespace converter
