// The built korven program with its standard streams closed or failing: a
// closed descriptor never lets console text into a sound file (single
// files, --all-songs, --stems, --precise), and output whose point is what
// goes to standard output (the facts of --info, --help, --version, the
// sound for "-") ends with the write error and status 1 when it cannot be
// written: a closed standard output, /dev/full, a pipe whose reader quit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/converter/process_runner.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/temporary_folder.h"

namespace converter {

namespace {

using test_support::TemporaryFolder;
using test_text::kMarker;

/// What a run left on its standard error, and its status.
struct Ended {
  int status = -1;
  std::string err;
};

/// Runs korven with `arguments`, its standard output `out` (a descriptor,
/// or process::kClosed), standard input `in` the same way (-1:
/// /dev/null), standard error `err` or into a file of `folder` (-1).
Ended run(const TemporaryFolder& folder, const std::vector<std::string>& arguments, int in, int out,
          int err = -1) {
  const std::string err_path = folder.path("captured.err");
  const int err_file =
      err == -1 ? ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : err;
  const pid_t child = process::start(KORVEN_BINARY, arguments, in, out, err_file);
  if (err == -1) ::close(err_file);
  Ended ended;
  ended.status = process::wait(child);
  if (err == -1) {
    const std::vector<uint8_t> bytes = test_support::read_file(err_path);
    ended.err.assign(bytes.begin(), bytes.end());
    std::filesystem::remove(err_path);
  }
  return ended;
}

/// Every file under `folder` (relative names, sorted) with its bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> files_under(const std::string& folder) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back(std::filesystem::relative(entry.path(), folder).string(),
                       test_support::read_file(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(KorvenStandardStreams, AClosedDescriptorNeverReachesAFile) {
  // Each run's files with the three descriptors closed one at a time are
  // those of the run with all three open. With descriptor 1 closed, a
  // temporary file opened on it used to receive the progress lines.
  TemporaryFolder folder;
  test_support::PsidImage tune = fixtures::sounding_tune();
  tune.songs = 2;
  folder.write("tune.sid", tune.bytes());
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string output;  ///< relative to the run's folder; "" for the folder itself
  };
  const Case cases[] = {
      {"one tagged file", {"-t1", "-f8000", "--tags"}, "c.wav"},
      {"every song", {"-t1", "-f8000", "--all-songs"}, ""},
      {"stems", {"-t1", "-f8000", "--stems"}, ""},
      {"the precise renderer", {"-t1", "--precise", "--rate=8000"}, "p.wav"},
      {"a FLAC file", {"-t1", "-f8000"}, "f.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run_into = [&](const std::string& subfolder, int closed_descriptor) {
      std::filesystem::create_directory(folder.path(subfolder));
      std::vector<std::string> arguments = {folder.path("tune.sid")};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back(folder.path(subfolder + "/" + c.output));
      const int out =
          ::open(folder.path("captured.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const Ended ended = run(folder, arguments, closed_descriptor == 0 ? process::kClosed : -1,
                              closed_descriptor == 1 ? process::kClosed : out,
                              closed_descriptor == 2 ? process::kClosed : -1);
      ::close(out);
      EXPECT_EQ(ended.status, 0) << ended.err;
      return files_under(folder.path(subfolder));
    };
    const auto expected = run_into("open", -1);
    ASSERT_FALSE(expected.empty());
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
      SCOPED_TRACE("descriptor " + std::to_string(descriptor) + " closed");
      const std::string subfolder = "closed" + std::to_string(descriptor);
      EXPECT_EQ(run_into(subfolder, descriptor), expected);
      std::filesystem::remove_all(folder.path(subfolder));
    }
    std::filesystem::remove_all(folder.path("open"));
  }
}

/// The error line of output to standard output that failed for `reason`.
std::string write_error(int reason) {
  return kMarker + " ERROR - unable to write to standard output (" + std::strerror(reason) +
         ") !\r\n";
}

TEST(KorvenStandardStreams, FactsThatCannotBeWrittenAreAFailure) {
  TemporaryFolder folder;
  folder.write("tune.sid", fixtures::sounding_tune().bytes());
  const std::string tune = folder.path("tune.sid");
  const std::vector<std::string> runs[] = {
      {"--info", tune}, {"--info=json", tune, tune}, {"--help"}, {"--version"}};
  // Where standard output goes, and the reason its writes fail with.
  enum class Output { kClosed, kFull, kPipeWithoutReader };
  struct Destination {
    const char* name;
    Output output;
    int reason;
  };
  const Destination destinations[] = {
      {"a closed standard output", Output::kClosed, EBADF},
      {"/dev/full", Output::kFull, ENOSPC},
      {"a pipe whose reader quit", Output::kPipeWithoutReader, EPIPE},
  };
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Destination& destination : destinations) {
    SCOPED_TRACE(destination.name);
    for (const std::vector<std::string>& arguments : runs) {
      SCOPED_TRACE(arguments.front());
      int out = process::kClosed;
      if (destination.output == Output::kFull) out = ::open("/dev/full", O_WRONLY);
      if (destination.output == Output::kPipeWithoutReader) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        out = ends[1];
      }
      const Ended ended = run(folder, arguments, -1, out);
      if (out >= 0) ::close(out);
      EXPECT_EQ(ended.status, 1);
      EXPECT_TRUE(ended.err.ends_with(write_error(destination.reason))) << ended.err;
    }
  }
  // The same facts written give status 0 (a file as standard output).
  const int out = ::open(folder.path("facts").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(run(folder, {"--info", tune}, -1, out).status, 0);
  ::close(out);
}

TEST(KorvenStandardStreams, TheSoundForAClosedStandardOutputIsAWriteError) {
  // Standard output, closed at the start, is open on /dev/null inside the
  // program: the sound is refused before any is made, nothing is written.
  TemporaryFolder folder;
  folder.write("tune.sid", fixtures::sounding_tune().bytes());
  const Ended ended = run(folder, {folder.path("tune.sid"), "-", "-t1"}, -1, process::kClosed);
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(ended.err.ends_with(kMarker + " Frequency    : 22050 Hz\n" + write_error(EBADF)))
      << ended.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"tune.sid"}));
}

}  // namespace

}  // namespace converter
